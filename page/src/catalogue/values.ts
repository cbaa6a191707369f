// Small readers shared by the catalogue operations. Records are carried as they are, so every field
// is read with a cast: a value of an unexpected type reads as text or as an empty list.
import type { Performer } from '../core/doc';

export const str = (v: unknown): string =>
  typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

export function listOf<T extends object>(v: unknown): T[] {
  if (!Array.isArray(v)) return [];
  for (const e of v) if (!isRecord(e)) return v.filter(isRecord) as unknown as T[];
  return v as T[];
}

export const performersOf = (v: unknown): Performer[] => listOf<Performer>(v);

/** The role a performer entry counts as: missing or empty is "Other". */
export const roleOf = (p: Performer): string => str(p.role).trim() || 'Other';

/** One key per (role, trimmed name) pair, for "same name and same role" checks. */
export const performerKey = (p: Performer): string => roleOf(p) + '\u0000' + str(p.name).trim();

/** A whole number read with a numeric cast; missing, zero or unreadable gives 1. */
export function numberOr1(v: unknown): number {
  const n = Math.trunc(Number(v));
  return Number.isFinite(n) && n !== 0 ? n : 1;
}
