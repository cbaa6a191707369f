// The item editor's rules without elements: reading the form into a record, the duplicate check,
// the set fields and the changes a set save brings, item labels, and the fingerprints that tell
// whether the form holds unsaved changes.
import { MEDIA, SET_SHARED, clone, releaseSet, type AudioEntry, type CdRecord, type Performer, type SetInfo, type Side, type Work } from '../core/doc';
import { commonDiscValues, coverValue, setMembers, setSource, sharedValues, type CoverValue } from '../catalogue/sets';
import { normalizeHub, normalizeWorkType } from '../catalogue/vocab';
import { SET_MAX } from '../catalogue/sets';
import { str } from '../catalogue/values';

/** The form's text fields other than the title, in the order of the form. */
export const MAIN_FIELDS = ['composer', 'type', 'label', 'issuer', 'recordingYear', 'releaseYear'] as const;

/** The detail fields, in the order of the form (all saved when not empty, shown or not). */
export const DETAIL_INPUTS = [
  'mediumName', 'catalogNo', 'barcode', 'matrixRunout', 'manufacturer', 'madeIn', 'recordingVenue', 'spars',
  'ifpiMastering', 'ifpiMould', 'hub', 'recordSize', 'recordSpeed', 'recordColour', 'tapeType', 'noiseReduction',
  'sacdHybrid', 'audioPrograms',
] as const;

/** Every text field of the form by element id (the medium select's value under `medium`). */
export const FORM_FIELDS = ['title', 'medium', ...MAIN_FIELDS, ...DETAIL_INPUTS, 'notes'] as const;

/** Fields the record always carries, even empty. */
const ALWAYS = ['title', 'composer', 'label', 'issuer', 'recordingYear', 'releaseYear'] as const;

/** Removed from a stored copy before the form's values go in. */
const DETAIL_RECORD_FIELDS = ['medium', 'type', ...DETAIL_INPUTS];

export type FormValues = Partial<Record<(typeof FORM_FIELDS)[number], string>>;

/** Which fields each medium shows (a hidden field keeps its value). */
export const MEDIUM_ONLY: Record<string, readonly string[]> = {
  recordSize: ['vinyl'],
  recordSpeed: ['vinyl'],
  recordColour: ['vinyl'],
  tapeType: ['cassette'],
  noiseReduction: ['cassette'],
  sacdHybrid: ['sacd'],
  audioPrograms: ['sacd', 'dvd', 'bluray'],
  ifpiMastering: ['cd', 'sacd'],
  ifpiMould: ['cd', 'sacd'],
  hub: ['cd', 'sacd'],
  mediumName: ['other'],
};

export const fieldShown = (field: string, medium: string): boolean => !MEDIUM_ONLY[field] || MEDIUM_ONLY[field].includes(medium);

export const isKnownMedium = (m: string): boolean => (MEDIA as readonly string[]).includes(m);

/** What the medium select shows for a stored code: its own code, or `other` for any unknown one. */
export const mediumGroup = (code: unknown): string => {
  const m = str(code) || 'cd';
  return isKnownMedium(m) ? m : 'other';
};

export interface RecordInput {
  /** The stored item when editing, else null. */
  stored: CdRecord | null;
  form: FormValues;
  performers: Performer[];
  works: Work[];
  sides: Side[];
  now: number;
}

/**
 * The record the form describes (before the cover, audio, card fields, id and set are added): a copy
 * of the stored item without the fields the form owns, then the form's values.
 */
export function formRecord({ stored, form, performers, works, sides, now }: RecordInput): CdRecord {
  const rec: CdRecord = stored ? clone(stored) : ({ id: '', title: '' } as CdRecord);
  for (const f of ['works', 'notes', 'cardFields', 'photo', 'photoFile', ...DETAIL_RECORD_FIELDS]) delete rec[f];
  const v = (f: keyof FormValues): string => str(form[f]).trim();
  const releaseYear = v('releaseYear');
  if (stored) {
    const before = str(stored.releaseYear).trim() || str(stored.year).trim();
    if (releaseYear !== before) delete rec.year;
  }
  for (const f of ALWAYS) rec[f] = v(f);
  rec.performers = performers;
  rec.addedAt = stored && typeof stored.addedAt === 'number' ? stored.addedAt : now;
  if (works.length) rec.works = works;
  const medium = v('medium') || 'cd';
  if (medium === 'vinyl') rec.sides = sides;
  rec.medium = medium;
  for (const f of DETAIL_INPUTS) {
    const x = v(f);
    if (x) rec[f] = x;
  }
  // An older medium code the select cannot show stays when the form still names it.
  const storedMedium = str(stored?.medium);
  if (stored && storedMedium && !isKnownMedium(storedMedium) && medium === 'other' && v('mediumName') === (str(stored.mediumName) || storedMedium)) {
    rec.medium = storedMedium;
    if (!str(stored.mediumName)) delete rec.mediumName;
  }
  const type = normalizeWorkType(form.type);
  if (type) rec.type = type;
  const hub = normalizeHub(form.hub);
  if (hub) rec.hub = hub;
  else delete rec.hub;
  const notes = v('notes');
  if (notes) rec.notes = notes;
  return rec;
}

// ---- duplicates --------------------------------------------------------------------------------

/** Barcode digits, counted only from 8 digits on. */
export function barcodeKey(v: unknown): string {
  const d = str(v).replace(/\D/g, '');
  return d.length >= 8 ? d : '';
}

/** A catalogue number without spaces, dashes, full stops and slashes, lower-cased, from 3 characters on. */
export function catalogKey(v: unknown): string {
  const s = str(v).replace(/[\s\-–./]/g, '').toLowerCase();
  return s.length >= 3 ? s : '';
}

/**
 * The first item of the collection of the same medium whose barcode or catalogue number matches; in a
 * set, members of the set being edited under another number do not count.
 */
export function findTwin(rec: CdRecord, cds: readonly CdRecord[], set: { id: string; disc: number } | null = null): CdRecord | null {
  const bc = barcodeKey(rec.barcode);
  const cn = catalogKey(rec.catalogNo);
  if (!bc && !cn) return null;
  const medium = str(rec.medium) || 'cd';
  for (const c of cds) {
    if (c.id === rec.id) continue;
    if ((str(c.medium) || 'cd') !== medium) continue;
    if (set) {
      const s = releaseSet(c);
      if (s && String(s.id) === set.id && Number(s.disc || 1) !== set.disc) continue;
    }
    if ((bc && barcodeKey(c.barcode) === bc) || (cn && catalogKey(c.catalogNo) === cn)) return c;
  }
  return null;
}

export interface DupWarning {
  twin: string;
  barcode: string;
  catalogNo: string;
}

/** Whether an earlier warning covers this save (the same twin and the same two values). */
export function warnedBefore(w: DupWarning | null, twin: CdRecord, rec: CdRecord): boolean {
  return !!w && w.twin === twin.id && w.barcode === str(rec.barcode) && w.catalogNo === str(rec.catalogNo);
}

// ---- sets ---------------------------------------------------------------------------------------

export interface SetDraft {
  id: string;
  title: string;
  disc: number;
  total: number;
}

export type SetCheck =
  | { ok: true; draft: SetDraft }
  | { ok: false; key: 'setErr' | 'setDuplicate'; values?: Record<string, unknown>; focus: 'title' | 'set-total' };

/**
 * The set fields: a title, whole numbers with 1 ≤ number ≤ total ≤ 999; no other stored member (not
 * the edited item, not one removed in this session) with the same number or a number above the total.
 */
export function checkSetDraft(p: {
  id: string;
  title: string;
  disc: number;
  total: string;
  cds: readonly CdRecord[];
  self: string;
  removed: ReadonlySet<string>;
}): SetCheck {
  const title = p.title.trim();
  const total = p.total.trim() === '' ? NaN : Number(p.total);
  const focus = title ? 'set-total' : 'title';
  const bad = !title || !Number.isInteger(p.disc) || !Number.isInteger(total) || p.disc < 1 || p.disc > total || total > SET_MAX;
  if (bad) return { ok: false, key: 'setErr', focus };
  for (const m of setMembers(p.id, p.cds)) {
    if (m.id === p.self || p.removed.has(m.id)) continue;
    const n = Number(m.set?.disc) || 1;
    if (n === p.disc) return { ok: false, key: 'setDuplicate', values: { n }, focus };
    if (n > total) return { ok: false, key: 'setErr', focus };
  }
  return { ok: true, draft: { id: p.id, title, disc: p.disc, total } };
}

const sameCover = (a: unknown, b: unknown): boolean => JSON.stringify(coverValue(a as CoverValue)) === JSON.stringify(coverValue(b as CoverValue));

/**
 * A record joining or staying in a set, and the other stored members that change with it (a new set
 * title, total or cover). The record is changed in place; the answer lists the other members' copies.
 */
export function prepareSetChanges(p: {
  rec: CdRecord;
  stored: CdRecord | null;
  draft: SetDraft;
  itemName: string;
  cover: CoverValue;
  cds: readonly CdRecord[];
  removed: ReadonlySet<string>;
}): CdRecord[] {
  const { rec, stored, draft, cover } = p;
  delete rec.photo;
  delete rec.photoFile;
  if (stored) Object.assign(rec, coverValue(stored));
  const storedSet = stored && stored.set && typeof stored.set === 'object' && String(stored.set.id) === draft.id ? stored.set : null;
  const set: SetInfo = {
    ...(storedSet ? clone(storedSet) : {}),
    id: draft.id,
    title: draft.title,
    disc: draft.disc,
    total: draft.total,
    overrides: [...SET_SHARED],
    cover: clone(cover),
  };
  const name = p.itemName.trim();
  if (name) set.subtitle = name;
  else if (str(storedSet?.subtitle)) set.subtitle = str(storedSet?.subtitle);
  else delete set.subtitle;
  if (!set.shared) {
    const source = setSource(draft.id, p.cds);
    if (source && source.set?.shared && typeof source.set.shared === 'object') set.shared = clone(source.set.shared);
    else if (source) set.shared = sharedValues(source) as unknown as Record<string, unknown>;
    else set.shared = sharedValues(rec) as unknown as Record<string, unknown>;
  }
  rec.set = set;
  const others: CdRecord[] = [];
  for (const m of setMembers(draft.id, p.cds)) {
    if (m.id === rec.id || p.removed.has(m.id)) continue;
    const ms = m.set as SetInfo;
    if (m.title === draft.title && ms.title === draft.title && Number(ms.total) === draft.total && sameCover(ms.cover, cover)) continue;
    const copy = clone(m);
    const cs = copy.set as SetInfo;
    if (!str(cs.subtitle).trim() && str(m.title) !== str(ms.title)) cs.subtitle = str(m.title);
    copy.title = draft.title;
    cs.title = draft.title;
    cs.total = draft.total;
    cs.cover = clone(cover);
    others.push(copy);
  }
  return others;
}

/** After a set save: the members' common values (stored members not removed, overlaid with the saved records). */
export function sharedAfterSave(setId: string, saving: readonly CdRecord[], cds: readonly CdRecord[], removed: ReadonlySet<string>): Record<string, unknown> {
  const byId = new Map<string, CdRecord>();
  for (const m of setMembers(setId, cds)) if (!removed.has(m.id)) byId.set(m.id, m);
  for (const r of saving) if (releaseSet(r) && String(r.set?.id) === setId) byId.set(r.id, r);
  return commonDiscValues([...byId.values()]) as unknown as Record<string, unknown>;
}

/** The lowest number from 1 that no stored member and no entry uses (may pass 999: refuse then). */
export function nextFreeNumber(stored: readonly CdRecord[], entryNumbers: readonly number[]): number {
  const used = new Set<number>(entryNumbers);
  for (const m of stored) used.add(Number(m.set?.disc) || 1);
  let n = 1;
  while (used.has(n)) n++;
  return n;
}

// ---- item labels --------------------------------------------------------------------------------

export interface LabelEntry {
  id: string;
  number: number;
  mediumText: string;
}

/**
 * Item labels of a session's entries: medium text and number; with more than one medium the number
 * counts the entries of that medium (two CDs and a DVD: CD 1, CD 2, DVD 1).
 */
export function itemLabels(entries: readonly LabelEntry[]): Map<string, string> {
  const out = new Map<string, string>();
  const mixed = new Set(entries.map((e) => e.mediumText)).size > 1;
  const seen = new Map<string, number>();
  for (const e of [...entries].sort((a, b) => a.number - b.number)) {
    const n = (seen.get(e.mediumText) ?? 0) + 1;
    seen.set(e.mediumText, n);
    out.set(e.id, `${e.mediumText} ${mixed ? n : e.number}`);
  }
  return out;
}

// ---- fingerprints -------------------------------------------------------------------------------

export interface RawTrack {
  title: string;
  duration: string;
  position: string;
}

export interface RawWork {
  side: string;
  title: string;
  composer: string;
  type: string;
  position: string;
  duration: string;
  tracks: RawTrack[];
  performers: Performer[];
  /** The work's performers are in addition to the item's. */
  additional?: boolean;
}

export interface CoverPrint {
  /** The stored file, while untouched and not reframed. */
  file: string | null;
  photo: string | null;
  crop: { zoom: number; x: number; y: number } | null;
}

export interface EntryContent {
  fields: FormValues;
  setMode: boolean;
  itemName: string;
  sides: Side[];
  works: RawWork[];
  performers: Performer[];
  cover: CoverPrint;
  cardFields: string[] | null;
  favorites: string[];
  audio: AudioEntry[];
}

/** One comparable text of an entry's content; invalid text counts as typed. */
export function entryFingerprint(c: EntryContent): string {
  const fields: Record<string, string> = {};
  for (const f of FORM_FIELDS) {
    if (f === 'title' && c.setMode) continue;
    fields[f] = str(c.fields[f]);
  }
  const vinyl = str(c.fields.medium) === 'vinyl';
  return JSON.stringify([
    fields,
    c.itemName,
    vinyl ? c.sides.map((s) => [s.id, s.name, s.letter]) : null,
    c.works.map((w) => [
      w.side, w.title, w.composer, w.type, w.position, w.tracks.length ? '' : w.duration,
      w.tracks.map((t) => [t.title, t.duration, t.position]),
      w.performers.map((p) => [p.name, p.role]),
    ]),
    c.performers.map((p) => [p.name, p.role]),
    c.cover.file !== null ? ['file', c.cover.file] : ['pic', c.cover.photo ?? '', c.cover.crop],
    c.cardFields,
    [...c.favorites].sort(),
    c.audio.map((a) => [a.file, a.name, a.size, a.track]),
  ]);
}

export interface SummaryEntry {
  id: string;
  number: number;
  include: boolean;
  fingerprint: string;
  initialFingerprint: string;
}

/** The whole session as one text: the set state and, per entry, what identifies it and what changed. */
export function sessionSummary(set: { choice: string; id: string; title: string; total: string }, entries: readonly SummaryEntry[]): string {
  return JSON.stringify([
    set,
    entries.map((e) => [e.id, e.number, e.include, e.fingerprint === e.initialFingerprint ? null : e.fingerprint]),
  ]);
}
