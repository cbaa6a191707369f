// Work types, hubs and roles: stored codes, their names in the page language, and reading typed
// names back into codes.
import { ROLES, WORK_TYPES, type Performer } from '../core/doc';
import { I18N, LANGS, t } from '../i18n/texts';
import { str } from './values';

export { inferWorkType } from './worktype';

const isWorkType = (s: string): boolean => (WORK_TYPES as readonly string[]).includes(s);
const isRole = (s: string): boolean => (ROLES as readonly string[]).includes(s);

// A lower-cased name in any of the three languages, or the code itself, to its code.
function nameTable(entries: ReadonlyArray<[code: string, keys: string[], extra: string[]]>): Map<string, string> {
  const map = new Map<string, string>();
  for (const [code, keys, extra] of entries) {
    for (const name of extra) if (!map.has(name.toLowerCase())) map.set(name.toLowerCase(), code);
    for (const { code: lang } of LANGS)
      for (const key of keys) {
        const text = I18N[lang][key];
        if (text && !map.has(text.toLowerCase())) map.set(text.toLowerCase(), code);
      }
  }
  return map;
}

let workTypeNames: Map<string, string> | null = null;
let hubNames: Map<string, string> | null = null;

/** The name of a work-type code in the page language, other text as stored, "Not specified" for none. */
export function workTypeText(type: unknown): string {
  const s = str(type);
  const code = s.trim();
  if (!code) return t('typeUnknown');
  return isWorkType(code) ? t('workType.' + code) : s;
}

/** The code whose code or name (any language, any case) equals the trimmed text, else that text. */
export function normalizeWorkType(text: unknown): string {
  const s = str(text).trim();
  if (!s) return '';
  workTypeNames ??= nameTable(WORK_TYPES.map((c) => [c, ['workType.' + c], [c]]));
  return workTypeNames.get(s.toLowerCase()) ?? s;
}

export const HUBS = ['full', 'partial', 'clear', 'other'] as const;
const HUB_KEYS: Record<string, string> = { full: 'hubFull', partial: 'hubPartial', clear: 'hubClearType', other: 'hubOther' };

/** The name of a hub code in the page language, or the stored text. */
export function hubText(value: unknown): string {
  const s = str(value);
  return Object.hasOwn(HUB_KEYS, s) ? t(HUB_KEYS[s]) : s;
}

/** The hub code whose name in any language equals the trimmed text (any case), else that text. */
export function normalizeHub(text: unknown): string {
  const s = str(text).trim();
  if (!s) return '';
  hubNames ??= nameTable([
    ['full', ['hubFull'], []],
    ['partial', ['hubPartial'], []],
    ['clear', ['hubClearType'], ['胶圈']],
    ['other', ['hubOther'], []],
  ]);
  return hubNames.get(s.toLowerCase()) ?? s;
}

/** A role code's name in the page language, a custom role as stored, "Other" for none. */
export function roleText(role: unknown): string {
  const s = str(role).trim();
  if (!s) return t('role.Other');
  return isRole(s) ? t('role.' + s) : str(role);
}

/** Roles given to new performer rows by their place in the list. */
export const DEFAULT_ROLES = ['Conductor', 'Orchestra', 'Pianist', 'Singer'] as const;

export function defaultRole(index: number): string {
  return DEFAULT_ROLES[index] ?? 'Other';
}

export interface PerformerGroup {
  name: string;
  roles: string[];
}

/**
 * People for display: grouped by trimmed name in order of first appearance, unnamed entries skipped,
 * each with its distinct roles (empty as "Other") in order of appearance.
 */
export function groupedPerformers(list: readonly Performer[]): PerformerGroup[] {
  const out: PerformerGroup[] = [];
  const byName = new Map<string, PerformerGroup>();
  for (const p of list) {
    const name = str(p?.name).trim();
    if (!name) continue;
    const role = str(p.role).trim() || 'Other';
    let g = byName.get(name);
    if (!g) {
      g = { name, roles: [] };
      byName.set(name, g);
      out.push(g);
    }
    if (!g.roles.includes(role)) g.roles.push(role);
  }
  return out;
}

/** One person as cards and the profile show it: the role names joined by " / ", then the name. */
export function performerLine(g: PerformerGroup): string {
  return g.roles.map(roleText).join(' / ') + ' ' + g.name;
}
