import { afterEach, describe, expect, it } from 'vitest';
import { emptyMeta, type CdRecord, type Meta } from '../../src/core/doc';
import { setCurrentLang } from '../../src/i18n/texts';
import {
  ShelfCache, albumCountFor, countLine, filterMatch, filterOptions, matches, mediumSummary, memberIds, noFilters, pairKey, shelfList,
  sortList, surnameKey, type Filters, type SortKey,
} from '../../src/shelf/rules';
import {
  addToFavorite, moveCard, moveChip, neighbour, pruneSelection, removalPlaces, restorePlaces, selectAll, shelfSelected, toggleRelease,
} from '../../src/shelf/order';
import { collectionStats, playingTime } from '../../src/shelf/stats-rules';

afterEach(() => setCurrentLang('en'));

const item = (id: string, over: Partial<CdRecord> = {}): CdRecord => ({ id, title: id.toUpperCase(), addedAt: 0, ...over });
const inSet = (id: string, setId: string, disc: number, over: Partial<CdRecord> = {}): CdRecord =>
  item(id, { set: { id: setId, title: 'Box ' + setId, disc, total: 3 }, ...over });
const meta = (over: Partial<Meta> = {}): Meta => ({ ...emptyMeta(), ...over });
const list = (cds: CdRecord[], m: Meta, view = 'all', query = '', sortKey: SortKey = 'custom', filters: Filters = noFilters()) =>
  shelfList(cds, m, { view, query, sortKey, filters });
const ids = (rs: Array<{ id: string }>) => rs.map((r) => r.id);

describe('the shelf list', () => {
  const cds = [
    inSet('s1', 'S', 1, { title: 'Piano one' }),
    inSet('s2', 'S', 2, { title: 'Violin two', medium: 'vinyl' }),
    inSet('s3', 'S', 3, { title: 'Piano three' }),
    item('a', { title: 'Alone', medium: 'vinyl', composer: 'Bach' }),
    item('b', { title: 'Other', medium: 'dvd' }),
  ];

  it('a search shows a set as one card with only its matching members, and the count counts them', () => {
    const rs = list(cds, meta(), 'all', ' PIANO ');
    expect(rs.map(memberIds)).toEqual([['s1', 's3']]);
    expect(rs[0].title).toBe('Box S');
    expect(countLine(rs, 'all')).toBe('1 album / 2 items');
  });

  it('a medium view takes every member of a set while the count counts only that medium', () => {
    const rs = list(cds, meta(), 'media:vinyl');
    expect(rs.map(memberIds)).toEqual([['s1', 's2', 's3'], ['a']]);
    expect(countLine(rs, 'media:vinyl')).toBe('2 albums / 2 Vinyl');
    expect(countLine(list(cds, meta(), 'media:dvd-bluray'), 'media:dvd-bluray')).toBe('1 album / 1 DVD / Blu-ray');
  });

  it('a favorite with ids of removed items shows and counts only those that exist, in collection order', () => {
    const m = meta({ albums: [{ id: 'f', name: 'F', cdIds: ['b', 'gone', 'a'] }] });
    expect(ids(list(cds, m, 'f', '', 'title'))).toEqual(['a', 'b']);
    expect(list([], meta(), 'all').length).toBe(0);
    expect(countLine([], 'all')).toBe('0 albums / 0 items');
  });

  it('the search is one plain substring, codes included', () => {
    const x = item('x', { title: 'Sonata', medium: 'vinyl', performers: [{ role: 'Pianist', name: 'Gould' }], works: [{ title: 'Aria', composer: 'Bach', tracks: [{ title: 'Var. 1', duration: '' }], type: 'Suite' }] });
    expect(['vinyl', 'gould pianist', 'var. 1', 'suite', 'aria'].map((q) => matches(x, q))).toEqual([true, true, true, true, true]);
    expect(['pianist gould', 'sonata  vinyl'].map((q) => matches(x, q))).toEqual([false, false]);
  });

  it('the medium summary counts each medium text in order of first appearance', () => {
    expect(mediumSummary([item('1'), item('2', { medium: 'dvd' }), item('3'), item('4', { medium: 'other', mediumName: 'Reel' }), item('5', { medium: 'wax' })])).toBe('2 CD · 1 DVD · 1 Reel · 1 wax');
    expect(albumCountFor(cds)).toBe(3);
  });
});

describe('sorting', () => {
  it.each([
    ['comma form and given-names form sort under the surname', ['Brahms, Johannes', 'Johann Sebastian Bach', 'Clara Schumann'], ['Johann Sebastian Bach', 'Brahms, Johannes', 'Clara Schumann']],
    ['accents are dropped: Dvořák as dvorak, before Elgar', ['Edward Elgar', 'Antonín Dvořák'], ['Antonín Dvořák', 'Edward Elgar']],
    ['no composer comes last', ['', 'Ravel'], ['Ravel', '']],
    ['middle dots separate words', ['ヨハン・シュトラウス', 'Anton Bruckner'], ['Anton Bruckner', 'ヨハン・シュトラウス']],
  ])('composer: %s', (_, names, want) => {
    const items = names.map((c, i) => item('i' + i, { composer: c }));
    expect(sortList(items, 'composer', []).map((c) => c.composer)).toEqual(want);
  });

  it('equal surname keys go by the whole composer, then by title; a work composer counts before the first " / "', () => {
    const items = [item('1', { composer: 'Johann Strauss II', title: 'b' }), item('2', { composer: 'Strauss, Richard', title: 'a' }), item('3', { composer: 'Richard Strauss', title: 'z' }), item('4', { composer: 'Richard Strauss', title: 'c' })];
    expect(sortList(items, 'composer', []).map((c) => c.id)).toEqual(['1', '4', '3', '2']);
    expect(surnameKey(' Strauss, Richard ')).toBe('strauss');
    const w = item('w', { works: [{ title: '', composer: 'Ravel', tracks: [] }, { title: '', composer: 'Anton Webern', tracks: [] }] });
    expect(sortList([w, item('v', { composer: 'Ralph Vaughan Williams' })], 'composer', []).map((c) => c.id)).toEqual(['w', 'v']);
  });

  it('sorting again places a set by its own title and composer; a cache gives the same lists', () => {
    const cds = [item('b', { title: 'B', composer: 'Bach' }), inSet('z1', 'S', 1, { title: 'Z1', composer: 'Zelenka' }), inSet('z2', 'S', 2, { title: 'Z2', composer: 'Albéniz' }), item('c', { title: 'C' }), item('b2', { title: 'B', composer: 'Berg' })];
    cds[1].set!.title = 'A box';
    cds[2].set!.title = 'A box';
    expect(ids(list(cds, meta(), 'all', '', 'title'))).toEqual(['z1', 'b', 'b2', 'c']);
    // The members' composers differ: the set has no composer and goes after those with one, before 'C' by title.
    expect(ids(list(cds, meta(), 'all', '', 'composer'))).toEqual(['b', 'b2', 'z2', 'c']); // the group takes the id of its first member shown (Albéniz sorted first)
    const cache = new ShelfCache();
    const q = { view: 'all', query: '', sortKey: 'title' as SortKey, filters: noFilters(), cache };
    const first = shelfList(cds, meta(), q);
    expect(ids(shelfList(cds, meta(), { ...q, query: 'z' }))).toEqual(['z1']);
    const again = shelfList(cds, meta(), q);
    expect(again).toEqual(first);
    expect(again.find((r) => r._members)).toBe(first.find((r) => r._members)); // an unchanged set keeps its record
  });

  it('custom order: unplaced first, newest first; then by position; ids of gone items are ignored', () => {
    const items = [item('a', { addedAt: 1 }), item('b', { addedAt: 2 }), item('c', { addedAt: 3 }), item('d', { addedAt: 9 }), item('e', { addedAt: 10 })];
    expect(sortList(items, 'custom', ['gone', 'c', 'a', 'b']).map((c) => c.id)).toEqual(['e', 'd', 'c', 'a', 'b']);
    expect(sortList(items, 'added', []).map((c) => c.id)).toEqual(['e', 'd', 'c', 'b', 'a']);
    expect(sortList([item('2', { title: 'Op. 10' }), item('1', { title: 'op. 9' })], 'title', []).map((c) => c.id)).toEqual(['1', '2']);
  });
});

describe('searching with the kept results', () => {
  it('typing on, deleting and typing something else give the same lists as searching afresh', () => {
    const cds = makeItems();
    const cache = new ShelfCache();
    const q = (query: string) => ({ view: 'all', query, sortKey: 'custom' as SortKey, filters: noFilters(), cache });
    for (const text of ['b', 'ba', 'bac', 'ba', '', 'ach', 'bach', 'x', 'moz', 'mo', 'o']) {
      expect(ids(shelfList(cds, meta(), q(text)))).toEqual(ids(list(cds, meta(), 'all', text)));
    }
  });
});

describe('the kept list after an edit of a few items', () => {
  // Each edit replaces records in place, as the storage layer does; the kept list must then equal a
  // list made afresh, in every view, sort and search.
  const edits: Array<[string, (cds: CdRecord[]) => void]> = [
    ['a title that moves the item in the title sort', (c) => (c[0] = { ...c[0], title: 'zzz Mozart' })],
    ['a set member renamed', (c) => (c[1] = { ...c[1], title: 'Aaa box', composer: 'Zelenka' })],
    ['an item that leaves a medium view', (c) => (c[2] = { ...c[2], medium: 'vinyl' })],
    ['an item that leaves its set', (c) => (c[3] = { ...c[3], set: undefined, composer: 'Haydn' })],
    ['two items at once, one found by a new word', (c) => {
      c[4] = { ...c[4], title: 'Quartet', addedAt: 99 };
      c[6] = { ...c[6], notes: 'bach again' };
    }],
  ];
  const cases: Array<[string, SortKey, string]> = [
    ['all', 'custom', ''], ['all', 'title', ''], ['all', 'composer', 'ba'], ['all', 'added', 'box'], ['media:cd', 'title', ''], ['f', 'custom', ''],
  ];
  it.each(cases)('view %s, sort %s, search "%s"', (view, sortKey, query) => {
    const m = meta({ albums: [{ id: 'f', name: 'F', cdIds: ['a0', 's1', 'a2', 's3'] }], order: { all: ['s2', 'a1', 'a0'], music: [] } });
    const cache = new ShelfCache();
    let cds = makeItems();
    const q = { view, query, sortKey, filters: noFilters(), cache };
    shelfList(cds, m, q);
    shelfList(cds, m, { ...q, query: 'b' });
    for (const [, edit] of edits) {
      cds = cds.slice();
      edit(cds);
      const kept = shelfList(cds, m, q);
      expect(ids(kept)).toEqual(ids(shelfList(cds, m, { view, query, sortKey, filters: noFilters() })));
      expect(kept.map((r) => r.title)).toEqual(shelfList(cds, m, { view, query, sortKey, filters: noFilters() }).map((r) => r.title));
      expect(ids(shelfList(cds, m, { ...q, query: 'bach' }))).toEqual(ids(shelfList(cds, m, { view, query: 'bach', sortKey, filters: noFilters() })));
    }
  });
});

function makeItems(): CdRecord[] {
  const names = ['Bach', 'Mozart', 'Bartók', 'Haydn', 'Bacharach', 'Offenbach'];
  return names.flatMap((n, i) => [item('a' + i, { composer: n, addedAt: i }), inSet('s' + i, 'S' + (i % 2), i + 1, { title: n + ' box', addedAt: 10 + i })]);
}

describe('filters', () => {
  const x = item('x', {
    composer: 'Bach', type: 'Suite',
    performers: [{ role: 'Pianist', name: 'Gould ' }, { role: '', name: 'Anon' }],
    works: [{ title: 'w', composer: 'Handel', tracks: [], type: 'Sonata', performers: [{ role: 'Conductor', name: 'Karajan' }] }],
  });
  it.each([
    ['a work composer', { composer: ['Handel'] }, true],
    ['two composers are OR', { composer: ['Mozart', 'Bach'] }, true],
    ['categories are AND', { composer: ['Bach'], type: ['Opera'] }, false],
    ['a work type', { type: ['Sonata'] }, true],
    ['a performer pair with the right role', { performer: [pairKey('Pianist', 'Gould')] }, true],
    ['the same name in another role', { performer: [pairKey('Conductor', 'Gould')] }, false],
    ['a work performer; no role is Other', { performer: [pairKey('Conductor', 'Karajan'), pairKey('Other', 'Anon')] }, true],
    ['medium is ignored outside the music view', { medium: ['vinyl'] }, true],
  ])('%s', (_, f, want) => expect(filterMatch(x, { ...noFilters(), ...f }, 'all')).toBe(want));

  it('medium narrows in the music view; the panel lists chosen values that no item has and roles by name', () => {
    expect(filterMatch(x, { ...noFilters(), medium: ['vinyl'] }, 'music')).toBe(false);
    const o = filterOptions([x], { ...noFilters(), composer: ['Zelenka'] }, 'Conductor');
    expect(o.composer).toEqual(['Bach', 'Handel', 'Zelenka']);
    expect(o.roles).toEqual(['Conductor', 'Other', 'Pianist']);
    expect(o.performer).toEqual([pairKey('Conductor', 'Karajan')]);
  });
});

describe('moving cards', () => {
  const abc = () => [item('a', { addedAt: 1 }), item('b', { addedAt: 2 }), item('c', { addedAt: 3 }), item('d', { addedAt: 4 })];

  it('in "all" a new item shows first; dragging it after the last stores it last', () => {
    const cds = abc();
    const m = meta({ order: { all: ['a', 'b', 'c'], music: [] } });
    const shown = list(cds, m);
    expect(ids(shown)).toEqual(['d', 'a', 'b', 'c']);
    expect(moveCard(m, cds, 'all', shown, 'd', 'c', false)).toBe(true);
    expect(m.order.all).toEqual(['a', 'b', 'c', 'd']);
    expect(moveCard(m, cds, 'all', shown, 'd', 'd', false)).toBe(false);
    expect(neighbour(list(cds, m), 'd', true)).toBeNull();
    expect(neighbour(list(cds, m), 'b', false)).toEqual({ target: 'a', before: true });
  });

  it('a set card moves all its members, which stay together', () => {
    const cds = [item('a'), inSet('s1', 'S', 1), inSet('s2', 'S', 2), item('b')];
    const m = meta({ order: { all: ['a', 's1', 's2', 'b'], music: [] } });
    moveCard(m, cds, 'all', list(cds, m), 's1', 'b', false);
    expect(m.order.all).toEqual(['a', 'b', 's1', 's2']);
  });

  it('in a medium view the block moves in the whole order; other media keep their relative order', () => {
    const cds = [item('c1'), item('v1', { medium: 'vinyl' }), item('c2'), item('v2', { medium: 'vinyl' }), item('c3')];
    const m = meta({ order: { all: ['c1', 'v1', 'c2', 'v2', 'c3'], music: [] } });
    moveCard(m, cds, 'media:cd', list(cds, m, 'media:cd'), 'c3', 'c1', true);
    expect(m.order.all).toEqual(['c3', 'c1', 'v1', 'c2', 'v2']);
    expect(ids(list(cds, m, 'all'))).toEqual(['c3', 'c1', 'v1', 'c2', 'v2']);
  });

  it('in a favorite the ids not shown stay at the end; in music, ids of items gone are dropped', () => {
    const cds = abc();
    const m = meta({ albums: [{ id: 'f', name: 'F', cdIds: ['a', 'gone', 'b', 'c'] }], order: { all: [], music: ['x', 'b', 'a'] } });
    moveCard(m, cds, 'f', list(cds, m, 'f'), 'a', 'c', false);
    expect(m.albums[0].cdIds).toEqual(['b', 'c', 'a', 'gone']);
    const music = (c: CdRecord) => c.id === 'a' || c.id === 'b';
    const shown = shelfList(cds, m, { view: 'music', query: '', sortKey: 'custom', filters: noFilters(), hasMusic: music });
    moveCard(m, cds, 'music', shown, 'a', 'b', true);
    expect(m.order.music).toEqual(['a', 'b']);
  });

  it('side bar entries move among their own kind only', () => {
    const m = meta({ albums: [{ id: 'f1', name: '1', cdIds: [] }, { id: 'f2', name: '2', cdIds: [] }], playlists: [{ id: 'p', name: 'p', items: [] }] });
    expect(moveChip(m, 'fav', 'f1', 'p', false)).toBe(false);
    expect(moveChip(m, 'fav', 'f1', 'f2', false)).toBe(true);
    expect(m.albums.map((a) => a.id)).toEqual(['f2', 'f1']);
  });
});

describe('selection and Undo', () => {
  const cds = [item('a'), inSet('s1', 'S', 1), inSet('s2', 'S', 2), item('b')];
  it('a set counts as ticked only with all its members; select all flips to none', () => {
    const shown = list(cds, meta());
    const set = shown.find((r) => r._members)!;
    let sel = toggleRelease(new Set(['s1']), set);
    expect([...sel].sort()).toEqual(['s1', 's2']);
    expect(shelfSelected(set, new Set(['s1']))).toBe(false);
    sel = selectAll(sel, shown);
    expect(sel.size).toBe(4);
    expect(selectAll(sel, shown).size).toBe(0);
  });

  it('a search that hides a ticked item drops its tick', () => {
    const shown = list(cds, meta(), 'all', 'a');
    expect([...pruneSelection(new Set(['a', 'b']), shown)]).toEqual(['a']);
  });

  it('adding to a favorite counts only the ids it did not hold', () => {
    const m = meta({ albums: [{ id: 'f', name: 'F', cdIds: ['b'] }] });
    expect(addToFavorite(m, 'f', ['a', 'b', 's1'])).toBe(2);
    expect(m.albums[0].cdIds).toEqual(['b', 'a', 's1']);
  });

  it('Undo puts ids back into favorites, playlists and orders at their former places', () => {
    const before = meta({
      albums: [{ id: 'f', name: 'F', cdIds: ['a', 'x', 'b'] }],
      playlists: [{ id: 'p', name: 'P', items: [{ cdId: 'x', file: '1' }, { cdId: 'a', file: '2' }, { cdId: 'b', file: '3' }] }],
      order: { all: ['a', 'x', 'b', 'c'], music: ['b', 'c', 'a'] },
    });
    const places = removalPlaces(before, ['a', 'b']);
    const after = meta({
      albums: [{ id: 'f', name: 'F', cdIds: ['x'] }],
      playlists: [{ id: 'p', name: 'P', items: [{ cdId: 'x', file: '1' }] }],
      order: { all: ['x', 'c'], music: ['c'] },
    });
    restorePlaces(after, places, ['a', 'b']);
    expect(after.albums[0].cdIds).toEqual(['a', 'x', 'b']);
    expect(after.playlists[0].items.map((e) => e.cdId)).toEqual(['x', 'a', 'b']);
    expect(after.order).toEqual(before.order);
    restorePlaces(after, places, ['a', 'b']);
    expect(after.order).toEqual(before.order);
  });
});

describe('statistics', () => {
  it('counts tiles, top composers, six media rows, decades and years', () => {
    const cds: CdRecord[] = [];
    const counts: Array<[string, number]> = [['Mozart', 5], ['Bach', 5], ['Brahms', 4], ['Haydn', 3], ['Liszt', 3], ['Ravel', 2], ['Satie', 2], ['Verdi', 2], ['Elgar', 1]];
    for (const [n, c] of counts) for (let k = 0; k < c; k++) cds.push(item(`${n}${k}`, { composer: n }));
    cds.push(item('r', { recordingYear: '1985-87', works: [{ title: 'w', composer: '', tracks: [{ title: '', duration: '59:36' }] }] }));
    cds.push(item('y', { releaseYear: 'c. 1990', addedAt: new Date(2020, 5, 1).getTime() }));
    const s = collectionStats(cds);
    expect(s.composers.map((b) => b.key)).toEqual(['Bach', 'Mozart', 'Brahms', 'Haydn', 'Liszt', 'Ravel', 'Satie', 'Verdi']);
    expect(s.media.map((b) => b.count)).toEqual([cds.length, 0, 0, 0, 0, 0]);
    expect(s.decades).toEqual([{ key: '1980', count: 1 }]);
    expect(s.added).toEqual([{ key: '2020', count: 1 }]);
    expect([s.albums, s.works, s.seconds]).toEqual([cds.length, 1, 3576]);
  });

  it.each([[3576, '1 h 0 min'], [20, '1 min'], [0, '—'], [7260, '2 h 1 min']])('%i seconds read %s', (sec, text) =>
    expect(playingTime(sec)).toBe(text));
});
