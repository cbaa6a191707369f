// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { Pacer } from '../../src/lookup/cover';
import type { LookupResult } from '../../src/lookup/discogs';
import type { Candidate, LookupSource } from '../../src/lookup/sources';
import { discToc } from '../../src/drive/discid';
import { createFindSection } from '../../src/drive/find';
import { discIdUrl, findDisc, releaseLines, releaseResult, type MbRelease } from '../../src/drive/online';
import { discKind, parseLayout, type DiscLayout } from '../../src/drive/rules';
import { setCurrentLang } from '../../src/i18n/texts';

const layout = (sectors: number[], first = 1): DiscLayout => {
  let at = 0;
  return {
    driveId: 'img0',
    fingerprint: 'f'.repeat(40),
    tracks: sectors.map((s, i) => {
      const t = { number: first + i, startSector: at, sectors: s, duration: Math.floor((s + 37) / 4500) + ':' + String(Math.floor((s + 37) / 75) % 60).padStart(2, '0') };
      at += s;
      return t;
    }),
  };
};

const track = (title: string, length?: number) => ({ title, length, recording: { title } });
const medium = (position: number, discs: string[], tracks: unknown[], format = 'CD') => ({ position, format, 'track-count': tracks.length, discs: discs.map((id) => ({ id })), tracks });

const SONATA_1 = medium(1, ['other-disc'], [track('Sonata No. 1: I. Allegro', 301_000), track('Sonata No. 1: II. Adagio', 245_400)]);
const SONATA_2 = medium(2, ['THIS-DISC'], [track('Sonata No. 2: I. Allegro', 400_000), track('Sonata No. 2: II. Largo', 500_600), track('Rondo in C', 120_000)]);
const SONATAS: MbRelease = {
  id: 'r1',
  title: 'Piano Sonatas No. 1 & 2',
  date: '1991-05-01',
  country: 'GB',
  barcode: '5012345000114',
  'artist-credit': [
    { name: 'Ludwig van Beethoven', joinphrase: '; ', artist: { name: 'Ludwig van Beethoven' } },
    { name: 'Anna Berg', joinphrase: '', artist: { name: 'Anna Berg' } },
  ],
  'label-info': [{ 'catalog-number': 'ORB 1001', label: { name: 'Orbis Classics' } }],
  media: [SONATA_1, SONATA_2],
};

describe('a MusicBrainz release as the editor’s details', () => {
  it.each([
    {
      name: 'the medium carrying the disc id, its works grouped by "Work: movement"',
      release: SONATAS,
      disc: layout([30000, 37545, 9000]),
      want: {
        title: 'Piano Sonatas No. 1 & 2',
        composer: 'Ludwig van Beethoven',
        performers: [{ name: 'Anna Berg', role: 'Other' }],
        label: 'Orbis Classics',
        catalogNo: 'ORB 1001',
        barcode: '5012345000114',
        releaseYear: '1991',
        works: [
          { title: 'Sonata No. 2', composer: '', tracks: [{ title: 'I. Allegro', duration: '6:40' }, { title: 'II. Largo', duration: '8:21' }] },
          { title: '', composer: '', tracks: [{ title: 'Rondo in C', duration: '2:00' }] },
        ],
      },
    },
    {
      name: 'a close table of contents: the medium with as many tracks as the disc',
      release: { ...SONATAS, media: [SONATA_1, { ...SONATA_2, discs: [] }] },
      disc: layout([100, 100]),
      want: { works: [{ title: 'Sonata No. 1', composer: '', tracks: [{ title: 'I. Allegro', duration: '5:01' }, { title: 'II. Adagio', duration: '4:05' }] }] },
    },
    {
      name: 'missing fields: nothing invented, lengths from the disc',
      release: { title: 'Untitled', media: [{ discs: [{ id: 'THIS-DISC' }], tracks: [{ title: 'One' }, { recording: { title: 'Two' } }] }], 'label-info': [{ 'catalog-number': '[none]', label: { name: '[no label]' } }], barcode: '', date: '' },
      disc: layout([4538, 13316]),
      want: { title: 'Untitled', works: [{ title: '', composer: '', tracks: [{ title: 'One', duration: '1:01' }, { title: 'Two', duration: '2:58' }] }] },
      absent: ['composer', 'performers', 'label', 'catalogNo', 'barcode', 'releaseYear'],
    },
    {
      name: 'non-Latin text as it stands; performers by their kind',
      release: {
        title: 'ベートーヴェン：交響曲第5番',
        'artist-credit': [{ name: 'ベルリン・フィルハーモニー管弦楽団 (Berliner Philharmoniker)', joinphrase: ', ' }, { name: '小澤征爾', joinphrase: '' }],
        media: [{ discs: [{ id: 'THIS-DISC' }], tracks: [track('交響曲第5番: 第1楽章', 450_000), track('交響曲第5番: 第2楽章', 600_000)] }],
      },
      disc: layout([33750, 45000]),
      want: {
        title: 'ベートーヴェン：交響曲第5番',
        performers: [{ name: 'ベルリン・フィルハーモニー管弦楽団 (Berliner Philharmoniker)', role: 'Orchestra' }, { name: '小澤征爾', role: 'Conductor' }],
        works: [{ title: '交響曲第5番', composer: '', tracks: [{ title: '第1楽章', duration: '7:30' }, { title: '第2楽章', duration: '10:00' }] }],
      },
      absent: ['composer'],
    },
    {
      name: 'the data track of a mixed-mode disc is not one of its audio tracks',
      release: { title: 'Game Music', media: [{ discs: [{ id: 'THIS-DISC' }], tracks: [{ title: '[data track]', length: 1_000_000 }, track('Opening'), track('Battle', 61_000)] }] },
      disc: layout([2250, 9000], 2),
      want: { works: [{ title: '', composer: '', tracks: [{ title: 'Opening', duration: '0:30' }, { title: 'Battle', duration: '1:01' }] }] },
    },
  ])('$name', ({ release, disc, want, absent }) => {
    const got = releaseResult(release, 'THIS-DISC', disc);
    expect(got).toMatchObject(want);
    for (const k of absent ?? []) expect(got).not.toHaveProperty(k);
  });

  it('sums a candidate up in two lines', () => {
    expect(releaseLines(SONATAS)).toEqual({ title: 'Piano Sonatas No. 1 & 2', line: 'Ludwig van Beethoven; Anna Berg · GB · 1991-05-01 · Orbis Classics ORB 1001 · 2×CD · 5012345000114' });
  });
});

describe('asking MusicBrainz for a disc', () => {
  const toc = { first: 1, starts: [0, 20000], leadOut: 40000 };
  const pacer = () => new Pacer(() => 0, async () => {}, 1100);

  it('asks for the disc id with its table of contents, JSON, without stubs', () => {
    expect(discIdUrl('https://mb.example/', 'ab.C_-', toc)).toBe(
      'https://mb.example/ws/2/discid/ab.C_-?toc=1+2+40150+150+20150&cdstubs=no&inc=artists+labels+recordings&fmt=json',
    );
  });

  it.each([
    ['the disc itself', async () => ({ status: 200, body: { id: 'X', releases: [{ id: 'a' }, { id: 'b' }] } }), { releases: 2, exact: true }],
    ['a close table of contents', async () => ({ status: 200, body: { 'release-count': 1, releases: [{ id: 'a' }] } }), { releases: 1, exact: false }],
    ['an unknown disc', async () => ({ status: 404, body: { error: 'Not Found' } }), { releases: 0, exact: false }],
    ['a busy service', async () => ({ status: 503, body: null }), 'busy'],
    ['too many requests', async () => ({ status: 429, body: null }), 'busy'],
    ['a server fault', async () => ({ status: 500, body: null }), 'http'],
    ['an answer without releases', async () => ({ status: 200, body: { error: 'x' } }), 'http'],
    ['no answer at all', async () => Promise.reject(new TypeError('Failed to fetch')), 'offline'],
  ])('%s', async (_, get, want) => {
    const p = pacer();
    const run = findDisc({ base: 'http://mb', pacer: p, get: get as never }, 'X', toc);
    if (typeof want === 'string') await expect(run).rejects.toMatchObject({ code: want });
    else {
      const got = await run;
      expect({ releases: got.releases.length, exact: got.exact }).toEqual(want);
    }
  });

  it('waits its turn with the cover search', async () => {
    let now = 1000;
    const slept: number[] = [];
    const shared = new Pacer(() => now, async (ms) => void (slept.push(ms), (now += ms)), 1100);
    await shared.wait(); // a cover search just asked
    now += 300;
    await findDisc({ base: 'http://mb', pacer: shared, get: async () => ({ status: 404, body: null }) }, 'X', toc);
    expect(slept).toEqual([800]);
  });
});

describe('discs with data tracks', () => {
  it('counts a leading data track in the disc id and leaves a trailing one out', () => {
    // Enhanced CD: the audio session ends 11,400 frames before the data track at 60000.
    const enhanced = parseLayout({ fingerprint: 'f', tracks: [{ number: 1, startSector: 0, sectors: 20000 }, { number: 2, startSector: 20000, sectors: 60000 - 11400 - 20000 }], dataTracks: [{ number: 3, startSector: 60000 }] })!;
    expect(discToc(enhanced)).toEqual({ first: 1, starts: [0, 20000], leadOut: 48600 });
    expect(discKind(enhanced)).toEqual({ key: 'driveEnhanced', values: { first: 1, last: 2, data: '3' } });
    const mixed = parseLayout({ fingerprint: 'f', tracks: [{ number: 2, startSector: 9000, sectors: 1000 }, { number: 3, startSector: 10000, sectors: 500 }], dataTracks: [{ number: 1, startSector: 0 }] })!;
    expect(discToc(mixed)).toEqual({ first: 1, starts: [0, 9000, 10000], leadOut: 10500 });
    expect(discKind(mixed)).toEqual({ key: 'driveMixed', values: { first: 2, last: 3, data: '1' } });
    expect(discKind(layout([10]))).toBeNull();
  });
});

// ---------------------------------------------------------------------------
// The section in the panel, against a scripted service and editor

function fakeEditor() {
  const values: Record<string, string> = { medium: 'cd' };
  const filled = new Set<string>();
  let works: unknown = null;
  const entries = [{ id: 'e1', number: 1, existing: false, include: true }];
  let busy = false;
  let userCover = false;
  const placed: string[] = [];
  const editor = {
    form: {
      value: (f: string) => values[f] ?? '',
      filled: (f: string) => filled.has(f),
      setValue: (f: string, v: string, on: boolean) => {
        values[f] = v;
        if (on) filled.add(f);
        else filled.delete(f);
      },
      mediumChanged: () => {},
      setPerformers: (list: unknown) => void (values.performers = JSON.stringify(list)),
      performersAllFilled: () => false,
      setWorks: (w: unknown) => void (works = w),
      worksAllFilled: () => false,
      openDetails: () => {},
    },
    busy: () => busy,
    entries: () => entries,
    activeId: () => 'e1',
    activate: () => {},
    capture: () => {},
    redrawTabs: () => {},
    lookupSet: () => false,
    setLookupSet: () => {},
    inSetMode: () => false,
    storedSet: () => false,
    toStandalone: () => {},
    toNewSet: () => {},
    setTotal: () => 1,
    setSetTotal: () => {},
    setActiveNumber: () => {},
    entryFromStored: () => null,
    newEntry: () => entries[0],
    favorites: () => [],
    setFavorites: () => {},
    cover: {
      userCover: () => userCover,
      fromLookup: () => false,
      remove: () => {},
      emptyUntouched: () => !placed.length && !userCover,
      place: (d: string) => void placed.push(d),
      snapshotEmpty: () => true,
      writeSnapshot: () => {},
    },
  };
  return { editor, placed, setUserCover: (on: boolean) => void (userCover = on), values, filled, works: () => works as Array<{ tracks: Array<{ title: string; duration: string }> }>, setBusy: (b: boolean) => void (busy = b) };
}

describe('"Find this disc online"', () => {
  const DISC = layout([30000, 37545, 9000]);
  let answer: () => Promise<{ status: number; body: unknown }>;
  let discogs: { search: Candidate[] | Error; result: LookupResult; asked: string[] };

  const setup = (covers = false) => {
    const ed = fakeEditor();
    const MBID = '00000001-5000-4000-8000-000000000001';
    const cover = () => ({
      getJson: async (url: string) =>
        url.includes('/ws/2/release/') ? { releases: url.includes('4988000000011') ? [{ id: MBID, 'release-group': { id: '' } }] : [] } : { images: [{ front: true, image: 'http://caa/front.jpg' }] },
      getPicture: async () => new Blob(['jpeg']),
      toCover: async () => 'data:image/jpeg;base64,AAAA',
      musicBrainz: 'http://mb',
      coverArtArchive: 'http://caa',
      pacer: new Pacer(() => 0, async () => {}, 0),
    });
    const source: LookupSource = {
      name: 'Discogs',
      search: async (q) => {
        discogs.asked.push(q);
        if (discogs.search instanceof Error) throw discogs.search;
        return discogs.search;
      },
      details: async () => discogs.result,
    };
    const filledAfter: DiscLayout[] = [];
    const section = createFindSection({
      find: () => ({ base: 'http://mb', pacer: new Pacer(() => 0, async () => {}, 0), get: () => answer() }),
      discogs: source,
      editor: () => ed.editor as never,
      texts: { media: ['cd'], mediumText: (c) => c, typeText: (c) => c },
      afterFill: (l) => void filledAfter.push(l),
      ...(covers ? { cover } : {}),
    });
    document.body.replaceChildren(section.root);
    const q = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
    const msg = () => q('drive-find-msg').textContent;
    const settle = async () => {
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    };
    return { section, ed, q, msg, settle, filledAfter };
  };

  beforeEach(() => {
    setCurrentLang('en');
    answer = async () => ({ status: 200, body: { id: 'will-not-match', releases: [SONATAS, { ...SONATAS, id: 'r2', country: 'JP', barcode: '4988000000011' }] } });
    discogs = { search: [], result: {}, asked: [] };
  });

  it('is offered once a disc is read, lists the releases and says how many', async () => {
    const { section, q, msg, settle } = setup();
    expect(q<HTMLButtonElement>('drive-find').disabled).toBe(true);
    section.setDisc(DISC);
    q('drive-find').click();
    expect(msg()).toBe('Asking MusicBrainz for this disc…');
    await settle();
    expect(msg()).toBe('MusicBrainz does not know this exact disc, but 2 releases have a very similar track layout. Check them before you use one.');
    expect([...document.querySelectorAll('#drive-found .lookup-line')].map((l) => l.textContent!.split(' · ')[1])).toEqual(['GB', 'JP']);
    expect(q<HTMLButtonElement>('drive-find').disabled).toBe(false);
  });

  it.each([
    [async () => ({ status: 404, body: null }), 'MusicBrainz does not know this disc. Fill in the details yourself or search by barcode above.'],
    [async () => ({ status: 503, body: null }), 'MusicBrainz is busy. Wait a moment and choose Find this disc online again.'],
    [async () => Promise.reject(new Error('down')), 'Could not reach MusicBrainz. Check your internet connection and try again.'],
  ])('says what went wrong in one line and stays usable (%#)', async (a, text) => {
    answer = a as never;
    const { section, q, msg, settle, ed } = setup();
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    expect(msg()).toBe(text);
    expect(q<HTMLButtonElement>('drive-find').disabled).toBe(false);
    expect(document.querySelectorAll('#drive-found li')).toHaveLength(0);
    expect(ed.values.title).toBeUndefined();
  });

  it('drops an answer for a disc that was forgotten meanwhile', async () => {
    let release!: () => void;
    answer = () => new Promise((ok) => (release = () => ok({ status: 200, body: { releases: [SONATAS] } })));
    const { section, q, msg, settle } = setup();
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    section.setDisc(null);
    release();
    await settle();
    expect(msg()).toBe('');
    expect(document.querySelectorAll('#drive-found li')).toHaveLength(0);
  });

  it('fills the editor through Discogs when the barcode finds the release there, lengths from the disc', async () => {
    discogs.search = [{ id: 1, title: 'Other', line: 'UK · 1991 · Orbis ORB 9' } as Candidate, { id: 2, title: 'This', line: 'UK · 1991 · Orbis Classics ORB 1001 · CD' } as Candidate];
    discogs.result = { title: 'From Discogs', works: [{ title: 'W', composer: '', tracks: [{ title: 'a', duration: '' }, { title: 'b', duration: '9:00' }, { title: 'c', duration: '' }] }] };
    const { section, q, msg, settle, ed, filledAfter } = setup();
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    q('drive-use-0').click();
    await settle();
    expect(discogs.asked).toEqual(['5012345000114']);
    expect(ed.values.title).toBe('From Discogs');
    expect(ed.filled.has('title')).toBe(true);
    expect(ed.works()[0].tracks.map((t) => t.duration)).toEqual(['6:40', '9:00', '2:00']);
    expect(msg()).toBe('Filled in 5 fields from Discogs. Check them before saving.');
    expect(q('drive-use-0').textContent).toBe('In use');
    expect(filledAfter).toEqual([DISC]);
  });

  it('fills the editor from the release itself when Discogs cannot help', async () => {
    discogs.search = new Error('auth');
    const { section, q, msg, settle, ed } = setup();
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    q('drive-use-1').click();
    await settle();
    expect(ed.values).toMatchObject({ title: 'Piano Sonatas No. 1 & 2', composer: 'Ludwig van Beethoven', label: 'Orbis Classics', catalogNo: 'ORB 1001', barcode: '4988000000011' });
    expect(['title', 'composer', 'label', 'catalogNo', 'barcode'].every((f) => ed.filled.has(f))).toBe(true);
    expect(msg()).toMatch(/^Filled in \d+ fields from MusicBrainz\./);
  });

  it('looks for a cover after a choice, for an empty cover only', async () => {
    discogs.search = [];
    const { section, q, msg, settle, ed } = setup(true);
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    q('drive-use-1').click();
    await settle();
    expect(ed.placed).toEqual(['data:image/jpeg;base64,AAAA']);
    expect(msg()).toMatch(/from MusicBrainz\. Check them before saving\.Added a cover from the Cover Art Archive/);
    ed.placed.length = 0;
    ed.setUserCover(true);
    q('drive-use-0').click();
    await settle();
    expect(ed.placed).toEqual([]);
    expect(msg()).toMatch(/saving\.$/);
  });

  it('leaves the editor alone while it is busy', async () => {
    const { section, q, msg, settle, ed } = setup();
    section.setDisc(DISC);
    q('drive-find').click();
    await settle();
    ed.setBusy(true);
    q('drive-use-0').click();
    await settle();
    expect(ed.values.title).toBeUndefined();
    section.setDisabled(true);
    expect(q<HTMLButtonElement>('drive-use-0').disabled && q<HTMLButtonElement>('drive-find').disabled).toBe(true);
    expect(msg()).toMatch(/very similar/);
  });
});
