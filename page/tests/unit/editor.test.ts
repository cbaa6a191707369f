import { describe, expect, it } from 'vitest';
import type { CdRecord } from '../../src/core/doc';
import {
  barcodeKey, catalogKey, checkSetDraft, entryFingerprint, findTwin, formRecord, itemLabels, nextFreeNumber,
  prepareSetChanges, sessionSummary, sharedAfterSave, warnedBefore, type EntryContent, type FormValues,
} from '../../src/editor/rules';

const read = (form: FormValues, stored: CdRecord | null = null) =>
  formRecord({ stored, form: { title: 'T', medium: 'cd', ...form }, performers: [], works: [], sides: [], now: 1000 });

describe('reading the form into a record', () => {
  it.each([
    ['trims and always carries the main fields', {}, null, { title: 'T', composer: '', label: '', issuer: '', recordingYear: '', releaseYear: '', addedAt: 1000, medium: 'cd' }],
    ['drops empty details, keeps filled ones', { catalogNo: ' X-1 ', barcode: '' }, null, { catalogNo: 'X-1' }],
    ['a hidden vinyl field stays on a CD', { recordSize: '12″' }, null, { medium: 'cd', recordSize: '12″' }],
    ['the hub and the type are stored as codes', { hub: 'Full silver hub', type: 'Piano concerto' }, null, { hub: 'full', type: 'PianoConcerto' }],
    ['notes only when not empty', { notes: '  ' }, null, { notes: undefined }],
  ] as const)('%s', (_name, form, stored, expected) => {
    const rec = read(form as FormValues, stored);
    for (const [k, v] of Object.entries(expected)) expect(rec[k]).toEqual(v);
  });

  it('removes the older year only when the release year changed', () => {
    const stored: CdRecord = { id: 'd1', title: 'Old', year: '1990', addedAt: 5, photo: 'data:x', works: [{ title: 'w', composer: '', tracks: [] }] };
    const same = read({ releaseYear: '1990' }, stored);
    expect(same.year).toBe('1990');
    expect(same.addedAt).toBe(5);
    expect(same.works).toBeUndefined();
    expect(same.photo).toBeUndefined();
    const changed = read({ releaseYear: '1991' }, stored);
    expect(changed.year).toBeUndefined();
    expect(changed.releaseYear).toBe('1991');
  });

  it('keeps an unknown medium code while the form still names it', () => {
    const stored: CdRecord = { id: 'd1', title: 'Reel', medium: 'reel' };
    const kept = read({ medium: 'other', mediumName: 'reel' }, stored);
    expect(kept.medium).toBe('reel');
    expect(kept.mediumName).toBeUndefined();
    const renamed = read({ medium: 'other', mediumName: 'Reel tape' }, stored);
    expect(renamed.medium).toBe('other');
    expect(renamed.mediumName).toBe('Reel tape');
  });

  it('keeps fields it does not own (audio, set, unknown fields)', () => {
    const stored: CdRecord = { id: 'd1', title: 'A', audio: [{ file: 'd1/a.flac', name: 'a', size: 1, track: 1 }], custom: 7 };
    const rec = read({}, stored);
    expect(rec.audio).toEqual(stored.audio);
    expect(rec.custom).toBe(7);
  });
});

describe('the duplicate rule', () => {
  const cds: CdRecord[] = [
    { id: 'c1', title: 'Stored CD', barcode: '0 28947 41234 5', catalogNo: 'UCCS-50032/3' },
    { id: 'v1', title: 'Stored LP', medium: 'vinyl', barcode: '12345678' },
    { id: 'm2', title: 'Box 2', catalogNo: 'BOX-1', set: { id: 's1', title: 'Box', disc: 2 } },
  ];
  it.each([
    ['a 7-digit barcode is not compared', { barcode: '0-28947-4' }, null],
    ['8 digits match whatever the spacing', { barcode: '0289474123 45' }, 'c1'],
    ['catalogue numbers match without dashes, dots, slashes and case', { catalogNo: 'uccs–50032.3' }, 'c1'],
    ['fewer than 3 characters do not count', { catalogNo: 'U-C' }, null],
    ['a vinyl record is no twin of a CD', { medium: 'vinyl', barcode: '0289474123 45' }, null],
    ['the same medium matches', { medium: 'vinyl', barcode: '1234-5678' }, 'v1'],
  ] as const)('%s', (_name, rec, twin) => {
    expect(findTwin({ id: 'new', title: 'N', ...rec } as CdRecord, cds)?.id ?? null).toBe(twin);
  });
  it('ignores members of the set being edited under another number', () => {
    expect(findTwin({ id: 'n', title: 'N', catalogNo: 'BOX1' }, cds, { id: 's1', disc: 3 })).toBeNull();
    expect(findTwin({ id: 'n', title: 'N', catalogNo: 'BOX1' }, cds, { id: 's1', disc: 2 })?.id).toBe('m2');
  });
  it('warns once for the same twin and values, again when they change', () => {
    const rec = { id: 'n', title: 'N', barcode: '12345678', catalogNo: '' } as CdRecord;
    const w = { twin: 'c1', barcode: '12345678', catalogNo: '' };
    expect(warnedBefore(w, cds[0], rec)).toBe(true);
    expect(warnedBefore(w, cds[0], { ...rec, barcode: '12345679' })).toBe(false);
    expect(warnedBefore(null, cds[0], rec)).toBe(false);
    expect(barcodeKey('1234567')).toBe('');
    expect(catalogKey(' a b ')).toBe('');
  });
});

describe('set fields', () => {
  const stored: CdRecord[] = [
    { id: 'm1', title: 'Box', set: { id: 's1', title: 'Box', disc: 1, total: 3 } },
    { id: 'm3', title: 'Box', set: { id: 's1', title: 'Box', disc: 3, total: 3 } },
  ];
  const check = (disc: number, total: string, extra: Partial<Parameters<typeof checkSetDraft>[0]> = {}) =>
    checkSetDraft({ id: 's1', title: 'Box', disc, total, cds: stored, self: 'new', removed: new Set(), ...extra });
  it.each([
    ['number 0', 0, '3', 'setErr'],
    ['a total of 1000', 2, '1000', 'setErr'],
    ['a total with a fraction', 2, '2.5', 'setErr'],
    ['an empty total', 2, '', 'setErr'],
    ['a number above the total', 4, '3', 'setErr'],
    ['a stored member above the total', 2, '2', 'setErr'],
    ['a number another member has', 3, '3', 'setDuplicate'],
  ] as const)('%s fails', (_name, disc, total, key) => {
    const r = check(disc, total);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.key).toBe(key);
  });
  it('passes a free number, and a taken one when its holder is the edited or a removed item', () => {
    expect(check(2, '3').ok).toBe(true);
    expect(check(3, '3', { self: 'm3' }).ok).toBe(true);
    expect(check(3, '3', { removed: new Set(['m3']) }).ok).toBe(true);
    const noTitle = check(2, '3', { title: ' ' });
    expect(noTitle.ok === false && noTitle.focus).toBe('title');
  });
  it('finds the lowest free number over stored members and entries', () => {
    const m = (n: number): CdRecord => ({ id: 'x' + n, title: '', set: { id: 's', title: 'S', disc: n } });
    expect(nextFreeNumber([m(1), m(2), m(4)], [])).toBe(3);
    expect(nextFreeNumber([m(1), m(2), m(4)], [3])).toBe(5);
    expect(nextFreeNumber(Array.from({ length: 999 }, (_, i) => m(i + 1)), [])).toBe(1000);
  });
});

describe('set changes on saving', () => {
  const cds: CdRecord[] = [
    { id: 'm1', title: 'Old box', photo: 'own1', set: { id: 's1', title: 'Old box', disc: 1, total: 2, shared: { label: 'DG' }, sharedAt: 4 } },
    { id: 'm2', title: 'Live in Vienna', set: { id: 's1', title: 'Old box', disc: 2, total: 2 } },
    { id: 'm3', title: 'Old box', set: { id: 's1', title: 'Old box', disc: 3, total: 3, subtitle: 'Bonus' } },
  ];
  it('renames every member; one with its own title keeps it as subtitle; the cover goes to the set', () => {
    const rec: CdRecord = { id: 'm1', title: 'New box', photo: 'typed' };
    const others = prepareSetChanges({
      rec, stored: cds[0], draft: { id: 's1', title: 'New box', disc: 1, total: 3 }, itemName: '', cover: { photo: 'setpic' }, cds, removed: new Set(),
    });
    expect(rec.photo).toBe('own1');
    expect(rec.set).toMatchObject({ id: 's1', title: 'New box', disc: 1, total: 3, cover: { photo: 'setpic' }, shared: { label: 'DG' } });
    expect(rec.set?.overrides).toHaveLength(8);
    expect(others.map((o) => [o.id, o.title, o.set?.subtitle, o.set?.total])).toEqual([
      ['m2', 'New box', 'Live in Vienna', 3],
      ['m3', 'New box', 'Bonus', 3],
    ]);
  });
  it('leaves unchanged members and removed members alone; the item name becomes the subtitle', () => {
    const rec: CdRecord = { id: 'n4', title: 'Old box' };
    const same = cds.map((c) => ({ ...c, set: { ...c.set!, total: 4 } }));
    const others = prepareSetChanges({
      rec, stored: null, draft: { id: 's1', title: 'Old box', disc: 4, total: 4 }, itemName: ' DVD extra ', cover: {}, cds: same, removed: new Set(['m2']),
    });
    expect(others).toEqual([]);
    expect(rec.set?.subtitle).toBe('DVD extra');
    expect(rec.set?.shared).toEqual({ label: 'DG' });
  });
  it('computes the common values over the set after the save', () => {
    const saving: CdRecord[] = [{ id: 'm2', title: 'X', label: 'DG', set: { id: 's1', title: 'X', disc: 2 } }];
    const stored = cds.map((c) => ({ ...c, label: 'DG' }));
    expect(sharedAfterSave('s1', saving, stored, new Set()).label).toBe('DG');
    expect(sharedAfterSave('s1', [{ ...saving[0], label: 'Decca' }], stored, new Set()).label).toBe('');
  });
});

describe('labels and fingerprints', () => {
  it('numbers by place within a medium when the media are mixed', () => {
    const one = itemLabels([{ id: 'a', number: 1, mediumText: 'CD' }, { id: 'b', number: 3, mediumText: 'CD' }]);
    expect([...one.values()]).toEqual(['CD 1', 'CD 3']);
    const mixed = itemLabels([
      { id: 'a', number: 1, mediumText: 'CD' }, { id: 'd', number: 2, mediumText: 'DVD' }, { id: 'b', number: 3, mediumText: 'CD' },
    ]);
    expect(Object.fromEntries(mixed)).toEqual({ a: 'CD 1', d: 'DVD 1', b: 'CD 2' });
  });

  const content = (over: Partial<EntryContent> = {}): EntryContent => ({
    fields: { title: 'A', medium: 'cd', composer: '' }, setMode: false, itemName: '', sides: [], works: [], performers: [],
    cover: { file: null, photo: null, crop: null }, cardFields: null, favorites: ['b', 'a'], audio: [], ...over,
  });
  it('is the same after typing and deleting again, different for a real change', () => {
    const base = entryFingerprint(content());
    expect(entryFingerprint(content({ fields: { title: 'A', medium: 'cd', composer: '' }, favorites: ['a', 'b'] }))).toBe(base);
    expect(entryFingerprint(content({ fields: { title: 'A', medium: 'cd', composer: 'B' } }))).not.toBe(base);
    expect(entryFingerprint(content({ fields: { title: 'A', medium: 'cd', composer: '12:7x' } }))).not.toBe(base);
    // In a set the title belongs to the set, not to the entry.
    expect(entryFingerprint(content({ setMode: true }))).toBe(entryFingerprint(content({ setMode: true, fields: { title: 'Z', medium: 'cd', composer: '' } })));
  });
  it('counts a moved crop but not the same stored file', () => {
    const file = entryFingerprint(content({ cover: { file: 'abc.jpg', photo: null, crop: null } }));
    expect(entryFingerprint(content({ cover: { file: 'abc.jpg', photo: null, crop: null } }))).toBe(file);
    expect(entryFingerprint(content({ cover: { file: null, photo: 'p', crop: { zoom: 1.2, x: 0, y: 0 } } }))).not.toBe(file);
  });
  it('summarises the session: an unchanged entry adds only its identity', () => {
    const set = { choice: '', id: '', title: '', total: '2' };
    const e = { id: 'a', number: 1, include: true, fingerprint: 'x', initialFingerprint: 'x' };
    expect(sessionSummary(set, [e])).toBe(sessionSummary(set, [{ ...e, fingerprint: 'x' }]));
    expect(sessionSummary(set, [{ ...e, fingerprint: 'y' }])).not.toBe(sessionSummary(set, [e]));
    expect(sessionSummary(set, [{ ...e, include: false }])).not.toBe(sessionSummary(set, [e]));
  });
});
