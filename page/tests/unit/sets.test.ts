import { describe, expect, it } from 'vitest';
import { normMeta, type CdRecord } from '../../src/core/doc';
import {
  albumsOf, applyMembership, commonDiscValues, copySetCover, coverValue, discDisplayTitle, dropFromFavorites,
  findAlbum, groupedPerformers, linkIntoSet, membershipChanges, moveRow, nextSetDisc, performersFromRows,
  restoreToFavorites, rowsFromPerformers, setCoverSource, setDefaults, setMembers, setOverrides, setSource, setTotal,
  sharedValues, standaloneItems, toggleAll,
} from '../../src/catalogue';

const member = (id: string, set: Record<string, unknown>, over: Partial<CdRecord> = {}): CdRecord => ({
  id, title: id, label: 'DG', composer: 'Bach', set: { id: 's1', title: 'Box', ...set }, ...over,
});

describe('set members, source and numbers', () => {
  const cds = [
    member('d9', { disc: 2, sharedAt: 5 }, { updatedAt: 1 }),
    member('d10', {}, { updatedAt: 9 }),
    member('d2', { disc: 0, sharedAt: 5 }, { updatedAt: 3 }),
    member('x', { title: '' }),
    member('other', { id: 's2', disc: 1 }),
    { id: 'solo', title: 'Solo' },
  ];

  it('orders members by number, missing and zero as 1, ties by id in natural order', () => {
    expect(setMembers('s1', cds).map((c) => c.id)).toEqual(['d2', 'd10', 'd9']);
    expect(setMembers('nope', cds)).toEqual([]);
  });

  it('takes as source the latest sharedAt, then the latest updatedAt', () => {
    expect(setSource('s1', cds)?.id).toBe('d2');
    expect(setSource('s2', cds)?.id).toBe('other');
    expect(setSource('nope', cds)).toBeNull();
  });

  it.each([
    ['numbers 1 and 3, totals 2 and 3', [{ disc: 1, total: 2 }, { disc: 3, total: 3 }], 3, 2],
    ['gaps are filled from the bottom', [{ disc: 2 }, { disc: 4 }], 4, 1],
    ['missing numbers count as 1', [{}, { disc: 2, total: 'x' }], 2, 3],
    ['a total past 999 is capped', [{ disc: 1, total: 5000 }], 999, 2],
    ['no members', [], 1, 1],
  ])('%s', (_, sets, total, next) => {
    const members = sets.map((s, i) => member('d' + i, s));
    expect(setTotal(members)).toBe(total);
    expect(nextSetDisc(members)).toBe(next);
  });

  it('standalone items are those without a valid set', () => {
    expect(standaloneItems(cds).map((c) => c.id)).toEqual(['x', 'solo']);
  });
});

describe('shared values', () => {
  const a = member('a', { disc: 1 }, { performers: [{ role: 'Conductor', name: 'Karajan' }, { role: 'Orchestra', name: 'BPO' }], barcode: '123', type: 'Symphony' });
  const b = member('b', { disc: 2 }, { performers: [{ role: 'Orchestra', name: 'BPO' }], barcode: 123 as never, label: 'Decca', type: 'Symphony' });

  it('copies the eight fields with missing as empty', () => {
    expect(sharedValues({ id: 'x', title: 'x' })).toEqual({
      composer: '', type: '', performers: [], label: '', issuer: '', releaseYear: '', catalogNo: '', barcode: '',
    });
  });

  it('keeps a value only when every item has it; performers every item has', () => {
    expect(commonDiscValues([a, b])).toEqual({
      composer: 'Bach', type: 'Symphony', performers: [{ role: 'Orchestra', name: 'BPO' }], label: '', issuer: '',
      releaseYear: '', catalogNo: '', barcode: '123',
    });
    expect(setDefaults(a, [a, b]).label).toBe('');
    expect(setDefaults({ ...a, set: undefined }, [a, b]).label).toBe('DG');
  });

  it('overrides: the stored list when there is one, else the differing fields and the cover', () => {
    const defaults = commonDiscValues([a, b]);
    expect(setOverrides(a, defaults)).toEqual(['performers', 'label']);
    expect(setOverrides({ ...a, photoFile: 'p.jpg' }, defaults, { photo: 'data:image/jpeg;base64,x' })).toEqual(['performers', 'label', 'cover']);
    expect(setOverrides(member('c', { overrides: ['barcode'] }), defaults, { photo: 'y' })).toEqual(['barcode']);
  });

  it('cover: the source\'s set cover, else the first member keeping the set cover, else the source', () => {
    const m1 = member('m1', { disc: 1, overrides: ['cover'] }, { photoFile: 'one.jpg' });
    const m2 = member('m2', { disc: 2 }, { photoFile: 'two.jpg' });
    expect(setCoverSource(member('m3', { cover: { photoFile: 'set.jpg' } }), [m1, m2])).toEqual({ photoFile: 'set.jpg' });
    expect(setCoverSource(m1, [m1, m2])).toBe(m2);
    expect(setCoverSource(m1, [m1])).toBe(m1);
    expect([coverValue(m2), coverValue({ photo: 'p', photoFile: 'f' }), coverValue(null)]).toEqual([{ photoFile: 'two.jpg' }, { photo: 'p' }, {}]);
    const to: CdRecord = { id: 't', title: 't', photo: 'old' };
    copySetCover(to, m2);
    expect(to).toEqual({ id: 't', title: 't', photoFile: 'two.jpg' });
  });

  it.each([
    [member('a', { disc: 2, total: 5, subtitle: 'Bonus disc' }), 'Box · Item 2 of 5 · Bonus disc'],
    [member('a', {}), 'Box · Item 1 of 1'],
    [member('a', { title: '' }), 'a'],
  ])('discDisplayTitle %#', (item, text) => expect(discDisplayTitle(item)).toBe(text));
});

describe('linking standalone items into a set', () => {
  const m1 = member('m1', { disc: 1, total: 2, sharedAt: 7, cover: { photoFile: 'set.jpg' } });
  const m3 = member('m3', { disc: 3, total: 3 });
  const solo: CdRecord = { id: 'solo', title: 'Own title', label: 'Decca', composer: 'Bach', photoFile: 'set.jpg' };

  it('gives the next free number, the set\'s values and the new total to every member', () => {
    const out = linkIntoSet('s1', [solo], [m1, m3, solo])!;
    expect(out.map((c) => [c.id, c.set?.disc, c.set?.total])).toEqual([['m1', 1, 3], ['m3', 3, 3], ['solo', 2, 3]]);
    expect(out[2]).toMatchObject({ title: 'Own title', label: 'Decca' });
    expect(out[2].set).toEqual({
      id: 's1', title: 'Box', disc: 2, total: 3, overrides: ['label'], cover: { photoFile: 'set.jpg' },
      shared: sharedValues(m1), sharedAt: 7,
    });
    expect(m1.set?.total).toBe(2);
  });

  it('fails as a whole past 999, and does nothing with nothing ticked', () => {
    const full = member('f', { disc: 999, total: 999 });
    const gaps = Array.from({ length: 998 }, (_, i) => member('g' + i, { disc: i + 1 }));
    expect(linkIntoSet('s1', [solo, { ...solo, id: 'solo2' }], [...gaps, full])).toBeNull();
    expect(linkIntoSet('s1', [], [m1])).toEqual([]);
  });
});

describe('favorites', () => {
  const meta = () =>
    normMeta({ albums: [{ id: 'a1', name: 'Piano', cdIds: ['d1', 'd2', 'd3'] }, { id: 'a2', name: 'Night', cdIds: ['d3'] }, { id: 'a3', name: 'Empty', cdIds: [] }] });

  it('finds favorites and the favorites of an item', () => {
    expect(findAlbum('a2', meta())?.name).toBe('Night');
    expect(findAlbum('zz', meta())).toBeNull();
    expect(albumsOf('d3', meta()).map((a) => a.id)).toEqual(['a1', 'a2']);
  });

  it('membership: appended at the end, removed elsewhere; no change is seen as none', () => {
    const m = meta();
    expect(membershipChanges(m, 'd3', ['a2', 'a1'])).toBe(false);
    expect(membershipChanges(m, 'd3', ['a1', 'a3'])).toBe(true);
    applyMembership(m, 'd3', ['a1', 'a3']);
    expect(m.albums.map((a) => a.cdIds)).toEqual([['d1', 'd2', 'd3'], [], ['d3']]);
  });

  it('a set counts as chosen only when all members are in; toggling moves them all to the end', () => {
    const fav = { id: 'a', name: 'x', cdIds: ['m2', 'd1'] };
    toggleAll(fav, ['m1', 'm2'], true);
    expect(fav.cdIds).toEqual(['d1', 'm1', 'm2']);
    toggleAll(fav, ['m1', 'm2'], false);
    expect(fav.cdIds).toEqual(['d1']);
  });

  it('removed ids leave every favorite and come back at their places on Undo', () => {
    const m = meta();
    const places = dropFromFavorites(m, ['d1', 'd3']);
    expect(m.albums.map((a) => a.cdIds)).toEqual([['d2'], [], []]);
    m.albums[0].cdIds.push('d9');
    restoreToFavorites(m, places);
    expect(m.albums.map((a) => a.cdIds)).toEqual([['d1', 'd2', 'd3', 'd9'], ['d3'], []]);
  });
});

describe('performer rows as data', () => {
  it('groups one person\'s roles into one row and reads them back in the same order', () => {
    const stored = [{ role: 'Conductor', name: 'X' }, { role: 'Orchestra', name: 'LSO' }, { role: 'Pianist', name: ' X ' }, { role: '', name: '' }, { role: 'Singer', name: '' }];
    const rows = rowsFromPerformers(stored);
    expect(rows).toEqual([{ name: 'X', roles: ['Conductor', 'Pianist'] }, { name: 'LSO', roles: ['Orchestra'] }, { name: '', roles: ['Other'] }, { name: '', roles: ['Singer'] }]);
    expect(performersFromRows(rows)).toEqual([{ role: 'Conductor', name: 'X' }, { role: 'Pianist', name: 'X' }, { role: 'Orchestra', name: 'LSO' }]);
    expect(groupedPerformers(stored)).toEqual([{ name: 'X', roles: ['Conductor', 'Pianist'] }, { name: 'LSO', roles: ['Orchestra'] }]);
  });

  it.each([
    ['Other with no custom text', { name: 'A', roles: ['Other'], custom: '  ' }, [{ role: 'Other', name: 'A' }]],
    ['Other with a custom text', { name: 'A', roles: ['Other'], custom: ' Organist ' }, [{ role: 'Organist', name: 'A' }]],
    ['a custom box equal to the custom text', { name: 'A', roles: ['Organist', 'Other'], custom: 'Organist' }, [{ role: 'Organist', name: 'A' }]],
    ['roles but no name', { name: ' ', roles: ['Pianist'] }, []],
  ])('%s', (_, row, entries) => expect(performersFromRows([row])).toEqual(entries));

  it('moves a row one place, and not past either end', () => {
    expect(moveRow(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(moveRow(['a', 'b', 'c'], 0, 1)).toEqual(['b', 'a', 'c']);
    expect(moveRow(['a', 'b', 'c'], 2, 1)).toEqual(['a', 'b', 'c']);
  });
});
