import { afterEach, describe, expect, it } from 'vitest';
import type { CdRecord, Work } from '../../src/core/doc';
import {
  buildWorks, cdPerformers, cleanDuration, discComposer, fmtSeconds, hasOverrides, hubText, normalizeHub,
  normalizeWorkType, numberRows, remapAudio, showsTrackPosition, showsWorkPosition, slotNumbers, toSeconds,
  totalSeconds, vinylLayout, workMetadata, workOverrides, workTypeText, type WorkRowValues,
} from '../../src/catalogue';
import { setCurrentLang } from '../../src/i18n/texts';

afterEach(() => setCurrentLang('en'));

const item = (over: Partial<CdRecord> = {}): CdRecord => ({
  id: 'd1', title: 'Brahms', composer: 'Johannes Brahms', type: 'Symphony',
  performers: [{ role: 'Conductor', name: 'Kleiber' }, { role: 'Orchestra', name: 'Wiener Philharmoniker' }],
  ...over,
});
const work = (over: Partial<Work> = {}): Work => ({ title: 'Symphony No. 4', composer: '', tracks: [], ...over });
const soloist = { role: 'Pianist', name: 'Zimerman' };

describe('effective values and differences of a work', () => {
  it.each([
    ['inherits everything when it has nothing of its own', work(), 'Johannes Brahms', 'Symphony', ['Kleiber', 'Wiener Philharmoniker'], {}],
    ['own composer and type win, trimmed', work({ composer: ' Schumann ', type: 'Concerto' }), 'Schumann', 'Concerto', ['Kleiber', 'Wiener Philharmoniker'], { composer: 'Schumann', type: 'Concerto' }],
    ['own composer equal to the item\'s is no difference', work({ composer: 'Johannes Brahms' }), 'Johannes Brahms', 'Symphony', ['Kleiber', 'Wiener Philharmoniker'], {}],
    ['own performers replace', work({ performers: [soloist] }), 'Johannes Brahms', 'Symphony', ['Zimerman'], { performers: [soloist] }],
    ['additional performers add, and only they are shown', work({ performers: [soloist, { role: 'Conductor', name: 'Kleiber' }], performersMode: 'additional' }), 'Johannes Brahms', 'Symphony', ['Kleiber', 'Wiener Philharmoniker', 'Zimerman'], { performers: [soloist, { role: 'Conductor', name: 'Kleiber' }] }],
    ['the item\'s performers in another order are no difference', work({ performers: [{ role: 'Orchestra', name: 'Wiener Philharmoniker ' }, { role: 'Conductor', name: 'Kleiber' }] }), 'Johannes Brahms', 'Symphony', ['Wiener Philharmoniker ', 'Kleiber'], {}],
  ])('%s', (_, w, composer, type, names, diff) => {
    const eff = workMetadata(item(), w);
    expect([eff.composer, eff.type, eff.performers.map((p) => p.name)]).toEqual([composer, type, names]);
    expect(workOverrides(item(), w)).toEqual(diff);
    expect(hasOverrides(workOverrides(item(), w))).toBe(Object.keys(diff).length > 0);
  });

  it('lists the item\'s performers, then new ones of its works, without repeating a name and role', () => {
    const cd = item({
      works: [
        work({ performers: [soloist, { role: 'Conductor', name: 'Kleiber' }] }),
        work({ performers: [{ role: 'Conductor', name: 'Zimerman' }, soloist], performersMode: 'additional' }),
        work(),
      ],
    });
    expect(cdPerformers(cd).map((p) => `${p.role}:${p.name}`)).toEqual([
      'Conductor:Kleiber', 'Orchestra:Wiener Philharmoniker', 'Pianist:Zimerman', 'Conductor:Zimerman',
    ]);
    expect(cdPerformers({ id: 'x', title: 'x', performers: 'junk' as never })).toEqual([]);
  });

  it.each([
    ['the item\'s own composer', item(), 'Johannes Brahms'],
    ['distinct work composers in order', item({ composer: ' ', works: [work({ composer: 'Bach' }), work({ composer: 'Handel' }), work({ composer: 'Bach ' }), work()] }), 'Bach / Handel'],
    ['nothing at all', item({ composer: '' }), ''],
  ])('discComposer: %s', (_, cd, expected) => expect(discComposer(cd)).toBe(expected));
});

describe('durations', () => {
  it.each([
    ['13:17', '13:17', 797],
    ['13.17', '13:17', 797],
    ["13'17", '13:17', 797],
    ['13：17', '13:17', 797],
    [' 105:00 ', '105:00', 6300],
    ['1:05:00', '1:05:00', 3900],
    ['0:00', '0:00', 0],
    ['7:5', '7:5', null],
    ['13:60', '13:60', null],
    ['1000:00', '1000:00', null],
    ['100:05:00', '100:05:00', null],
    ['1:60:00', '1:60:00', null],
    ['１３:１７', '１３:１７', null],
    ['13:17:', '13:17:', null],
    ['', '', null],
  ])('%j is stored as %j and reads %j seconds', (typed, stored, seconds) => {
    expect(cleanDuration(typed)).toBe(stored);
    expect(toSeconds(stored)).toBe(seconds);
  });

  it.each([[3723, '1:02:03'], [599, '9:59'], [0, '0:00'], [3600, '1:00:00'], [59.9, '0:59'], [NaN, '0:00']])('fmtSeconds(%j) = %j', (s, text) =>
    expect(fmtSeconds(s)).toBe(text),
  );

  it('totals tracks, and a work\'s own length only when it has no tracks; invalid lengths count nothing', () => {
    const cd = item({
      works: [
        work({ duration: '9:00', tracks: [{ title: 'I', duration: '5:00' }, { title: 'II', duration: '5:61' }, { title: 'III', duration: '' }] }),
        work({ duration: '1:00:00' }),
        work({ duration: 'soon' }),
        'junk' as never,
      ],
    });
    expect(totalSeconds(cd)).toBe(300 + 3600);
    expect(totalSeconds(item())).toBe(0);
  });
});

describe('work types and hubs in three languages', () => {
  it.each([
    ['PianoConcerto', 'Piano concerto', 'ピアノ協奏曲', '钢琴协奏曲'],
    ['', 'Not specified', '未指定', '未指定'],
    ['Sinfonietta', 'Sinfonietta', 'Sinfonietta', 'Sinfonietta'],
  ])('workTypeText(%j)', (code, en, ja, zh) => {
    for (const [lang, text] of [['en', en], ['ja', ja], ['zh', zh]] as const) {
      setCurrentLang(lang);
      expect(workTypeText(code)).toBe(text);
    }
  });

  it.each([
    ['symphony', 'Symphony'],
    [' Piano Concerto ', 'PianoConcerto'],
    ['ヴァイオリン協奏曲', 'ViolinConcerto'],
    ['室内乐', 'Chamber'],
    ['THEME AND VARIATIONS', 'ThemeVariations'],
    ['その他', 'Other'],
    ['Sinfonietta ', 'Sinfonietta'],
    ['', ''],
  ])('normalizeWorkType(%j) = %j', (text, code) => expect(normalizeWorkType(text)).toBe(code));

  it.each([
    ['full silver hub', 'full'],
    ['全面銀色ハブ', 'full'],
    ['半银圈', 'partial'],
    ['Clear Hub', 'clear'],
    ['透明ハブ', 'clear'],
    ['胶圈', 'clear'],
    ['其他', 'other'],
    [' mirrored ', 'mirrored'],
  ])('normalizeHub(%j) = %j', (text, code) => expect(normalizeHub(text)).toBe(code));

  it('names hub codes in the page language and shows other text as stored', () => {
    setCurrentLang('ja');
    expect([hubText('clear'), hubText('full'), hubText('mirrored')]).toEqual(['透明ハブ', '全面銀色ハブ', 'mirrored']);
  });
});

describe('vinylLayout', () => {
  const tr = (position: string) => ({ title: position, duration: '', position });
  const shape = (r: ReturnType<typeof vinylLayout>) => ({
    works: r.works.map((w) => `${w.side}:${w.title}:${w.tracks.map((t) => t.position).join(',')}`),
    sides: r.sides.map((s) => s.id),
  });

  it.each([
    ['no sides stored, A1 A2 B1: the work splits', [work({ title: 'W', tracks: [tr('A1'), tr('A2'), tr('B1')] })], undefined, ['a:W:A1,A2', 'b:W:B1'], ['a', 'b']],
    ['C1 and D1 go to sides a and b', [work({ title: 'W', tracks: [tr('C1'), tr('D1')] })], undefined, ['a:W:C1', 'b:W:D1'], ['a', 'b']],
    ['one side used: the other is added', [work({ title: 'W', tracks: [tr('B1'), tr('B2')] })], undefined, ['b:W:B1,B2'], ['a', 'b']],
    ['a work\'s own side holds all its tracks', [work({ title: 'W', side: 'b', tracks: [tr('A1'), tr('A2')] })], undefined, ['b:W:A1,A2'], ['a', 'b']],
    ['no position: the first stored side', [work({ title: 'W', tracks: [tr(''), tr('x7')] }), work({ title: 'V' })], [{ id: 'b', name: 'Night', letter: 'B' }], ['b:W:,x7', 'b:V:'], ['b']],
    ['crossing back and forth', [work({ title: 'W', tracks: [tr('A1'), tr('b1'), tr('A2')] })], [], ['a:W:A1', 'b:W:b1', 'a:W:A2'], ['a', 'b']],
    ['nothing at all', [], undefined, [], ['a', 'b']],
  ])('%s', (_, works, sides, expectedWorks, expectedSides) => {
    const before = JSON.stringify(works);
    expect(shape(vinylLayout(works, sides))).toEqual({ works: expectedWorks, sides: expectedSides });
    expect(JSON.stringify(works)).toBe(before);
  });

  it('keeps stored side names and makes new sides with their letter', () => {
    const r = vinylLayout([work({ tracks: [tr('A1'), tr('D1')] })], [{ id: 'a', name: 'Day', letter: 'A' }]);
    expect(r.sides).toEqual([{ id: 'a', name: 'Day', letter: 'A' }, { id: 'b', name: '', letter: 'B' }]);
  });
});

describe('editor rows as data', () => {
  const row = (over: Partial<WorkRowValues> = {}): WorkRowValues => ({
    title: '', composer: '', type: '', duration: '', position: '', performers: [], additional: false, side: 'a', tracks: [], ...over,
  });

  it('builds records: trimmed, normalised type, empty rows and tracks dropped, side only on vinyl', () => {
    const rows = [
      row({ title: ' Sonata ', type: 'piano concerto', tracks: [{ title: 'I', duration: "13'17", position: '' }, { title: '', duration: '', position: '' }, { title: '', duration: '', position: 'A2' }] }),
      row(),
      row({ duration: '5.00', position: 'B1', performers: [soloist], additional: true, tracks: [] }),
      row({ composer: 'Bach', duration: '9:99', tracks: [{ title: 'x', duration: '', position: '' }] }),
    ];
    expect(buildWorks(rows, 'vinyl')).toEqual({
      works: [
        { title: 'Sonata', composer: '', type: 'PianoConcerto', side: 'a', tracks: [{ title: 'I', duration: '13:17' }, { title: '', duration: '', position: 'A2' }] },
        { title: '', composer: '', tracks: [], performers: [soloist], performersMode: 'additional', duration: '5:00', position: 'B1', side: 'a' },
        { title: '', composer: 'Bach', tracks: [{ title: 'x', duration: '' }], side: 'a' },
      ],
      faults: [],
    });
    expect(buildWorks([row({ title: 'x', additional: true })], 'cd').works).toEqual([{ title: 'x', composer: '', tracks: [] }]);
  });

  it('lists every faulty length in row order', () => {
    const rows = [
      row({ title: 'a', duration: 'soon' }),
      row({ tracks: [{ title: 'i', duration: '7:5', position: '' }, { title: 'ii', duration: '1:00', position: '' }, { title: 'iii', duration: '13:60', position: '' }] }),
    ];
    expect(buildWorks(rows, 'cd').faults).toEqual([{ work: 0, track: null }, { work: 1, track: 0 }, { work: 1, track: 2 }]);
  });

  it('numbers tracks across the item, per side on vinyl; a filled work without tracks takes one number', () => {
    const rows = [
      { side: 'a', tracks: 2, filled: true },
      { side: 'a', tracks: 0, filled: true },
      { side: 'a', tracks: 0, filled: false },
      { side: 'b', tracks: 2, filled: true },
    ];
    expect(numberRows(rows, false)).toEqual([{ work: null, tracks: [1, 2] }, { work: 3, tracks: [] }, { work: null, tracks: [] }, { work: null, tracks: [4, 5] }]);
    expect(numberRows(rows, true).map((r) => r.tracks)).toEqual([[1, 2], [], [], [1, 2]]);
  });

  it.each([
    ['vinyl', 'A1', false, 0, false],
    ['cd', '', false, 0, false],
    ['cd', '3', true, 1, false],
    ['sacd', '', false, 0, false],
    ['', 'x', true, 0, false],
    ['cassette', '', true, 0, true],
    ['dvd', '', true, 2, false],
  ])('on %j, position %j: track shows position %j; work with %j tracks shows position %j', (medium, pos, track, rows, workPos) => {
    expect(showsTrackPosition(medium, pos)).toBe(track);
    expect(showsWorkPosition(medium, rows)).toBe(workPos);
  });

  it('keeps audio on its slot when a side goes, and unassigns what went with it', () => {
    const before = slotNumbers([{ key: 'a1', filled: true }, { key: 'a2', filled: false }, { key: 'b1', filled: true }, { key: 'b2', filled: true }]);
    const after = slotNumbers([{ key: 'b1', filled: true }, { key: 'b2', filled: true }]);
    const audio = [1, 2, 3, 0, 9].map((track) => ({ file: `f${track}`, name: 'n', size: 1, track }));
    expect(remapAudio(audio, before, after).map((a) => a.track)).toEqual([0, 1, 2, 0, 9]);
  });
});
