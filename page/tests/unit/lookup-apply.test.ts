import { describe, expect, it } from 'vitest';
import { applyRelease, chooseDisc, discResult, fillFromLookup, syncDiscChoices, type DiscRow, type FillTexts } from '../../src/lookup/apply';
import type { LookupResult } from '../../src/lookup/discogs';
import { FakeEditor } from './lookup/fake-editor';

const texts: FillTexts = {
  media: ['cd', 'vinyl', 'cassette', 'sacd', 'dvd', 'bluray', 'other'],
  mediumText: (code) => ({ usb: 'USB', sd: 'SD card' })[code] ?? code,
  typeText: (code) => ({ Symphony: 'Symphony (name)', Concerto: 'Concerto (name)' })[code] ?? code,
};
const row = (): DiscRow => ({ selected: 1, multiple: false, ticked: [] });

const first: LookupResult = {
  title: 'Symphony No. 5',
  composer: 'Ludwig van Beethoven',
  type: 'Symphony',
  performers: [{ name: 'Anna Berg', role: 'Conductor' }, { name: 'City Orchestra', role: 'Orchestra' }],
  works: [{ title: 'Symphony No. 5', composer: '', tracks: [{ title: 'I', duration: '7:01' }, { title: 'II', duration: '9:30' }] }],
  medium: 'cd',
  mediumName: '',
  label: 'Decca',
  catalogNo: 'SK 46672',
  barcode: '028947741123',
  releaseYear: '1990',
};

describe('filling the form', () => {
  it('fills and counts every value, marks it, and opens the details', () => {
    const ed = new FakeEditor();
    const n = fillFromLookup(ed.form, first, texts);
    // medium, title, composer, 2 performers, 1 work title + 2 tracks, label, catalogNo, barcode, releaseYear, type
    expect(n).toBe(13);
    expect(ed.shown.values).toMatchObject({ title: 'Symphony No. 5', type: 'Symphony (name)', label: 'Decca', medium: 'cd' });
    expect([...ed.shown.marks].sort()).toEqual(['barcode', 'catalogNo', 'composer', 'label', 'medium', 'releaseYear', 'title', 'type']);
    expect(ed.shown.detailsOpen).toBe(true);
  });

  it.each([
    ['usb', '', 'other', 'USB'],
    ['other', 'Reel-to-reel', 'other', 'Reel-to-reel'],
    ['other', '', 'other', undefined],
    ['vinyl', '', 'vinyl', undefined],
  ])('medium %s (%s) shows as %s named %s', (medium, mediumName, group, name) => {
    const ed = new FakeEditor();
    fillFromLookup(ed.form, { medium, mediumName }, texts);
    expect(ed.shown.values.medium).toBe(group);
    expect(ed.shown.values.mediumName).toBe(name);
    expect(ed.shown.detailsOpen).toBe(false);
  });

  it('a second candidate empties only what the first filled and it lacks; typed values stay', () => {
    const ed = new FakeEditor();
    ed.form.setValue('issuer', 'Typed issuer', false);
    ed.form.setValue('catalogNo', 'typed', false);
    fillFromLookup(ed.form, first, texts);
    const n = fillFromLookup(ed.form, { title: 'Other edition', medium: 'cd' }, texts);
    expect(n).toBe(2);
    expect(ed.shown.values).toEqual({ title: 'Other edition', medium: 'cd', issuer: 'Typed issuer' });
    expect(ed.shown.performers).toEqual({ list: [], filled: false });
    expect(ed.shown.works).toEqual({ list: [], filled: false });
  });

  it('keeps performers and works the person typed when the release has none', () => {
    const ed = new FakeEditor();
    ed.shown.performers = { list: [{ name: 'Me', role: 'Pianist' }], filled: false };
    ed.shown.works = { list: [{ title: 'Mine', composer: '', tracks: [] }], filled: false };
    expect(fillFromLookup(ed.form, { title: 'X' }, texts)).toBe(1);
    expect(ed.shown.performers.list).toEqual([{ name: 'Me', role: 'Pianist' }]);
    expect(ed.shown.works.list[0].title).toBe('Mine');
  });
});

const box: LookupResult = {
  title: 'The Symphonies',
  composer: 'Ludwig van Beethoven',
  performers: [{ name: 'Anna Berg', role: 'Conductor' }],
  label: 'Decca',
  medium: 'cd',
  mediumName: '',
  lookupDisc: 1,
  lookupDiscs: [1, 2, 3].map((d) => ({
    disc: d,
    medium: d === 3 ? 'dvd' : 'cd',
    mediumName: '',
    works: [
      {
        title: 'Symphony No. ' + d,
        composer: '',
        tracks: [{ title: 'I', duration: '5:00' }],
        ...(d === 2 ? { performers: [{ name: 'Ola Sol', role: 'Singer' }], performersMode: 'additional' as const } : {}),
      },
    ],
  })),
  works: [{ title: 'Symphony No. 1', composer: '', tracks: [{ title: 'I', duration: '5:00' }] }],
};

describe('a release of several discs', () => {
  it('a per-disc result takes the disc medium and completes its works from the release', () => {
    const r = discResult(box, box.lookupDiscs![1]);
    expect(r.lookupDiscs).toBeUndefined();
    expect(r.composer).toBe('Ludwig van Beethoven');
    expect(r.performers).toEqual([{ name: 'Anna Berg', role: 'Conductor' }, { name: 'Ola Sol', role: 'Singer' }]);
    expect(r.works![0].performers).toBeUndefined();
    expect(discResult(box, box.lookupDiscs![2]).medium).toBe('dvd');
  });

  it('per-disc results leave the release as it was, however often they are made and changed', () => {
    const before = structuredClone(box);
    for (const d of [...box.lookupDiscs!, null]) {
      const r = discResult(box, d);
      for (const w of r.works ?? []) {
        w.title += '!';
        for (const t of w.tracks) t.title += '!';
        for (const p of w.performers ?? []) p.name += '!';
      }
      for (const p of r.performers ?? []) p.role += '!';
    }
    expect(box).toEqual(before);
    expect(discResult(box, box.lookupDiscs![1])).toEqual(discResult(structuredClone(box), structuredClone(box.lookupDiscs![1])));
  });

  it('creates one filled entry per disc in a new set, keeping the favorites ticked', () => {
    const ed = new FakeEditor();
    ed.shown.favorites = ['a1'];
    const r = row();
    const n = applyRelease(ed, box, r, texts);
    expect(ed.setMode).toBe(true);
    expect(ed.lookupSetOn).toBe(true);
    expect(ed.total).toBe(3);
    expect(ed.list.map((e) => [e.id, e.number, e.include, e.lookupDisc])).toEqual([
      ['d1', 1, true, 1],
      ['d2', 2, true, 2],
      ['d3', 3, true, 3],
    ]);
    expect(ed.active).toBe('d1');
    expect(r).toEqual({ selected: 1, multiple: true, ticked: [1, 2, 3] });
    expect(ed.formOf('d2').works.list[0].title).toBe('Symphony No. 2');
    expect(ed.formOf('d2').performers.list.map((p) => p.name)).toEqual(['Anna Berg', 'Ola Sol']);
    expect(ed.formOf('d3').values.medium).toBe('dvd');
    expect(ed.formOf('d3').favorites).toEqual(['a1']);
    expect(ed.formOf('d1').values.title).toBe('The Symphonies');
    expect(n).toBeGreaterThan(0);
  });

  it('takes the stored members of a stored set for their disc numbers', () => {
    const ed = new FakeEditor();
    ed.setMode = true;
    ed.setStored = true;
    ed.stored[2] = { ...new FakeEditor().shown, values: { title: 'Stored', medium: 'cd', notes: 'mine' } };
    applyRelease(ed, box, row(), texts);
    const two = ed.list.find((e) => e.number === 2)!;
    expect(two).toMatchObject({ id: 'stored2', existing: true, include: true, lookupDisc: 2 });
    expect(ed.formOf('stored2').values.notes).toBe('mine');
    expect(ed.log).not.toContain('new set');
  });

  it('unticking discs and "Import multiple items" includes exactly the chosen entries', () => {
    const ed = new FakeEditor();
    const r = row();
    applyRelease(ed, box, r, texts);
    r.ticked = [2, 3];
    syncDiscChoices(ed, box, r, texts);
    expect(ed.list.map((e) => e.include)).toEqual([false, true, true]);
    expect(ed.active).toBe('d2');
    r.multiple = false;
    r.selected = 3;
    syncDiscChoices(ed, box, r, texts);
    expect(ed.list.map((e) => e.include)).toEqual([false, false, true]);
    expect(ed.active).toBe('d3');
    chooseDisc(ed, box, r, 1, texts);
    expect(ed.list.map((e) => e.include)).toEqual([true, false, false]);
    expect(ed.active).toBe('d1');
  });

  it('nothing changes while the editor is busy', () => {
    const ed = new FakeEditor();
    const r = row();
    applyRelease(ed, box, r, texts);
    ed.isBusy = true;
    r.ticked = [];
    syncDiscChoices(ed, box, r, texts);
    expect(ed.list.every((e) => e.include)).toBe(true);
  });

  it('a single-disc release after a box sets the other drafts aside and goes back to standalone', () => {
    const ed = new FakeEditor();
    const r = row();
    applyRelease(ed, box, r, texts);
    const n = applyRelease(ed, first, r, texts);
    expect(n).toBe(13);
    expect(ed.setMode).toBe(false);
    expect(ed.lookupSetOn).toBe(false);
    expect(ed.list.map((e) => [e.id, e.include, e.lookupDisc])).toEqual([
      ['d1', true, 0],
      ['d2', false, 2],
      ['d3', false, 3],
    ]);
    expect(ed.shown.values.title).toBe('Symphony No. 5');
    expect(r.multiple).toBe(false);
  });

  it('a release set applied to a stored set keeps the set', () => {
    const ed = new FakeEditor();
    ed.setMode = true;
    ed.setStored = true;
    ed.lookupSetOn = true;
    applyRelease(ed, first, row(), texts);
    expect(ed.setMode).toBe(true);
  });
});
