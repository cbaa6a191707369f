// Performer rows as data: one row per person with its ticked roles, read back into entries.
import type { Performer } from '../core/doc';
import { str } from './values';

export interface PerformerRowValues {
  name: string;
  /** The ticked boxes' values in box order; "Other" stands for the custom text when there is one. */
  roles: string[];
  /** The text of the custom role field (used for a ticked "Other"). */
  custom?: string;
}

/**
 * Rows for stored entries: grouped by trimmed name (each unnamed entry its own row), each person
 * with its distinct roles, empty as "Other", in order of appearance.
 */
export function rowsFromPerformers(list: readonly Performer[]): PerformerRowValues[] {
  const rows: PerformerRowValues[] = [];
  const byName = new Map<string, PerformerRowValues>();
  for (const p of list) {
    if (typeof p !== 'object' || p === null) continue;
    const name = str(p.name).trim();
    const role = str(p.role).trim() || 'Other';
    let row = name ? byName.get(name) : undefined;
    if (!row) {
      row = { name, roles: [] };
      rows.push(row);
      if (name) byName.set(name, row);
    }
    if (!row.roles.includes(role)) row.roles.push(role);
  }
  return rows;
}

/**
 * Entries for rows in order: unnamed rows dropped; one entry per ticked role ("Other" becomes the
 * trimmed custom text when there is one), never the same name and role twice.
 */
export function performersFromRows(rows: readonly PerformerRowValues[]): Performer[] {
  const out: Performer[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    const name = str(row.name).trim();
    if (!name) continue;
    const custom = str(row.custom).trim();
    for (const box of row.roles) {
      const role = box === 'Other' ? custom || 'Other' : box;
      const key = role + '\u0000' + name;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ role, name });
    }
  }
  return out;
}

/** A row moved one place up (-1) or down (+1) inside its list; the same list when it cannot move. */
export function moveRow<T>(list: readonly T[], from: number, by: -1 | 1): T[] {
  const to = from + by;
  if (from < 0 || from >= list.length || to < 0 || to >= list.length) return list.slice();
  const out = list.slice();
  const [row] = out.splice(from, 1);
  out.splice(to, 0, row);
  return out;
}
