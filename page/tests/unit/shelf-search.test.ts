// The shelf's kept lists (search index, narrowing, releases made as they are read) against the
// plain list made item by item, on generated collections and sequences of typing, deleting,
// pasting, filters, views, sorts and edits.
import { afterEach, describe, expect, it } from 'vitest';
import { emptyMeta, type CdRecord, type Meta } from '../../src/core/doc';
import { setCurrentLang } from '../../src/i18n/texts';
import {
  ShelfCache, countLine, countText, haystack, matches, noFilters, pairKey, plainShelfList, searchIndex, shelfRows, warmSearchIndex, type Filters, type Release,
  type SortKey,
} from '../../src/shelf/rules';
import { narrow, utf8 } from '../../src/shelf/search';

afterEach(() => setCurrentLang('en'));

function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const pick = <T,>(r: () => number, xs: readonly T[]): T => xs[Math.floor(r() * xs.length)];

const WORDS = ['Bach', 'Bacharach', 'Dvořák', 'Sonata', 'sonatina', 'Adagio', 'ÉTUDE', '小澤征爾', 'Ōno', 'Σονάτα', 'op. 9', 'No. 10', 'a-b', 'Quartet', 'Ba ch', 'ß'];
const COMPOSERS = ['Johann Sebastian Bach', 'Bach, Carl Philipp Emanuel', 'Antonín Dvořák', 'Arvo Pärt', '武満徹', ''];
const MEDIA = ['cd', 'cd', 'cd', 'vinyl', 'sacd', 'dvd', 'bluray', 'cassette', 'other', 'usb'];

function makeCollection(r: () => number, n: number): CdRecord[] {
  const cds: CdRecord[] = [];
  let set = 0;
  while (cds.length < n) {
    const phrase = () => Array.from({ length: 1 + Math.floor(r() * 3) }, () => pick(r, WORDS)).join(' ');
    const one = (id: string): CdRecord => ({
      id,
      title: phrase(),
      composer: pick(r, COMPOSERS),
      medium: pick(r, MEDIA),
      addedAt: Math.floor(r() * 20),
      label: r() < 0.5 ? pick(r, ['Decca', 'DG', 'ECM']) : undefined,
      performers: r() < 0.6 ? [{ role: pick(r, ['Conductor', 'Pianist']), name: pick(r, ['Karajan', 'Gould', '内田光子', 'Argerich']) }] : undefined,
      works: r() < 0.7 ? [{ title: phrase(), composer: pick(r, COMPOSERS), type: pick(r, ['Sonata', 'Symphony', '']), tracks: [{ title: phrase(), duration: '3:00' }] }] : undefined,
      notes: r() < 0.2 ? phrase() : undefined,
    });
    if (r() < 0.25) {
      const id = 'set' + set++;
      const total = 2 + Math.floor(r() * 4);
      const title = 'Box ' + pick(r, WORDS);
      for (let d = 1; d <= total; d++) cds.push({ ...one(id + '-' + d), set: { id, title, disc: r() < 0.1 ? 1 : d, total } });
    } else {
      // Now and then a single item with a set's title, so that sorting by title ties.
      const single = one('i' + cds.length);
      if (r() < 0.3) single.title = 'Box ' + pick(r, WORDS);
      cds.push(single);
    }
  }
  return cds;
}

const shape = (rs: readonly Release[]) => rs.map((r) => [r.id, r.title, r._members?.map((m) => m.id) ?? null]);

// A step of the sequence: what the person does next.
type Step = { query?: string; view?: string; sortKey?: SortKey; filters?: Filters; edit?: 'replace' | 'add' | 'remove'; warm?: boolean };

function steps(r: () => number, cds: readonly CdRecord[]): Step[] {
  const out: Step[] = [];
  for (let k = 0; k < 24; k++) {
    const word = pick(r, [...WORDS, pick(r, COMPOSERS), 'box ' + pick(r, WORDS)]).toLowerCase();
    const mode = r();
    if (mode < 0.35) for (let i = 1; i <= word.length; i++) out.push({ query: word.slice(0, i) }); // typing
    else if (mode < 0.45) for (let i = word.length; i >= 0; i--) out.push({ query: word.slice(0, i) }); // deleting
    else if (mode < 0.57) out.push({ query: (r() < 0.5 ? '  ' : '') + word.toUpperCase() + ' ' }); // pasting
    else if (mode < 0.65) {
      const c = pick(r, cds);
      out.push({ filters: r() < 0.5 ? { ...noFilters(), composer: [String(c.composer ?? '')] } : { ...noFilters(), performer: [pairKey('Pianist', 'Gould'), pairKey('Conductor', 'Karajan')] } });
    } else if (mode < 0.75) out.push({ view: pick(r, ['all', 'media:cd', 'media:vinyl', 'media:dvd-bluray', 'media:other', 'fav']), filters: noFilters() });
    else if (mode < 0.82) out.push({ sortKey: pick(r, ['custom', 'added', 'title', 'composer'] as const) });
    else if (mode < 0.97) out.push({ edit: pick(r, ['replace', 'replace', 'add', 'remove'] as const) });
    else out.push({ warm: true });
  }
  return out;
}

describe('the kept shelf list against the plain one', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('collection %i: every step gives the same releases and count', (seed) => {
    const r = rng(seed);
    let cds = makeCollection(r, 40 + Math.floor(r() * 120));
    const m: Meta = { ...emptyMeta(), albums: [{ id: 'fav', name: 'F', cdIds: cds.filter(() => r() < 0.3).map((c) => c.id) }] };
    m.order = { all: cds.filter(() => r() < 0.5).map((c) => c.id).sort(() => r() - 0.5), music: [] };
    const cache = new ShelfCache();
    // Half the runs with the letter marks made ahead, as the shelf makes them between frames.
    if (seed % 2) warmSearchIndex(cds, () => true);
    let q = { view: 'all', query: '', sortKey: 'custom' as SortKey, filters: noFilters(), cache };
    for (const step of steps(r, cds)) {
      if (step.warm) warmSearchIndex(cds, () => true);
      if (step.edit === 'replace') {
        cds = cds.slice();
        for (let k = 0; k < 3; k++) {
          const i = Math.floor(r() * cds.length);
          cds[i] = { ...cds[i], title: pick(r, WORDS) + ' ' + cds[i].title, addedAt: Math.floor(r() * 20), medium: r() < 0.2 ? 'vinyl' : cds[i].medium };
          // Now and then an item leaves its set, or joins another one.
          const other = pick(r, cds).set;
          if (r() < 0.2) cds[i] = { ...cds[i], set: r() < 0.5 || !other ? undefined : { ...other, disc: 9 } };
        }
      } else if (step.edit === 'add') cds = [...makeCollection(r, 3).map((c, i) => ({ ...c, id: 'new' + cds.length + '-' + i, set: undefined })), ...cds];
      else if (step.edit === 'remove') cds = cds.filter(() => r() > 0.1);
      q = { ...q, ...step, cache };
      const got = shelfRows(cds, m, q);
      const want = plainShelfList(cds, m, q);
      const where = `${JSON.stringify(step)} at "${q.query}" in ${q.view}, ${q.sortKey}`;
      expect(shape(got.toArray()), where).toEqual(shape(want));
      // The count line from the list's own counts.
      expect(countText(got.length, got.items, q.view), where).toBe(countLine(want, q.view));
      // What the grid reads without making the whole list.
      for (let i = 0; i < got.length; i += 7) {
        expect(got.idAt(i)).toBe(want[i].id);
        expect(got.indexOf(want[i].id)).toBe(want.findIndex((x) => x.id === want[i].id));
      }
    }
  });

  it('finds texts with characters beyond one byte, and across the parts of an item, as the plain text does', () => {
    const r = rng(99);
    // Two items hold every letter and pair of letters of "abc" but not "abc" itself.
    const made = [...makeCollection(r, 600), { id: 'x1', title: 'ab bc' }, { id: 'x2', title: 'abxbc' }, { id: 'x3', title: 'ab-bc abc' }];
    const texts = ['abc', 'ř', 'dvořák', '征', '澤征', 'σον', 'ß', 'étude', 'bach ', ' bach', 'h, c', '9 no', 'a-b', 'x\u0000y', '\ufffd', 'box b', 'c ', 'ab', 'b'];
    // With the letter marks made for a part of the items only (as between frames), and for all.
    for (const slices of [1, Infinity]) {
      const cds = made.slice();
      let n = 0;
      searchIndex(cds).step(() => true);
      searchIndex(cds.slice(0, 0)); // another collection: the next index takes the texts over and starts its marks again
      const again = made.slice();
      searchIndex(again).step(() => n++ < slices);
      const idx = searchIndex(again);
      expect(idx.ready()).toBe(slices === Infinity);
      for (const text of texts) {
        const want = again.map((c) => haystack(c).includes(text));
        const found = idx.find(text);
        expect(again.map((_, i) => (found.bits[i >>> 5] & (1 << (i & 31))) !== 0), text).toEqual(want);
        expect(found.count).toBe(want.filter(Boolean).length);
        expect(again.map((c) => matches(c, text))).toEqual(want);
      }
    }
  });

  it('an edit while the index is being made keeps what is made and finds the new texts', () => {
    const r = rng(7);
    let cds = makeCollection(r, 450);
    let n = 0;
    // Start afresh (an index in another language gives no texts to take over).
    setCurrentLang('ja');
    searchIndex(cds.slice(0, 1));
    setCurrentLang('en');
    const first = searchIndex(cds);
    first.step(() => n++ < 1); // the texts of the first 100 items
    expect(first.textsReady()).toBe(false);
    for (const [i, title] of [[5, 'zzyzx Bach ' + 'long '.repeat(200)], [150, 'ok'], [300, 'zzyzx too']] as const) {
      cds = cds.slice();
      cds[i] = { ...cds[i], title };
      searchIndex(cds);
    }
    const same = (text: string) => {
      const found = searchIndex(cds).find(text);
      expect(cds.map((_, i) => (found.bits[i >>> 5] & (1 << (i & 31))) !== 0), text).toEqual(cds.map((c) => haystack(c).includes(text)));
    };
    for (const text of ['zzyzx', 'bach', 'ok', 'box']) same(text);
    // Edits while the marks are being made (one before, one after the last marked item), then one
    // with no search before an item is added.
    n = 0;
    const again = searchIndex(cds);
    again.step(() => n++ < 1);
    expect(again.ready()).toBe(false);
    for (const i of [3, 440]) {
      cds = cds.slice();
      cds[i] = { ...cds[i], title: 'qjxv' };
      searchIndex(cds);
    }
    searchIndex(cds).step(() => true);
    same('qjxv');
    cds = cds.slice();
    cds[7] = { ...cds[7], title: 'vxjq' };
    searchIndex(cds);
    cds = [{ id: 'new', title: 'Added' }, ...cds];
    for (const text of ['qjxv', 'vxjq', 'added']) same(text);
  });

  it('writes text as UTF-8 bytes in one byte a character', () => {
    expect(utf8('abc')).toBe('abc');
    expect([...utf8('ř征')].map((c) => c.charCodeAt(0))).toEqual([0xc5, 0x99, 0xe5, 0xbe, 0x81]);
    expect(utf8('a\ud800b')).toBe(utf8('a\ufffdb'));
    expect(utf8('\udc00é\ud83d\ude00')).toBe(utf8('\ufffdé') + '\xf0\x9f\x98\x80');
    // Kept narrow, the same characters.
    for (const text of ['abc', 'ř征 · é', '\ud83d\ude00\u0000x']) expect(narrow(utf8(text))).toBe(utf8(text));
  });
});
