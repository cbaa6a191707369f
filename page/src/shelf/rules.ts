// The shelf's rules without elements: media categories, the search text of an item, filters, sorting,
// grouping the items of a set into one release, and the list a view shows. Safe on 50,000 items.
import { replacedInPlace } from '../core/change';
import { DETAIL_FIELDS, MEDIA, releaseSet, type CdRecord, type Meta, type Work } from '../core/doc';
import { cdPerformers, cmpText, discComposer, roleText, setCoverSource, setDefaults, setSource, workMetadata, workTypeText } from '../catalogue';
import { discNumber } from '../catalogue/sets';
import { isRecord, roleOf, str } from '../catalogue/values';
import { lang, t, tn } from '../i18n/texts';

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

// Haystacks are made once per record and language (records are replaced, never changed).
let hayLang = '';
let hayCache = new WeakMap<CdRecord, string>();
export function cachedHaystack(item: CdRecord): string {
  if (hayLang !== lang()) {
    hayLang = lang();
    hayCache = new WeakMap();
  }
  let h = hayCache.get(item);
  if (h === undefined) hayCache.set(item, (h = haystack(item)));
  return h;
}

// Makes the search texts of the items ahead of the first keystroke, a slice at a time; answers the
// index to go on from (the length when done).
export function warmHaystacks(items: readonly CdRecord[], from: number, until: () => boolean): number {
  let i = from;
  while (i < items.length && until()) for (const end = Math.min(items.length, i + 200); i < end; i++) cachedHaystack(items[i]);
  return i;
}

// `q` is the trimmed, lower-cased search text.
export function matches(item: CdRecord, q: string): boolean {
  return !q || cachedHaystack(item).includes(q);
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

// What stays between draws: set groups, and the view's items sorted (the same until the collection,
// the order, the view, the sort key, the language or the music on this computer change).
export class ShelfCache {
  groups = new GroupCache();
  key: unknown[] = [];
  sorted: CdRecord[] = [];
  // The sort's comparison, each item's place in the collection (a stable sort's tie-break) and in
  // `sorted`; the last two made when an edit first needs them.
  private cmp: (a: CdRecord, b: CdRecord) => number = () => 0;
  private place: Map<string, number> | null = null;
  private at: Map<CdRecord, number> | null = null;
  // Results of recent searches over `sorted`: a longer text that holds an earlier one searches only
  // the earlier one's results, so typing on narrows a shorter list with each letter.
  private found = new Map<string, CdRecord[]>();

  // The search texts of `sorted` in one string (each followed by a separator no typed text holds)
  // and where each starts: one native scan finds the matching items in order.
  private all = '';
  private starts: number[] = [];

  // The releases shown for a search text without filters (the empty text too), kept with `found`.
  readonly shown = new Map<string, Release[]>();

  reset(sorted: CdRecord[], cmp: (a: CdRecord, b: CdRecord) => number = () => 0): void {
    this.sorted = sorted;
    this.cmp = cmp;
    this.place = null;
    this.at = null;
    this.found.clear();
    this.shown.clear();
    this.all = '';
    this.starts = [];
  }

  // Takes records that replaced others in place in the collection (`cds` is the new one) without
  // sorting everything again: each keeps its place unless its sort key moved it, and the search
  // texts are mended where they changed. False when the view would gain or lose an item (the
  // caller sorts again then).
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
    const mend: number[] = [];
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
        mend.push(i);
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
    this.found.clear();
    // The releases of the whole view stay when only standalone items changed in their places.
    const whole = this.shown.get('');
    this.shown.clear();
    if (whole && !moved && pairs.every(([a, b]) => !releaseSet(a) && !releaseSet(b))) {
      const next = whole.slice();
      let ok = true;
      for (const [a, b] of pairs) {
        if (!inView(a)) continue;
        const i = next.indexOf(a);
        if (i < 0) ok = false;
        else next[i] = b;
      }
      if (ok) this.shown.set('', next);
    }
    if (moved) {
      this.at = null;
      this.all = '';
      this.starts = [];
    } else if (this.starts.length) for (const i of mend) this.mendText(i);
    return true;
  }

  // The search text of the item at `i` in `sorted` written again into the joined texts.
  private mendText(i: number): void {
    const starts = this.starts;
    const from = starts[i];
    const end = (i + 1 < starts.length ? starts[i + 1] : this.all.length) - 1;
    const text = cachedHaystack(this.sorted[i]);
    const delta = text.length - (end - from);
    if (delta === 0 && this.all.startsWith(text, from)) return;
    this.all = this.all.slice(0, from) + text + this.all.slice(end);
    if (delta) for (let j = i + 1; j < starts.length; j++) starts[j] += delta;
  }

  private scanAll(text: string): CdRecord[] {
    const list = this.sorted;
    if (!this.starts.length && list.length) {
      const parts = new Array<string>(list.length);
      let at = 0;
      for (let i = 0; i < list.length; i++) {
        parts[i] = cachedHaystack(list[i]);
        this.starts.push(at);
        at += parts[i].length + 1;
      }
      this.all = parts.join('\u0000') + '\u0000';
    }
    const out: CdRecord[] = [];
    const starts = this.starts;
    let i = 0;
    let from = 0;
    for (;;) {
      const hit = this.all.indexOf(text, from);
      if (hit < 0) break;
      // The item holding the hit: the last start at or before it (starts only grow).
      let lo = i;
      let hi = starts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= hit) lo = mid;
        else hi = mid - 1;
      }
      out.push(list[lo]);
      i = lo + 1;
      if (i >= starts.length) break;
      from = starts[i];
    }
    return out;
  }

  search(text: string): CdRecord[] {
    const hit = this.found.get(text);
    if (hit) {
      this.found.delete(text);
      this.found.set(text, hit);
      return hit;
    }
    let from: CdRecord[] | null = null;
    let best = 0;
    for (const [q, list] of this.found) if (q.length > best && text.includes(q)) {
      best = q.length;
      from = list;
    }
    // A long earlier result is searched faster by the one native scan than item by item.
    const out = from && from.length * 4 < this.sorted.length ? from.filter((c) => matches(c, text)) : this.scanAll(text);
    this.found.set(text, out);
    if (this.found.size > 24) {
      const oldest = this.found.keys().next().value!;
      this.found.delete(oldest);
      this.shown.delete(oldest);
    }
    return out;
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
  const medium = viewMedium(view);
  if (medium) return cds.filter((c) => categoryOf(c) === medium);
  if (view === 'music') return hasMusic ? cds.filter(hasMusic) : [];
  const fav = meta.albums.find((a) => a.id === view);
  if (fav) {
    const ids = new Set(fav.cdIds);
    return cds.filter((c) => ids.has(c.id));
  }
  return [];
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

export function shelfList(cds: readonly CdRecord[], meta: Meta, q: ShelfQuery): Release[] {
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
    if (!pairs || !cache.patch(cds, pairs, viewTest(meta, q.view, q.hasMusic))) {
      const cmp = comparer(q.sortKey, order);
      cache.reset(baseList(cds, meta, q.view, q.hasMusic).sort(cmp), cmp);
    }
  }
  if (!active) {
    const kept = cache.shown.get(text);
    if (kept) return kept;
  }
  let sorted = cache.sorted;
  if (text) sorted = cache.search(text);
  if (active) sorted = sorted.filter((c) => filterMatch(c, q.filters, q.view));
  const medium = viewMedium(q.view);
  const idx = setIndex(cds);
  const releases: Release[] = [];
  const sets = new Map<string, CdRecord[]>();
  const slots = new Map<string, number>();
  for (const c of sorted) {
    const s = releaseSet(c);
    if (!s) {
      releases.push(c);
      continue;
    }
    const id = String(s.id);
    const shown = sets.get(id);
    if (shown) shown.push(c);
    else {
      sets.set(id, [c]);
      slots.set(id, releases.length);
      releases.push(c); // replaced by the group below
    }
  }
  const groups = cache.groups;
  for (const [id, shown] of sets) {
    const all = idx.get(id) ?? shown;
    releases[slots.get(id)!] = groups.get(id, shown[0], medium ? all : shown, all);
  }
  groups.done(cds);
  // Sorting again: with "custom" and "added" a group stands where its first shown member stood, so
  // nothing moves.
  const out = q.sortKey === 'custom' || q.sortKey === 'added' ? releases : placeGroups(releases, comparer(q.sortKey, order));
  if (!active) cache.shown.set(text, out);
  return out;
}

// The items the count line counts: members of the shown releases (in a medium view only those of
// that medium).
export function countLine(releases: readonly Release[], view: string): string {
  const medium = viewMedium(view);
  let items = 0;
  for (const r of releases) for (const m of membersOf(r)) if (!medium || categoryOf(m) === medium) items++;
  const albums = tn('albumTally', releases.length);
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
