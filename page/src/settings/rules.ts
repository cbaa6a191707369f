// The rules behind Settings, without elements or storage: the export files, the version
// comparison, the import question's count and the backup labels.
import { DETAIL_FIELDS, readZemDoc, type CdRecord, type Meta } from '../core/doc';
import type { BackupEntry } from '../core/commands';
import { discComposer } from '../catalogue/works';
import { roleText, workTypeText } from '../catalogue/vocab';
import { t, tnv } from '../i18n/texts';
import { mediumText } from '../shelf/rules';

export const EXPORT_JSON_NAME = 'orbo-collection.json';
export const EXPORT_CSV_NAME = 'orbo-collection.csv';
export const CARD_MIN = 140;
export const CARD_MAX = 320;
export const CARD_DEFAULT = 210;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// A stored value as text: missing values empty, numbers and flags as written, anything else as JSON.
function asText(v: unknown): string {
  if (v === undefined || v === null) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean' || typeof v === 'bigint') return String(v);
  try {
    return JSON.stringify(v) ?? '';
  } catch {
    return '';
  }
}

// Text a spreadsheet would run as a formula begins with one of these.
const FORMULA_START = /^[=+\-@\t\r]/;
const QUOTE = /"/g;

// One CSV field: formula starts defused with an apostrophe, then quoted with inner quotes doubled.
export function csvCell(value: unknown): string {
  let s = asText(value);
  if (FORMULA_START.test(s)) s = "'" + s;
  return '"' + (s.includes('"') ? s.replace(QUOTE, '""') : s) + '"';
}

// The header keys of the list's columns, in order, with the field each reads.
const DETAIL_KEYS: Record<string, string> = {
  medium: 'medium',
  mediumName: 'mediumName',
  recordSize: 'recordSize',
  recordSpeed: 'recordSpeed',
  recordColour: 'recordColour',
  matrixRunout: 'vinylMatrix',
  tapeType: 'tapeType',
  noiseReduction: 'noiseReduction',
  sacdHybrid: 'sacdHybrid',
  audioPrograms: 'audioPrograms',
  catalogNo: 'catalogNo',
  manufacturer: 'manufacturer',
  madeIn: 'madeIn',
  recordingVenue: 'venue',
  spars: 'spars',
  barcode: 'barcode',
  ifpiMastering: 'ifpiMastering',
  ifpiMould: 'ifpiMould',
  hub: 'hub',
  type: 'cdType',
};

export const CSV_HEADER_KEYS: readonly string[] = [
  'cdTitle', 'composer', 'works', 'performers', 'label', 'issuer', 'recYear', 'relYear',
  ...DETAIL_FIELDS.map((f) => DETAIL_KEYS[f] ?? f),
  'notes', 'cardFavField',
];

function worksCell(item: CdRecord): string {
  const works = item.works;
  if (!Array.isArray(works)) return '';
  const titles: string[] = [];
  for (const w of works) {
    if (!isObject(w)) continue;
    const title = asText(w.title);
    if (title) titles.push(title);
  }
  return titles.join('; ');
}

function performersCell(item: CdRecord): string {
  const list = item.performers;
  if (!Array.isArray(list)) return '';
  const out: string[] = [];
  for (const p of list) {
    if (!isObject(p)) continue;
    out.push(roleText(p.role) + ': ' + asText(p.name));
  }
  return out.join('; ');
}

// The favorites holding each item, by item id, in the order of the favorites.
function favoriteNames(meta: Meta): Map<string, string[]> {
  const names = new Map<string, string[]>();
  for (const fav of meta.albums) {
    for (const id of fav.cdIds) {
      const list = names.get(id);
      if (list) {
        if (!list.includes(fav.name)) list.push(fav.name);
      } else names.set(id, [fav.name]);
    }
  }
  return names;
}

function detailCell(item: CdRecord, field: string): string {
  if (field === 'medium') return mediumText(item);
  if (field === 'type') {
    const type = asText(item.type);
    return type.trim() ? workTypeText(type) : '';
  }
  return asText(item[field]);
}

// The list export: a byte-order mark, the header row and one row per item in the given order, rows
// joined by CR LF. Header cells and role, medium and work-type names are in the page language.
export function csvText(items: readonly CdRecord[], meta: Meta): string {
  const favs = favoriteNames(meta);
  const rows: string[] = new Array(items.length + 1);
  rows[0] = CSV_HEADER_KEYS.map((k) => csvCell(t(k))).join(',');
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const cells: string[] = [
      csvCell(item.title),
      csvCell(discComposer(item)),
      csvCell(worksCell(item)),
      csvCell(performersCell(item)),
      csvCell(item.label),
      csvCell(item.issuer),
      csvCell(item.recordingYear),
      csvCell(item.releaseYear !== undefined && item.releaseYear !== null && item.releaseYear !== '' ? item.releaseYear : item.year),
    ];
    for (const f of DETAIL_FIELDS) cells.push(csvCell(detailCell(item, f)));
    cells.push(csvCell(item.notes));
    cells.push(csvCell((favs.get(String(item.id)) ?? []).join('; ')));
    rows[i + 1] = cells.join(',');
  }
  return '\uFEFF' + rows.join('\r\n');
}

// The full export file: the program's name, the time, favorites, playlists, orders and the items
// (their covers already embedded), indented by two spaces.
export function exportJsonText(items: readonly CdRecord[], meta: Meta, at: Date): string {
  return JSON.stringify(
    { app: 'ORBO', exportedAt: at.toISOString(), albums: meta.albums, playlists: meta.playlists, order: meta.order, cds: items },
    null,
    2,
  );
}

// True when version text `a` is newer than `b`: three dot-separated numbers, a missing or
// non-numeric part counting as 0.
export function newerVersion(a: string, b: string | null | undefined): boolean {
  const parts = (v: string | null | undefined) => {
    const p = String(v ?? '').split('.');
    return [0, 1, 2].map((i) => {
      const n = parseInt(p[i] ?? '', 10);
      return Number.isFinite(n) ? n : 0;
    });
  };
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] > y[i];
  return false;
}

export type CheckOutcome = { kind: 'none' } | { kind: 'fail' } | { kind: 'latest' } | { kind: 'available'; version: string };

// What the release-check answer means for this program's version (`null` when unknown).
export function readReleaseCheck(status: number, body: unknown, current: string | null): CheckOutcome {
  if (status === 404) return { kind: 'none' };
  if (status < 200 || status > 299 || !isObject(body)) return { kind: 'fail' };
  const tag = asText(body.tag_name).replace(/^[vV]/, '');
  if (tag !== '' && newerVersion(tag, current)) return { kind: 'available', version: tag };
  return { kind: 'latest' };
}

export interface BuildRecord {
  run?: unknown;
  commit?: unknown;
  date?: unknown;
}

// The About line: "Version 0.3.0 · build 46, 2026-11-04", or "Web version" with no known version.
export function versionLine(version: string | null, build: BuildRecord | null | undefined): string {
  if (!version) return t('aboutWeb');
  let line = t('aboutVersion', { v: version });
  if (build && typeof build === 'object') line += ' · ' + t('aboutBuild', { n: asText(build.run), d: asText(build.date) });
  return line;
}

// A backup's label in the choice.
export function backupLabel(b: BackupEntry): string {
  const n = typeof b.cds === 'number' ? b.cds : 0;
  return tnv(b.kind === 'previous' ? 'backupPrevious' : 'backupDaily', { n, date: b.date });
}

// A slider value as a card width: a whole number between the bounds.
export function cardWidthOf(value: unknown): number {
  const n = Math.round(Number(value));
  if (!Number.isFinite(n)) return CARD_DEFAULT;
  return Math.min(CARD_MAX, Math.max(CARD_MIN, n));
}

// The card width the settings give (the older "compact" size, else the default).
export function settingsCardWidth(settings: Record<string, unknown>): number {
  const w = settings.cardWidth;
  if (typeof w === 'number' && Number.isInteger(w) && w >= CARD_MIN && w <= CARD_MAX) return w;
  return settings.size === 'compact' ? 150 : CARD_DEFAULT;
}

export interface ImportFile {
  list: unknown[];
  meta: Meta;
  // The number the question names: every entry of the file's list, before untitled ones are left out.
  count: number;
}

// A chosen file's text as an import: an ORBO export, collection or backup, else null.
export function readImportText(text: string): ImportFile | null {
  let doc: ReturnType<typeof readZemDoc>;
  try {
    doc = readZemDoc(JSON.parse(text));
  } catch {
    return null;
  }
  return doc ? { list: doc.cds, meta: doc.meta, count: doc.cds.length } : null;
}
