// Album and box sets: members, the source of the set's values, common values, numbers, the cover,
// and linking standalone items into a set.
import { SET_SHARED, clone, releaseSet, type CdRecord, type Performer, type SetInfo } from '../core/doc';
import { t } from '../i18n/texts';
import { cmpText } from './compare';
import { isRecord, numberOr1, performersOf, str } from './values';

export const SET_MAX = 999;

export type SharedField = (typeof SET_SHARED)[number];

/** Where each shared field is shown with the set's values. */
export const SET_LABELS: Record<SharedField | 'cover', string> = {
  composer: 'composer',
  type: 'cdType',
  performers: 'performers',
  label: 'label',
  issuer: 'issuer',
  releaseYear: 'relYear',
  catalogNo: 'catalogNo',
  barcode: 'barcode',
  cover: 'albumCover',
};

export interface SharedValues {
  composer: string;
  type: string;
  performers: Performer[];
  label: string;
  issuer: string;
  releaseYear: string;
  catalogNo: string;
  barcode: string;
}

export interface CoverValue {
  photo?: string;
  photoFile?: string;
}

/** The item's number in its set (missing or zero counts as 1). */
export const discNumber = (item: CdRecord): number => numberOr1(releaseSet(item)?.disc);

/** The items of a valid set, by number, ties by id. */
export function setMembers(setId: string, cds: readonly CdRecord[]): CdRecord[] {
  const out: CdRecord[] = [];
  for (const c of cds) {
    const s = releaseSet(c);
    if (s && String(s.id) === setId) out.push(c);
  }
  return out.sort((a, b) => discNumber(a) - discNumber(b) || cmpText(a.id, b.id));
}

const stamp = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

/** The member whose shared values were written last (`sharedAt`, then `updatedAt`). */
export function setSource(setId: string, cds: readonly CdRecord[]): CdRecord | null {
  let best: CdRecord | null = null;
  for (const m of setMembers(setId, cds)) {
    if (!best) best = m;
    else {
      const d = stamp(m.set?.sharedAt) - stamp(best.set?.sharedAt);
      if (d > 0 || (d === 0 && stamp(m.updatedAt) > stamp(best.updatedAt))) best = m;
    }
  }
  return best;
}

/** The eight shared fields of an item (missing performers as an empty list, others as empty text). */
export function sharedValues(item: CdRecord): SharedValues {
  return {
    composer: str(item.composer),
    type: str(item.type),
    performers: performersOf(item.performers).map((p) => ({ role: str(p.role), name: str(p.name) })),
    label: str(item.label),
    issuer: str(item.issuer),
    releaseYear: str(item.releaseYear),
    catalogNo: str(item.catalogNo),
    barcode: str(item.barcode),
  };
}

const TEXT_FIELDS = SET_SHARED.filter((f) => f !== 'performers') as Exclude<SharedField, 'performers'>[];

/** What all the items have in common: a field they disagree on is empty; performers every item has. */
export function commonDiscValues(items: readonly CdRecord[]): SharedValues {
  if (!items.length) return sharedValues({ id: '', title: '' });
  const out = sharedValues(items[0]);
  for (let i = 1; i < items.length; i++) {
    const v = sharedValues(items[i]);
    for (const f of TEXT_FIELDS) if (out[f] !== v[f]) out[f] = '';
    if (out.performers.length)
      out.performers = out.performers.filter((p) => v.performers.some((q) => q.role === p.role && q.name === p.name));
  }
  return out;
}

/** The set's values shown on its card and profile (the item's own when it is standalone). */
export function setDefaults(item: CdRecord, cds: readonly CdRecord[]): SharedValues {
  const s = releaseSet(item);
  const members = s ? setMembers(String(s.id), cds) : [];
  return commonDiscValues(members.length ? members : [item]);
}

/** The largest of 1, each member's total and number, at most 999. */
export function setTotal(members: readonly CdRecord[]): number {
  let n = 1;
  for (const m of members) {
    const s = isRecord(m.set) ? m.set : null;
    if (!s) continue;
    for (const v of [s.total, s.disc]) {
      const x = Math.trunc(Number(v));
      if (Number.isFinite(x) && x > n) n = x;
    }
  }
  return Math.min(n, SET_MAX);
}

/** The lowest number from 1 that no member uses (may pass 999: the caller refuses then). */
export function nextSetDisc(members: readonly CdRecord[]): number {
  const used = new Set(members.map(discNumber));
  let n = 1;
  while (used.has(n)) n++;
  return n;
}

const picture = (x: CdRecord | CoverValue | null | undefined): string => str(x?.photo) || str(x?.photoFile);

function writtenValue(v: unknown, field: string): string {
  return JSON.stringify(v ?? (field === 'performers' ? [] : ''));
}

/**
 * The fields an item keeps as its own: its stored list when it has one; else the shared fields that
 * differ from the defaults, and "cover" when its picture differs from the cover source's.
 */
export function setOverrides(item: CdRecord, defaults: SharedValues, coverSource?: CdRecord | CoverValue | null): string[] {
  const own = isRecord(item.set) ? item.set.overrides : undefined;
  if (Array.isArray(own)) return own.map(String);
  const out: string[] = SET_SHARED.filter((f) => writtenValue(item[f], f) !== writtenValue(defaults[f], f));
  if (coverSource && picture(item) !== picture(coverSource)) out.push('cover');
  return out;
}

/** The set's cover: the source's `set.cover`, else the first member that keeps the set's cover, else the source. */
export function setCoverSource(source: CdRecord | null | undefined, cds: readonly CdRecord[]): CdRecord | CoverValue | null {
  if (!source) return null;
  const cover = source.set?.cover;
  if (isRecord(cover)) return cover as CoverValue;
  const s = releaseSet(source);
  if (s)
    for (const m of setMembers(String(s.id), cds)) {
      const o = m.set?.overrides;
      if (!Array.isArray(o) || !o.includes('cover')) return m;
    }
  return source;
}

/** An item's picture as a new record: `photo`, else `photoFile`, else nothing. */
export function coverValue(item: CdRecord | CoverValue | null | undefined): CoverValue {
  if (str(item?.photo)) return { photo: str(item?.photo) };
  if (str(item?.photoFile)) return { photoFile: str(item?.photoFile) };
  return {};
}

/** Replaces the picture fields of one record with the other's. */
export function copySetCover(to: CdRecord | CoverValue, from: CdRecord | CoverValue | null | undefined): void {
  delete to.photo;
  delete to.photoFile;
  Object.assign(to, coverValue(from));
}

/** "Set title · Item 2 of 5 · Subtitle" for an item of a set, else its own title. */
export function discDisplayTitle(item: CdRecord): string {
  const s = releaseSet(item);
  if (!s) return str(item.title);
  let out = `${str(s.title)} · ${t('setPosition', { n: numberOr1(s.disc), total: numberOr1(s.total) })}`;
  if (str(s.subtitle).trim()) out += ' · ' + str(s.subtitle);
  return out;
}
export const discDisplay = discDisplayTitle;

/** Items that may be linked into a set: those without a valid set. */
export function standaloneItems(cds: readonly CdRecord[]): CdRecord[] {
  return cds.filter((c) => !releaseSet(c));
}

/**
 * Links standalone items into a set: each, in the given order, takes the next free number and the
 * set's current values; then every member, old and new, gets the new total. Answers the records to
 * save together, or null when the numbers would pass 999 (nothing is linked then).
 */
export function linkIntoSet(setId: string, chosen: readonly CdRecord[], cds: readonly CdRecord[]): CdRecord[] | null {
  const members = setMembers(setId, cds);
  const source = setSource(setId, cds);
  const s = releaseSet(source);
  if (!s || !chosen.length) return [];
  const defaults = commonDiscValues(members);
  const coverSource = setCoverSource(source, cds);
  const total = setTotal(members);
  const all: CdRecord[] = members.map((m) => clone(m));
  for (const item of chosen) {
    if (releaseSet(item)) continue;
    const disc = nextSetDisc(all);
    if (disc > SET_MAX) return null;
    const record = clone(item);
    delete record.set;
    const set: SetInfo = {
      id: String(s.id),
      title: str(s.title),
      disc,
      total,
      overrides: setOverrides(record, defaults, coverSource),
      cover: coverValue(coverSource),
      shared: clone(defaults) as unknown as Record<string, unknown>,
      sharedAt: stamp(s.sharedAt),
    };
    record.set = set;
    all.push(record);
  }
  const newTotal = setTotal(all);
  for (const r of all) (r.set as SetInfo).total = newTotal;
  return all;
}
