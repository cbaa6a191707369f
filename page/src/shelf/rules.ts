// The shelf's rules without elements: media categories, the search text of an item, filters, sorting,
// grouping the items of a set into one release, and the list a view shows. Safe on 50,000 items.
import { replacedInPlace, replacedPlaces } from '../core/change';
import { DETAIL_FIELDS, MEDIA, releaseSet, type CdRecord, type Meta, type Work } from '../core/doc';
import { cdPerformers, cmpText, discComposer, roleText, setCoverSource, setDefaults, setSource, workMetadata, workTypeText } from '../catalogue';
import { discNumber } from '../catalogue/sets';
import { isRecord, roleOf, str } from '../catalogue/values';
import { lang, t, tn } from '../i18n/texts';
import { SearchIndex, bitsFor, utf8, type Found } from './search';

export const SHELF_MEDIA = ['cd', 'vinyl', 'cassette', 'sacd', 'dvd-bluray', 'other'] as const;
export type ShelfMedium = (typeof SHELF_MEDIA)[number];
export const SORT_KEYS = ['custom', 'added', 'composer', 'title'] as const;
export type SortKey = (typeof SORT_KEYS)[number];

// A release: a standalone item, or a set group (a record standing for the shown members of a set).
export type Release = CdRecord & { _members?: CdRecord[] };

export interface Filters {
  medium: string[];
  composer: string[];
  performer: string[]; // pair keys: role + "\u0000" + name
  type: string[];
}
export const noFilters = (): Filters => ({ medium: [], composer: [], performer: [], type: [] });
export const pairKey = (role: string, name: string): string => role + '\u0000' + name;
export const splitPair = (key: string): { role: string; name: string } => {
  const i = key.indexOf('\u0000');
  return { role: key.slice(0, i), name: key.slice(i + 1) };
};

// ---- media ----

const MEDIA_CODES = new Set<string>(MEDIA);

export function mediumCode(item: CdRecord): string {
  return str(item.medium) || 'cd';
}

export function categoryOf(item: CdRecord): ShelfMedium {
  const m = mediumCode(item);
  if (m === 'dvd' || m === 'bluray') return 'dvd-bluray';
  return MEDIA_CODES.has(m) ? (m as ShelfMedium) : 'other';
}

export const categoryName = (c: string): string => (c === 'other' ? t('otherMedia') : t('medium.' + c));

export function mediumText(item: CdRecord): string {
  const m = mediumCode(item);
  if (m === 'other' && str(item.mediumName).trim()) return str(item.mediumName);
  if (m === 'usb' || m === 'sd') return t('medium.' + m);
  if (!MEDIA_CODES.has(m)) return m;
  return t('medium.' + m);
}

export function mediumSummary(items: readonly CdRecord[]): string {
  const counts = new Map<string, number>();
  for (const c of items) {
    const k = mediumText(c);
    counts.set(k, (counts.get(k) ?? 0) + 1);
  }
  return [...counts].map(([k, n]) => `${n} ${k}`).join(' · ');
}

// ---- views ----

export const mediaView = (c: string): string => 'media:' + c;
export const viewMedium = (view: string): string | null => (view.startsWith('media:') ? view.slice(6) : null);
export const isPlaylistView = (view: string): boolean => view.startsWith('pl:');

export function memberIds(release: Release): string[] {
  return release._members ? release._members.map((m) => m.id) : [release.id];
}

export function membersOf(release: Release): CdRecord[] {
  return release._members ?? [release];
}

// The order list of a view: the whole collection's for "all" and the medium views.
export function orderOf(view: string, meta: Meta): readonly string[] {
  if (view === 'all' || view.startsWith('media:')) return meta.order.all;
  if (view === 'music') return meta.order.music;
  return meta.albums.find((a) => a.id === view)?.cdIds ?? [];
}

// Releases counted: one per set id among the items, plus one per standalone item.
export function albumCountFor(items: readonly CdRecord[]): number {
  const sets = new Set<string>();
  let n = 0;
  for (const c of items) {
    const s = releaseSet(c);
    if (s) sets.add(String(s.id));
    else n++;
  }
  return n + sets.size;
}

// ---- search ----

function pushWorks(parts: string[], works: unknown): void {
  if (!Array.isArray(works)) return;
  for (const w of works) {
    if (!isRecord(w)) continue;
    parts.push(str(w.title), str(w.composer));
    if (str(w.type)) parts.push(workTypeText(w.type));
    if (Array.isArray(w.tracks)) for (const tr of w.tracks) if (isRecord(tr)) parts.push(str(tr.title));
  }
}

// The lower-cased text an item is searched in.
export function haystack(item: CdRecord): string {
  const s = releaseSet(item);
  const parts = [
    str(item.title), s ? str(s.title) : '', s ? str(s.subtitle) : '', str(item.composer), str(item.label), str(item.issuer),
    str(item.recordingYear), str(item.releaseYear), str(item.year), str(item.notes),
  ];
  for (const f of DETAIL_FIELDS) parts.push(str(item[f]));
  for (const p of cdPerformers(item)) parts.push(str(p.name) + ' ' + roleText(p.role));
  pushWorks(parts, item.works);
  return parts.join(' ').toLowerCase();
}

// The search index of the collection last searched (one at a time: the shelf's).
let current: SearchIndex | null = null;

// The search index of a collection in the current language: kept while both stay, mended after an
// edit of a few items, made again (with the texts of unchanged records taken over) otherwise.
export function searchIndex(cds: readonly CdRecord[]): SearchIndex {
  const l = lang();
  if (current && current.cds === cds && current.lang === l) return current;
  const at = current && current.lang === l ? replacedPlaces(current.cds, cds) : null;
  current = at ? current!.mend(cds, at) : new SearchIndex(cds, l, haystack, current ?? undefined);
  return current;
}

// Makes the search index of the items ahead of the first keystroke, while `more()` answers true;
// true when it is complete.
export function warmSearchIndex(cds: readonly CdRecord[], more: () => boolean): boolean {
  if (!searchIndex(cds).step(more)) return false;
  // Where each id stands (finding releases by id) and the sets (folding them), ahead of the first
  // keystroke too.
  if (!idMaps.has(cds)) {
    if (!more()) return false;
    idPlaces(cds);
  }
  if (!setNumbers.has(cds) || !setIndexes.has(cds)) {
    if (!more()) return false;
    setNumbersOf(cds);
    setIndex(cds);
  }
  return true;
}

// Whether the search index of the collection is complete (the test hook asks).
export const searchReady = (cds: readonly CdRecord[]): boolean => !!current && current.cds === cds && current.lang === lang() && current.ready() && idMaps.has(cds) && setNumbers.has(cds);

// `q` is the trimmed, lower-cased search text.
export function matches(item: CdRecord, q: string): boolean {
  if (!q) return true;
  const idx = current;
  if (idx && idx.lang === lang() && idx.textsReady()) {
    const i = idx.placeOf(item);
    if (i >= 0) return idx.holds(i, utf8(q));
  }
  return haystack(item).includes(q);
}

// ---- filters ----

// The item's own composer, then the distinct composers written on its works.
export function itemComposers(item: CdRecord): string[] {
  const out: string[] = [];
  const own = str(item.composer).trim();
  if (own) out.push(own);
  if (Array.isArray(item.works))
    for (const w of item.works) {
      if (!isRecord(w)) continue;
      const c = str(w.composer).trim();
      if (c && !out.includes(c)) out.push(c);
    }
  return out;
}

export function itemPairs(item: CdRecord): string[] {
  const out: string[] = [];
  for (const p of cdPerformers(item)) {
    const name = str(p.name).trim();
    if (!name) continue;
    const k = pairKey(roleOf(p), name);
    if (!out.includes(k)) out.push(k);
  }
  return out;
}

export function itemTypes(item: CdRecord): string[] {
  const out: string[] = [];
  const own = str(item.type).trim();
  if (own) out.push(own);
  if (Array.isArray(item.works))
    for (const w of item.works) {
      const c = isRecord(w) ? str(w.type).trim() : '';
      if (c && !out.includes(c)) out.push(c);
    }
  return out;
}

export function filterCount(f: Filters, view: string): number {
  return f.composer.length + f.performer.length + f.type.length + (view === 'music' ? f.medium.length : 0);
}

export function filterMatch(item: CdRecord, f: Filters, view: string): boolean {
  if (f.composer.length && !itemComposers(item).some((c) => f.composer.includes(c))) return false;
  if (f.performer.length && !itemPairs(item).some((p) => f.performer.includes(p))) return false;
  if (f.type.length && !itemTypes(item).some((c) => f.type.includes(c))) return false;
  if (view === 'music' && f.medium.length && !f.medium.includes(categoryOf(item))) return false;
  return true;
}

// ---- sorting ----

const SEPARATORS = /[\s\u30fb\u00b7\u2027]+/;

export function surnameKey(composer: string): string {
  const c = composer.trim();
  if (!c) return '';
  let key: string;
  if (c.includes(',')) key = c.slice(0, c.indexOf(','));
  else {
    const words = c.split(SEPARATORS).filter(Boolean);
    key = words[words.length - 1] ?? '';
  }
  return key.trim().normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

const firstComposer = (item: CdRecord): string => discComposer(item).split(' / ')[0];
const addedOf = (item: CdRecord): number => (typeof item.addedAt === 'number' && Number.isFinite(item.addedAt) ? item.addedAt : 0);

// The composer sort key of a record, made once per record.
const composerKeys = new WeakMap<CdRecord, { first: string; key: string }>();
function composerKeyOf(item: CdRecord): { first: string; key: string } {
  let k = composerKeys.get(item);
  if (!k) {
    const first = firstComposer(item);
    composerKeys.set(item, (k = { first, key: surnameKey(first) }));
  }
  return k;
}

// The comparison of one sort key (for "custom", positions in the view's order list).
export function comparer(key: SortKey, order: readonly string[]): (a: CdRecord, b: CdRecord) => number {
  if (key === 'added') return (a, b) => addedOf(b) - addedOf(a);
  if (key === 'title') return (a, b) => cmpText(a.title, b.title);
  if (key === 'composer')
    return (a, b) => {
      const x = composerKeyOf(a);
      const y = composerKeyOf(b);
      if (!x.key !== !y.key) return x.key ? -1 : 1;
      return cmpText(x.key, y.key) || cmpText(x.first, y.first) || cmpText(a.title, b.title);
    };
  const pos = new Map<string, number>();
  order.forEach((id, i) => {
    if (!pos.has(id)) pos.set(id, i);
  });
  return (a, b) => {
    const pa = pos.get(a.id);
    const pb = pos.get(b.id);
    if (pa === undefined && pb === undefined) return addedOf(b) - addedOf(a);
    if (pa === undefined) return -1;
    if (pb === undefined) return 1;
    return pa - pb;
  };
}

// A stable sort by the key.
export function sortList<T extends CdRecord>(list: readonly T[], key: SortKey, order: readonly string[]): T[] {
  return list.slice().sort(comparer(key, order));
}

// ---- set groups ----

// Each list of items gets its set index once: set id to all its members, by number.
const setIndexes = new WeakMap<readonly CdRecord[], Map<string, CdRecord[]>>();
export function setIndex(cds: readonly CdRecord[]): Map<string, CdRecord[]> {
  let idx = setIndexes.get(cds);
  if (idx) return idx;
  idx = new Map();
  for (const c of cds) {
    const s = releaseSet(c);
    if (!s) continue;
    const id = String(s.id);
    let l = idx.get(id);
    if (!l) idx.set(id, (l = []));
    l.push(c);
  }
  for (const l of idx.values()) l.sort((a, b) => discNumber(a) - discNumber(b) || cmpText(a.id, b.id));
  setIndexes.set(cds, idx);
  return idx;
}

// The set index of a list whose records replaced some of an earlier list's in place: the sets
// those records belong to (before and after) get new member lists, every other set keeps its own.
function patchSetIndex(prev: readonly CdRecord[], cds: readonly CdRecord[], pairs: readonly (readonly [CdRecord, CdRecord])[]): void {
  const before = setIndexes.get(prev);
  if (!before || setIndexes.has(cds)) return;
  const idx = new Map(before);
  const touched = new Set<string>();
  for (const [a, b] of pairs) {
    const sa = releaseSet(a);
    const sb = releaseSet(b);
    if (sa) {
      const id = String(sa.id);
      const list = idx.get(id)!.filter((c) => c !== a);
      if (list.length) idx.set(id, list);
      else idx.delete(id);
      touched.add(id);
    }
    if (sb) {
      const id = String(sb.id);
      idx.set(id, [...(idx.get(id) ?? []), b]);
      touched.add(id);
    }
  }
  for (const id of touched) idx.get(id)?.sort((a, b) => discNumber(a) - discNumber(b) || cmpText(a.id, b.id));
  setIndexes.set(cds, idx);
}

const byNumber = (a: CdRecord, b: CdRecord): number => discNumber(a) - discNumber(b);

// What a set group takes from the whole set (common values, source, cover), made once per list of
// members; and each member's works with their effective values, made once per record.
interface SetParts {
  defaults: ReturnType<typeof setDefaults>;
  source: CdRecord | null;
  cover: { photo?: string; photoFile?: string } | null;
}
const setParts = new WeakMap<readonly CdRecord[], SetParts>();
const memberWorks = new WeakMap<CdRecord, Work[]>();

function partsOf(first: CdRecord, all: readonly CdRecord[]): SetParts {
  let p = setParts.get(all);
  if (!p) {
    const source = setSource(String(releaseSet(first)!.id), all);
    const cover = setCoverSource(source ?? first, all);
    p = { defaults: setDefaults(first, all), source, cover: cover ? { photo: str(cover.photo), photoFile: str(cover.photoFile) } : null };
    setParts.set(all, p);
  }
  return p;
}

function worksOf(m: CdRecord): Work[] {
  let list = memberWorks.get(m);
  if (!list) {
    list = [];
    if (Array.isArray(m.works))
      for (const w of m.works) {
        if (!isRecord(w)) continue;
        const eff = workMetadata(m, w);
        list.push({ ...w, composer: eff.composer, type: eff.type, performers: eff.performers });
      }
    memberWorks.set(m, list);
  }
  return list;
}

export function makeGroup(first: CdRecord, shown: readonly CdRecord[], all: readonly CdRecord[]): Release {
  const members = shown.slice().sort(byNumber);
  const { defaults, source, cover } = partsOf(first, all);
  const group: Release = { ...first, ...defaults };
  const own = releaseSet(source) ?? releaseSet(first)!;
  group.title = str(own.title) || str(releaseSet(first)!.title);
  group.set = { ...own };
  // The set's cover replaces the member's (assigned, not deleted: the record keeps its shape).
  group.photo = cover?.photo || undefined;
  group.photoFile = cover?.photo ? undefined : cover?.photoFile || undefined;
  const works: Work[] = [];
  const audio: unknown[] = [];
  for (const m of members) {
    const w = worksOf(m);
    for (let i = 0; i < w.length; i++) works.push(w[i]);
    if (Array.isArray(m.audio)) for (const a of m.audio) audio.push(a);
  }
  group.works = works;
  group.audio = audio as CdRecord['audio'];
  group._members = members;
  return group;
}

// Groups are kept between draws while their members (shown and all) are the same records, so an
// unchanged set keeps its card untouched.
interface GroupMemo {
  first: CdRecord;
  members: readonly CdRecord[];
  all: readonly CdRecord[];
  group: Release;
}
const sameList = (a: readonly unknown[], b: readonly unknown[]): boolean => {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

export class GroupCache {
  private memo = new Map<string, GroupMemo>();
  private next = new Map<string, GroupMemo>();

  // `first` is the first member shown (its id is the group's), `members` those the group holds.
  // Groups of whole sets are kept apart, so that clearing a search finds them again.
  private whole = new Map<string, GroupMemo>();

  get(setId: string, first: CdRecord, members: readonly CdRecord[], all: readonly CdRecord[]): Release {
    const m = this.memo.get(setId) ?? this.next.get(setId);
    if (m && m.first === first && m.all === all && sameList(m.members, members)) {
      this.next.set(setId, m);
      return m.group;
    }
    const isWhole = sameList(members, all);
    const w = isWhole ? this.whole.get(setId) : undefined;
    if (w && w.first === first && w.all === all) {
      this.next.set(setId, w);
      return w.group;
    }
    const memo = { first, members, all, group: makeGroup(first, members, all) };
    this.next.set(setId, memo);
    if (isWhole) this.whole.set(setId, memo);
    return memo.group;
  }

  // Ends a pass: groups not used in it are forgotten (whole sets only when the collection changed).
  done(cds?: readonly CdRecord[]): void {
    this.memo = this.next;
    this.next = new Map();
    if (cds && cds !== this.wholeFor) {
      this.wholeFor = cds;
      for (const [id, m] of this.whole) if (this.memo.get(id) !== m) this.whole.delete(id);
    }
  }
  private wholeFor: readonly CdRecord[] | null = null;
}

// ---- the shelf list ----

// The sets of a collection by number: each item's set (-1 for none), each set's id, and a stamp per
// set for passes that visit each set once.
interface SetNumbers {
  of: Int32Array;
  ids: string[];
  members: number[][];
  stamp: Uint32Array;
  pass: number;
}
const setNumbers = new WeakMap<readonly CdRecord[], SetNumbers>();
let lastSets: { cds: readonly CdRecord[]; n: SetNumbers } | null = null;
function setNumbersOf(cds: readonly CdRecord[]): SetNumbers {
  let n = setNumbers.get(cds);
  if (n) return n;
  // Records replaced at their places, each in the set it was in: the numbers stay.
  const pairs = lastSets ? replacedInPlace(lastSets.cds, cds) : null;
  if (pairs && pairs.every(([a, b]) => releaseSet(a)?.id === releaseSet(b)?.id)) {
    n = lastSets!.n;
    setNumbers.set(cds, n);
    lastSets = { cds, n };
    return n;
  }
  const of = new Int32Array(cds.length);
  const ids: string[] = [];
  const members: number[][] = [];
  const num = new Map<string, number>();
  for (let i = 0; i < cds.length; i++) {
    const s = releaseSet(cds[i]);
    if (!s) {
      of[i] = -1;
      continue;
    }
    const id = String(s.id);
    let k = num.get(id);
    if (k === undefined) {
      num.set(id, (k = ids.length));
      ids.push(id);
      members.push([]);
    }
    of[i] = k;
    members[k].push(i);
  }
  n = { of, ids, members, stamp: new Uint32Array(ids.length), pass: 0 };
  setNumbers.set(cds, n);
  lastSets = { cds, n };
  return n;
}

// Each id's place in a collection (null when two items share one).
const idMaps = new WeakMap<readonly CdRecord[], Map<string, number> | null>();
let lastIds: { cds: readonly CdRecord[]; map: Map<string, number> | null } | null = null;
function idPlaces(cds: readonly CdRecord[]): Map<string, number> | null {
  let m = idMaps.get(cds);
  if (m === undefined && lastIds && replacedInPlace(lastIds.cds, cds)) {
    // Records replaced at their places keep their ids there.
    m = lastIds.map;
    idMaps.set(cds, m);
  }
  if (m === undefined) {
    m = new Map();
    for (let i = 0; i < cds.length; i++) m.set(cds[i].id, i);
    if (m.size !== cds.length) m = null;
    idMaps.set(cds, m);
  }
  lastIds = { cds, map: m };
  return m;
}

// The releases a view shows, made as they are asked for: each entry is an item's place in the
// collection, or a set (-1 - its number) standing where its first shown member stands. Counting,
// ids and places come without making the set groups; a group is made when it is first shown.
export class ReleaseList {
  private made = new Map<number, Release>();
  private places: Map<string, number> | null = null;
  private array: Release[] | null = null;

  constructor(
    private readonly cds: readonly CdRecord[],
    private readonly entries: Int32Array,
    private readonly heads: Int32Array, // each shown set's first shown member
    private readonly group: (set: number, head: number) => Release,
    readonly items: number, // what the count line counts
  ) {}

  get length(): number {
    return this.entries.length;
  }

  at(i: number): Release {
    const e = this.entries[i];
    if (e >= 0) return this.cds[e];
    const s = -1 - e;
    let g = this.made.get(s);
    if (!g) this.made.set(s, (g = this.group(s, this.heads[s])));
    return g;
  }

  // A set group takes the id of its first shown member.
  idAt(i: number): string {
    const e = this.entries[i];
    return this.cds[e >= 0 ? e : this.heads[-1 - e]].id;
  }

  // Whether `indexOf` answers at once (the first call may otherwise walk the whole collection).
  quick(): boolean {
    if (!idMaps.has(this.cds) && lastIds && replacedInPlace(lastIds.cds, this.cds)) idPlaces(this.cds);
    return idMaps.has(this.cds);
  }

  indexOf(id: string): number {
    const ids = idPlaces(this.cds);
    if (!ids) {
      // Two items share an id: the first release that has it.
      if (!this.places) {
        this.places = new Map();
        for (let i = this.entries.length - 1; i >= 0; i--) this.places.set(this.idAt(i), i);
      }
      return this.places.get(id) ?? -1;
    }
    if (!this.index) {
      const index = new Int32Array(this.cds.length).fill(-1);
      for (let i = 0; i < this.entries.length; i++) {
        const e = this.entries[i];
        index[e >= 0 ? e : this.heads[-1 - e]] = i;
      }
      this.index = index;
    }
    const p = ids.get(id);
    return p === undefined ? -1 : this.index[p];
  }
  private index: Int32Array | null = null;

  slice(from: number, to: number): Release[] {
    const out: Release[] = [];
    for (let i = Math.max(0, from); i < Math.min(to, this.length); i++) out.push(this.at(i));
    return out;
  }

  toArray(): Release[] {
    return (this.array ??= this.slice(0, this.length));
  }
}

const noReleases = new ReleaseList([], new Int32Array(0), new Int32Array(0), () => ({}) as Release, 0);
export const emptyReleases = (): ReleaseList => noReleases;

// What stays between draws: set groups, and the view's items sorted (the same until the collection,
// the order, the view, the sort key, the language or the music on this computer change).
export class ShelfCache {
  groups = new GroupCache();
  key: unknown[] = [];
  sorted: CdRecord[] = [];
  // The places of `sorted` in the collection, and (made when first needed) each item's place in
  // `sorted` (-1 outside the view).
  private order = new Int32Array(0);
  private inView: Int32Array | null = null;
  // The sort's comparison, each item's place in the collection (a stable sort's tie-break) and in
  // `sorted`; the last two made when an edit first needs them.
  private cmp: (a: CdRecord, b: CdRecord) => number = () => 0;
  private place: Map<string, number> | null = null;
  private at: Map<CdRecord, number> | null = null;
  // Per medium view: how many members of each set are of that medium.
  private mediumCounts: Int32Array | null = null;
  // Where each set group goes among `sorted` (by title and composer).
  private bounds = new WeakMap<CdRecord, number>();

  // The releases shown for a search text without filters (the empty text too).
  readonly shown = new Map<string, ReleaseList>();

  // Sorts the view's items: `base` their places in the collection, in collection order.
  reset(cds: readonly CdRecord[], base: readonly number[], cmp: (a: CdRecord, b: CdRecord) => number = () => 0): void {
    const order = base.slice().sort((a, b) => cmp(cds[a], cds[b]) || a - b);
    this.order = Int32Array.from(order);
    this.sorted = order.map((i) => cds[i]);
    this.cmp = cmp;
    this.place = null;
    this.at = null;
    this.inView = null;
    this.mediumCounts = null;
    this.bounds = new WeakMap();
    this.shown.clear();
  }

  // Takes records that replaced others in place in the collection (`cds` is the new one) without
  // sorting everything again: each keeps its place unless its sort key moved it. False when the
  // view would gain or lose an item (the caller sorts again then).
  patch(cds: readonly CdRecord[], pairs: readonly (readonly [CdRecord, CdRecord])[], inView: (item: CdRecord) => boolean): boolean {
    for (const [a, b] of pairs) if (inView(a) !== inView(b)) return false;
    if (!this.place) {
      const place = new Map<string, number>();
      for (let i = 0; i < cds.length; i++) {
        if (typeof cds[i].id !== 'string' || place.has(cds[i].id)) return false;
        place.set(cds[i].id, i);
      }
      this.place = place;
    }
    const place = this.place;
    const total = (a: CdRecord, b: CdRecord) => this.cmp(a, b) || place.get(a.id)! - place.get(b.id)!;
    if (!this.at) {
      this.at = new Map();
      this.sorted.forEach((c, i) => this.at!.set(c, i));
    }
    const at = this.at;
    const sorted = this.sorted.slice();
    let moved = false;
    for (const [a, b] of pairs) {
      if (!inView(a)) continue;
      let i = at.get(a);
      if (i === undefined || sorted[i] !== a) {
        if (!moved) return false;
        i = sorted.indexOf(a);
        if (i < 0) return false;
      }
      if ((i === 0 || total(sorted[i - 1], b) < 0) && (i === sorted.length - 1 || total(b, sorted[i + 1]) < 0)) {
        sorted[i] = b;
        at.delete(a);
        at.set(b, i);
        continue;
      }
      // Its sort key moved it: out of its place, into the new one.
      sorted.splice(i, 1);
      let lo = 0;
      let hi = sorted.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (total(sorted[mid], b) < 0) lo = mid + 1;
        else hi = mid;
      }
      sorted.splice(lo, 0, b);
      moved = true;
    }
    this.sorted = sorted;
    this.bounds = new WeakMap();
    if (moved) {
      this.at = null;
      this.order = Int32Array.from(sorted, (c) => place.get(c.id)!);
      this.inView = null;
    }
    // How many members of each set a medium holds changes only when an item changed sets.
    if (pairs.some(([a, b]) => releaseSet(a)?.id !== releaseSet(b)?.id)) this.mediumCounts = null;
    this.shown.clear();
    return true;
  }

  // The releases of the sorted view narrowed by `found` and the filters.
  releases(cds: readonly CdRecord[], q: ShelfQuery, meta: Meta, found: Found | null, active: boolean): ReleaseList {
    const order = this.order;
    const sets = setNumbersOf(cds);
    const setOf = sets.of;
    const stamp = sets.stamp;
    const pass = (sets.pass = (sets.pass + 1) >>> 0 || 1);
    if (pass === 1) stamp.fill(0);
    const heads = new Int32Array(sets.ids.length);
    const entries = new Int32Array(found ? Math.min(found.count, order.length) : order.length);
    const bits = found?.bits;
    const shownBits = bitsFor(cds.length);
    // What the filters answer is kept per item while the collection, the view and the filters stay.
    const passes = active ? this.filterTest(cds, q) : () => true;
    let m = 0;
    let hits = 0;
    for (let p = 0; p < order.length; p++) {
      const c = order[p];
      if (bits && !(bits[c >>> 5] & (1 << (c & 31)))) continue;
      if (active && !passes(c)) continue;
      shownBits[c >>> 5] |= 1 << (c & 31);
      hits++;
      const s = setOf[c];
      if (s < 0) entries[m++] = c;
      else if (stamp[s] !== pass) {
        stamp[s] = pass;
        heads[s] = c;
        entries[m++] = -1 - s;
      }
    }
    const medium = viewMedium(q.view);
    const idx = setIndex(cds);
    const groups = this.groups;
    groups.done(cds);
    const makeGroup = (s: number, head: number): Release => {
      const id = sets.ids[s];
      const all = idx.get(id) ?? sets.members[s].map((c) => cds[c]);
      let members: readonly CdRecord[] = all;
      if (!medium) {
        // The shown members, in the order of the view.
        const pos = this.positions(cds.length);
        members = sets.members[s]
          .filter((c) => shownBits[c >>> 5] & (1 << (c & 31)))
          .sort((a, b) => pos[a] - pos[b])
          .map((c) => cds[c]);
      }
      return groups.get(id, cds[head], members, all);
    };
    let items = hits;
    if (medium) {
      const counts = this.countsOf(cds, sets, medium);
      items = 0;
      for (let i = 0; i < m; i++) items += entries[i] >= 0 ? 1 : counts[-1 - entries[i]];
    }
    let list = entries.subarray(0, m);
    // Sorting again: with "custom" and "added" a group stands where its first shown member stood, so
    // nothing moves; by title and composer each group is placed by its own values.
    if (q.sortKey !== 'custom' && q.sortKey !== 'added') {
      const made = new Map<number, Release>();
      const rec = (slot: number): CdRecord => {
        const e = list[slot];
        if (e >= 0) return cds[e];
        let g = made.get(-1 - e);
        if (!g) made.set(-1 - e, (g = makeGroup(-1 - e, heads[-1 - e])));
        return g;
      };
      const cmp = this.cmp;
      const total = (x: number, y: number) => cmp(rec(x), rec(y)) || x - y;
      // Where each group goes among the view's sorted items (made once per group record): the items
      // before it sort before it, or equal and stand before its first shown member. The shown
      // items before it are the same then, whichever of them are shown.
      const pos = this.positions(cds.length);
      const sorted = this.sorted;
      const bounds = this.bounds;
      const bound = (slot: number): number => {
        const g = rec(slot);
        let b = bounds.get(g);
        if (b === undefined) {
          const h = pos[heads[-1 - list[slot]]];
          let lo = 0;
          let hi = sorted.length;
          while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if ((cmp(sorted[mid], g) || mid - h) < 0) lo = mid + 1;
            else hi = mid;
          }
          bounds.set(g, (b = lo));
        }
        return b;
      };
      const sets: number[] = [];
      for (let i = 0; i < m; i++) if (list[i] < 0) sets.push(i);
      if (sets.length) {
        const at = new Map<number, number>();
        for (const g of sets) at.set(g, bound(g));
        // Groups in their own order: by where they go, the same place by their values.
        sets.sort((x, y) => at.get(x)! - at.get(y)! || total(x, y));
        const out = new Int32Array(m);
        let o = 0;
        let i = 0;
        for (const g of sets) {
          const b = at.get(g)!;
          for (; i < m; i++) {
            const e = list[i];
            if (e < 0) continue;
            if (pos[e] >= b) break;
            out[o++] = e;
          }
          out[o++] = list[g];
        }
        for (; i < m; i++) if (list[i] >= 0) out[o++] = list[i];
        list = out;
      }
      return new ReleaseList(cds, list, heads, (s, head) => made.get(s) ?? makeGroup(s, head), items);
    }
    return new ReleaseList(cds, list, heads, makeGroup, items);
  }

  private filtered: { cds: readonly CdRecord[]; key: string; answers: Uint8Array } | null = null;
  private filterTest(cds: readonly CdRecord[], q: ShelfQuery): (i: number) => boolean {
    const key = q.view + '\u0000' + JSON.stringify(q.filters);
    if (!this.filtered || this.filtered.cds !== cds || this.filtered.key !== key) this.filtered = { cds, key, answers: new Uint8Array(cds.length) };
    const answers = this.filtered.answers;
    return (i) => {
      if (!answers[i]) answers[i] = filterMatch(cds[i], q.filters, q.view) ? 1 : 2;
      return answers[i] === 1;
    };
  }

  // Each item's place in `sorted` (-1 outside the view).
  private positions(n: number): Int32Array {
    if (!this.inView || this.inView.length !== n) {
      const pos = new Int32Array(n).fill(-1);
      this.order.forEach((c, p) => (pos[c] = p));
      this.inView = pos;
    }
    return this.inView;
  }

  private countsOf(cds: readonly CdRecord[], sets: SetNumbers, medium: string): Int32Array {
    if (!this.mediumCounts || this.mediumCounts.length !== sets.ids.length) {
      const counts = new Int32Array(sets.ids.length);
      for (let i = 0; i < cds.length; i++) if (sets.of[i] >= 0 && categoryOf(cds[i]) === medium) counts[sets.of[i]]++;
      this.mediumCounts = counts;
    }
    return this.mediumCounts;
  }
}

export interface ShelfQuery {
  view: string;
  query: string; // as typed
  sortKey: SortKey;
  filters: Filters;
  // Whether the item has audio present here (the music view).
  hasMusic?: (item: CdRecord) => boolean;
  // Changes when the answers of `hasMusic` change.
  musicStamp?: number;
  cache?: ShelfCache;
}

// Whether an item belongs to a view (before search and filters).
function viewTest(meta: Meta, view: string, hasMusic?: (item: CdRecord) => boolean): (item: CdRecord) => boolean {
  if (view === 'all') return () => true;
  const medium = viewMedium(view);
  if (medium) return (c) => categoryOf(c) === medium;
  if (view === 'music') return hasMusic ?? (() => false);
  const fav = meta.albums.find((a) => a.id === view);
  if (!fav) return () => false;
  const ids = new Set(fav.cdIds);
  return (c) => ids.has(c.id);
}

export function baseList(cds: readonly CdRecord[], meta: Meta, view: string, hasMusic?: (item: CdRecord) => boolean): CdRecord[] {
  if (view === 'all') return cds.slice();
  if (view === 'music' && !hasMusic) return [];
  return cds.filter(viewTest(meta, view, hasMusic));
}

// Puts the set groups among the standalone releases: both lists are in the sort's order already
// (ties broken by the place in the incoming list, as a stable sort does), so each group is placed
// by a binary search instead of sorting everything again.
function placeGroups(releases: readonly Release[], cmp: (a: CdRecord, b: CdRecord) => number): Release[] {
  const index = new Map<Release, number>();
  releases.forEach((r, i) => index.set(r, i));
  const total = (a: Release, b: Release) => cmp(a, b) || index.get(a)! - index.get(b)!;
  const single: Release[] = [];
  const groups: Release[] = [];
  for (const r of releases) (r._members ? groups : single).push(r);
  if (!groups.length) return single;
  groups.sort(total);
  const out: Release[] = [];
  let from = 0;
  for (const g of groups) {
    let lo = from;
    let hi = single.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (total(single[mid], g) < 0) lo = mid + 1;
      else hi = mid;
    }
    for (let i = from; i < lo; i++) out.push(single[i]);
    out.push(g);
    from = lo;
  }
  for (let i = from; i < single.length; i++) out.push(single[i]);
  return out;
}

// The releases a view shows: its items sorted, searched, filtered, with the shown members of each
// set made into one release, sorted again. Made as the shelf draws them (see `ReleaseList`).
export function shelfRows(cds: readonly CdRecord[], meta: Meta, q: ShelfQuery): ReleaseList {
  const text = q.query.trim().toLowerCase();
  const order = orderOf(q.view, meta);
  const active = filterCount(q.filters, q.view) > 0;
  const cache = q.cache ?? new ShelfCache();
  const key = [cds, order, q.view, q.sortKey, lang(), q.view === 'music' ? q.musicStamp : 0, q.view.startsWith('media:') || q.view === 'all' ? 0 : meta.albums];
  if (key.length !== cache.key.length || key.some((v, i) => v !== cache.key[i])) {
    // An edit of a few items keeps the sorted list and mends it.
    const prev = cache.key[0] as readonly CdRecord[] | undefined;
    const pairs = prev && key.every((v, i) => i === 0 || v === cache.key[i]) ? replacedInPlace(prev, cds) : null;
    if (pairs) patchSetIndex(prev!, cds, pairs);
    cache.key = key;
    const test = viewTest(meta, q.view, q.hasMusic);
    if (!pairs || !cache.patch(cds, pairs, test)) {
      const base: number[] = [];
      if (q.view !== 'music' || q.hasMusic) for (let i = 0; i < cds.length; i++) if (test(cds[i])) base.push(i);
      cache.reset(cds, base, comparer(q.sortKey, order));
    }
  }
  if (!active) {
    const kept = cache.shown.get(text);
    if (kept) {
      cache.shown.delete(text);
      cache.shown.set(text, kept);
      return kept;
    }
  }
  const found = text ? searchIndex(cds).find(text) : null;
  const out = cache.releases(cds, q, meta, found, active);
  if (!active) {
    cache.shown.set(text, out);
    // A few recent searches are kept, and the whole view (clearing the search finds it again).
    if (cache.shown.size > 5) for (const k of cache.shown.keys()) if (k) {
      cache.shown.delete(k);
      break;
    }
  }
  return out;
}

export function shelfList(cds: readonly CdRecord[], meta: Meta, q: ShelfQuery): Release[] {
  return shelfRows(cds, meta, q).toArray();
}

// The same list the plain way, item by item, without anything kept between calls.
export function plainShelfList(cds: readonly CdRecord[], meta: Meta, q: ShelfQuery): Release[] {
  const text = q.query.trim().toLowerCase();
  const order = orderOf(q.view, meta);
  const sorted = sortList(baseList(cds, meta, q.view, q.hasMusic), q.sortKey, order)
    .filter((c) => !text || haystack(c).includes(text))
    .filter((c) => filterMatch(c, q.filters, q.view));
  const medium = viewMedium(q.view);
  const idx = setIndex(cds);
  const releases: Release[] = [];
  const sets = new Map<string, { slot: number; shown: CdRecord[] }>();
  for (const c of sorted) {
    const s = releaseSet(c);
    if (!s) releases.push(c);
    else if (sets.has(String(s.id))) sets.get(String(s.id))!.shown.push(c);
    else {
      sets.set(String(s.id), { slot: releases.length, shown: [c] });
      releases.push(c);
    }
  }
  for (const [id, { slot, shown }] of sets) {
    const all = idx.get(id) ?? shown;
    releases[slot] = makeGroup(shown[0], medium ? all : shown, all);
  }
  return q.sortKey === 'custom' || q.sortKey === 'added' ? releases : placeGroups(releases, comparer(q.sortKey, order));
}

// The items the count line counts: members of the shown releases (in a medium view only those of
// that medium).
export function countLine(releases: readonly Release[], view: string): string {
  const medium = viewMedium(view);
  let items = 0;
  if (!medium) for (const r of releases) items += r._members ? r._members.length : 1;
  else for (const r of releases) for (const m of membersOf(r)) if (categoryOf(m) === medium) items++;
  return countText(releases.length, items, view);
}

export function countText(releases: number, items: number, view: string): string {
  const medium = viewMedium(view);
  const albums = tn('albumTally', releases);
  if (medium && medium !== 'other') return t('mediumCount', { albums, items, medium: categoryName(medium) });
  return t('releaseItems', { albums, items: tn('itemTally', items) });
}

// ---- the filter panel's values ----

export interface FilterOptions {
  composer: string[];
  performer: string[]; // pair keys of the chosen role
  roles: string[];
  type: string[];
}

export function filterOptions(base: readonly CdRecord[], f: Filters, role: string): FilterOptions {
  const composers = new Set<string>(f.composer);
  const pairs = new Set<string>();
  const roles = new Set<string>();
  const types = new Set<string>(f.type);
  for (const c of base) {
    for (const x of itemComposers(c)) composers.add(x);
    for (const p of itemPairs(c)) {
      pairs.add(p);
      roles.add(splitPair(p).role);
    }
    for (const x of itemTypes(c)) types.add(x);
  }
  for (const p of f.performer) {
    pairs.add(p);
    roles.add(splitPair(p).role);
  }
  if (role) roles.add(role);
  const performer = role
    ? [...pairs].filter((p) => splitPair(p).role === role).sort((a, b) => cmpText(splitPair(a).name, splitPair(b).name))
    : [];
  return {
    composer: [...composers].sort(cmpText),
    performer,
    roles: [...roles].sort((a, b) => cmpText(roleText(a), roleText(b))),
    type: [...types].sort((a, b) => cmpText(workTypeText(a), workTypeText(b))),
  };
}

// Every (role, name) pair of the collection whose trimmed name is the value (of one role when given).
export function pairsNamed(cds: readonly CdRecord[], name: string, role?: string): string[] {
  const out: string[] = [];
  const want = name.trim();
  for (const c of cds)
    for (const p of itemPairs(c)) {
      const sp = splitPair(p);
      if (sp.name === want && (!role || sp.role === role) && !out.includes(p)) out.push(p);
    }
  return out;
}
