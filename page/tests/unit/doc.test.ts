import { describe, expect, it } from 'vitest';
import {
  DURATION, clone, mediumOf, mergeLists, newFavoriteId, newItemId, newLocalItemId, newPlaylistId, newSetId,
  normMeta, normSync, readZemDoc, releaseSet,
} from '../../src/core/doc';

describe('normMeta', () => {
  it('gives a valid empty document for anything that is not an object', () => {
    for (const raw of [undefined, null, 5, 'x', [], true]) {
      expect(normMeta(raw)).toEqual({ albums: [], playlists: [], order: { all: [], music: [] }, settings: {} });
    }
  });

  it('keeps only well-formed favorites, playlists and orders, as strings', () => {
    const meta = normMeta({
      albums: [
        { id: 'a1', name: 'Late Beethoven', cdIds: ['d1', 2], extra: 1 },
        { id: 'a2', name: '' },
        { id: 'a3', name: 'No list', cdIds: 'd1' },
        'junk',
      ],
      playlists: [
        { id: 7, name: 'Evening', items: [{ cdId: 'd1', file: 'd1/01.flac', x: 1 }, { cdId: 'd2' }, { file: 'f' }] },
        { id: 'p2', name: 'Broken items', items: {} },
        { name: 'No id', items: [] },
      ],
      order: { all: ['d2', 1], music: 'nope' },
      settings: { lang: 'ja', cardWidth: 139 },
      other: true,
    });
    expect(meta).toEqual({
      albums: [
        { id: 'a1', name: 'Late Beethoven', cdIds: ['d1', '2'] },
        { id: 'a3', name: 'No list', cdIds: [] },
      ],
      playlists: [
        { id: '7', name: 'Evening', items: [{ cdId: 'd1', file: 'd1/01.flac' }] },
        { id: 'p2', name: 'Broken items', items: [] },
      ],
      order: { all: ['d2', '1'], music: [] },
      settings: { lang: 'ja', cardWidth: 139 },
    });
  });

  it('copies settings rather than sharing them', () => {
    const raw = { settings: { lang: 'en' } };
    normMeta(raw).settings.lang = 'zh';
    expect(raw.settings.lang).toBe('en');
  });
});

describe('mergeLists', () => {
  it('appends unknown lists and missing entries in the order of the added document', () => {
    const base = {
      albums: [{ id: 'a1', name: 'Mine', cdIds: ['d1'] }],
      playlists: [{ id: 'p1', name: 'Night', items: [{ cdId: 'd1', file: 'x' }] }],
      order: { all: ['d1'], music: [] },
      settings: { lang: 'en' },
    };
    const add = {
      albums: [{ id: 'a1', name: 'Theirs', cdIds: ['d3', 'd1', 'd2'] }, { id: 'a2', name: 'New', cdIds: ['d9'] }],
      playlists: [{ id: 'p1', name: 'Night', items: [{ cdId: 'd1', file: 'y' }, { cdId: 'd1', file: 'x' }] }],
      order: { all: ['d9'], music: ['d9'] },
      settings: { lang: 'ja' },
    };
    const merged = mergeLists(base, add);
    expect(merged.albums).toEqual([
      { id: 'a1', name: 'Mine', cdIds: ['d1', 'd3', 'd2'] },
      { id: 'a2', name: 'New', cdIds: ['d9'] },
    ]);
    expect(merged.playlists[0].items).toEqual([{ cdId: 'd1', file: 'x' }, { cdId: 'd1', file: 'y' }]);
    expect(merged.order).toEqual({ all: ['d1'], music: [] });
    expect(merged.settings).toEqual({ lang: 'en' });
    expect(base.albums[0].cdIds).toEqual(['d1']);
  });
});

describe('readZemDoc', () => {
  it('accepts collections, backups and exports, and nothing else', () => {
    expect(readZemDoc({ cds: {} })).toBeNull();
    expect(readZemDoc([{ cds: [] }])).toBeNull();
    expect(readZemDoc(null)).toBeNull();
    const collection = readZemDoc({ cds: [{ id: 'd1' }], meta: { albums: [{ id: 'a', name: 'A', cdIds: [] }] }, albums: [] });
    expect(collection?.meta.albums).toHaveLength(1);
    const exported = readZemDoc({
      app: 'ORBO', exportedAt: '2026-01-01T00:00:00.000Z', cds: [],
      albums: [{ id: 'a', name: 'A', cdIds: ['d1'] }], playlists: [], order: { all: ['d1'], music: [] },
    });
    expect(exported?.meta).toEqual({
      albums: [{ id: 'a', name: 'A', cdIds: ['d1'] }], playlists: [], order: { all: ['d1'], music: [] }, settings: {},
    });
  });

  it('reads a file holding only an empty list as an empty collection', () => {
    expect(readZemDoc({ cds: [] })).toEqual({ cds: [], meta: normMeta(undefined) });
    expect(normSync(undefined)).toEqual({ metaAt: 0, deleted: {}, account: '' });
    expect(normSync({ metaAt: 'x', deleted: { d1: 5, d2: 'no' }, account: 3 })).toEqual({ metaAt: 0, deleted: { d1: 5 }, account: '' });
  });
});

describe('records', () => {
  it('counts a set only with an id and a title, and reads a missing medium as a CD', () => {
    expect(releaseSet({ id: 'd1', title: 'T', set: { id: 's1', title: '' } })).toBeNull();
    expect(releaseSet({ id: 'd1', title: 'T', set: { id: 's1', title: 'Box' } })?.title).toBe('Box');
    expect(mediumOf({ id: 'd1', title: 'T' })).toBe('cd');
    expect(mediumOf({ id: 'd1', title: 'T', medium: 'usb' })).toBe('usb');
  });

  it('clones by a JSON round trip', () => {
    const v = { a: 1, f: () => 1, u: undefined, d: [1, { x: 2 }] };
    const c = clone(v);
    expect(c).toEqual({ a: 1, d: [1, { x: 2 }] });
    expect(c.d).not.toBe(v.d);
  });

  it('makes ids with their prefixes and base-36 times', () => {
    const cases: Array<[() => string, string, number]> = [
      [newItemId, 'd', 8], [newLocalItemId, 'l', 4], [newSetId, 's', 6], [newFavoriteId, 'a', 3], [newPlaylistId, 'p', 3],
    ];
    const time = Date.now().toString(36);
    for (const [make, prefix, random] of cases) {
      const id = make();
      expect(id.startsWith(prefix)).toBe(true);
      expect(id.length).toBeLessThanOrEqual(1 + time.length + random);
      expect(id).toMatch(/^[a-z][0-9a-z]+$/);
    }
  });

  it('knows durations', () => {
    for (const ok of ['13:17', '0:05', '123:59', '1:02:33', '12:00:00']) expect(DURATION.test(ok)).toBe(true);
    for (const bad of ['1234:00', '13:60', '1:2:33', '100:00:00', '13', '1:02:3']) expect(DURATION.test(bad)).toBe(false);
  });
});
