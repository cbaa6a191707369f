import { afterEach, describe, expect, it } from 'vitest';
import { emptyMeta, type CdRecord, type CollectionDoc, type Meta } from '../../src/core/doc';
import { createDesktopBackend } from '../../src/data/desktop';
import { state } from '../../src/data/state';
import { setCurrentLang } from '../../src/i18n/texts';
import { checkRelease } from '../../src/settings/about';
import {
  CSV_HEADER_KEYS,
  backupLabel,
  cardWidthOf,
  csvCell,
  csvText,
  exportJsonText,
  newerVersion,
  readImportText,
  readReleaseCheck,
  settingsCardWidth,
  versionLine,
} from '../../src/settings/rules';

afterEach(() => setCurrentLang('en'));

// Splits CSV text into rows of cells (quoted cells, doubled quotes, CR LF between rows).
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  while (i < text.length) {
    expect(text[i]).toBe('"');
    let cell = '';
    i++;
    for (;;) {
      const q = text.indexOf('"', i);
      cell += text.slice(i, q);
      i = q + 1;
      if (text[i] === '"') {
        cell += '"';
        i++;
      } else break;
    }
    row.push(cell);
    if (text[i] === ',') i++;
    else {
      rows.push(row);
      row = [];
      if (i < text.length) {
        expect(text.slice(i, i + 2)).toBe('\r\n');
        i += 2;
      }
    }
  }
  return rows;
}

describe('csvCell', () => {
  it.each([
    ['plain text', 'Bach', '"Bach"'],
    ['a negative number as text', '-5', `"'-5"`],
    ['a negative number', -5, `"'-5"`],
    ['a formula', '=SUM(A1:A9)', `"'=SUM(A1:A9)"`],
    ['a plus', '+x', `"'+x"`],
    ['an at sign', '@x', `"'@x"`],
    ['a leading tab', '\tx', `"'\tx"`],
    ['a leading carriage return', '\rx', `"'\rx"`],
    ['a quote inside', 'Piano "Moonlight"', '"Piano ""Moonlight"""'],
    ['a formula with a quote', '=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['a newline inside', 'line 1\nline 2', '"line 1\nline 2"'],
    ['an equals sign later on', 'a=b', '"a=b"'],
    ['a number', 1987, '"1987"'],
    ['nothing', undefined, '""'],
    ['null', null, '""'],
    ['the empty text', '', '""'],
  ])('%s', (_name, value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });
});

const meta = (albums: Meta['albums'] = []): Meta => ({ ...emptyMeta(), albums });

const items: CdRecord[] = [
  {
    id: 'd1',
    title: '=cmd|"/c calc"!A1',
    works: [
      { title: 'Symphony No. 5', composer: 'Beethoven', tracks: [] },
      { title: '', composer: 'Schubert', tracks: [] },
      { title: 'Unfinished', composer: 'Schubert', tracks: [] },
    ],
    performers: [
      { role: 'Conductor', name: 'Carlos Kleiber' },
      { role: 'Tonmeister', name: 'H. Hirsch' },
    ],
    label: 'DG',
    recordingYear: '1974',
    year: '1975',
    medium: 'vinyl',
    recordSpeed: '33',
    type: 'Symphony',
    notes: 'first line\nsecond "line"',
  },
  { id: 'd2', title: 'Odd', medium: 'other', mediumName: 'Wax cylinder', type: 'Lieder cycle', releaseYear: '2001', year: '1999', composer: '@Own' },
  { id: 'd3', title: 'Plain' },
];

describe('csvText', () => {
  it('writes a byte-order mark, the header and one row per item in the given order', () => {
    const text = csvText(items, meta([{ id: 'a1', name: 'Best', cdIds: ['d1', 'd3'] }, { id: 'a2', name: '+Late', cdIds: ['d1'] }]));
    expect(text.startsWith('\uFEFF"Title","Composer","Works on this item","Performers","Label","Issuing corporation","Recording year","Release year","Medium","Medium name","Record size","Speed (RPM)"')).toBe(true);
    const rows = parseCsv(text.slice(1));
    expect(rows).toHaveLength(4);
    expect(rows.every((r) => r.length === CSV_HEADER_KEYS.length)).toBe(true);
    const col = (name: string) => rows[0].indexOf(name);
    const [, first, second, third] = rows;
    expect(first[col('Title')]).toBe(`'=cmd|"/c calc"!A1`);
    expect(first[col('Composer')]).toBe('Beethoven / Schubert');
    expect(first[col('Works on this item')]).toBe('Symphony No. 5; Unfinished');
    expect(first[col('Performers')]).toBe('Conductor: Carlos Kleiber; Tonmeister: H. Hirsch');
    expect(first[col('Release year')]).toBe('1975');
    expect(first[col('Medium')]).toBe('Vinyl');
    expect(first[col('Speed (RPM)')]).toBe('33');
    expect(first[col('Type of work')]).toBe('Symphony');
    expect(first[col('Notes')]).toBe('first line\nsecond "line"');
    expect(first[col('Favorites')]).toBe(`Best; +Late`);
    expect(second[col('Composer')]).toBe(`'@Own`);
    expect(second[col('Release year')]).toBe('2001');
    expect(second[col('Medium')]).toBe('Wax cylinder');
    expect(second[col('Type of work')]).toBe('Lieder cycle');
    expect(third[col('Title')]).toBe('Plain');
    expect(third[col('Medium')]).toBe('CD');
    expect(third[col('Type of work')]).toBe('');
    expect(third[col('Favorites')]).toBe('Best');
  });

  it('a favorite name beginning with a formula sign is defused in its cell', () => {
    const rows = parseCsv(csvText([{ id: 'x', title: 'T' }], meta([{ id: 'a', name: '-Top', cdIds: ['x'] }])).slice(1));
    expect(rows[1][rows[0].indexOf('Favorites')]).toBe(`'-Top`);
  });

  it('writes Japanese headers and Japanese role, medium and work-type names in Japanese', () => {
    setCurrentLang('ja');
    const rows = parseCsv(csvText(items.slice(0, 1), meta()).slice(1));
    expect(rows[0].slice(0, 3)).toEqual(['タイトル', '作曲家', 'このメディアの作品']);
    expect(rows[0].at(-1)).toBe('お気に入り');
    const cell = (i: number) => rows[1][i];
    expect(cell(3)).toBe('指揮者: Carlos Kleiber; Tonmeister: H. Hirsch');
    expect(cell(8)).toBe('レコード');
    expect(cell(rows[0].length - 3)).toBe('交響曲');
  });
});

describe('the JSON export', () => {
  it('holds the program name, the time, the lists and the items, and reads back as an import', () => {
    const m = { ...meta([{ id: 'a1', name: 'Best', cdIds: ['d1'] }]), playlists: [{ id: 'p1', name: 'Eve', items: [{ cdId: 'd1', file: 'd1/01.flac' }] }], order: { all: ['d3', 'd1'], music: [] } };
    const text = exportJsonText(items, { ...m, settings: { theme: 'dark' } }, new Date(Date.UTC(2026, 11, 15, 20, 0, 0)));
    expect(Object.keys(JSON.parse(text))).toEqual(['app', 'exportedAt', 'albums', 'playlists', 'order', 'cds']);
    expect(text.split('\n')[1]).toBe('  "app": "ORBO",');
    expect(JSON.parse(text).exportedAt).toBe('2026-12-15T20:00:00.000Z');
    expect(text).not.toContain('dark'); // settings stay on this computer's collection
    const back = readImportText(text)!;
    expect(back.list).toEqual(items);
    expect(back.meta).toEqual(m);
  });
});

describe('readImportText', () => {
  it.each([
    ['not JSON', '{"cds": ['],
    ['a list', '[{"title":"A"}]'],
    ['no cds', '{"items": []}'],
    ['cds not a list', '{"cds": {"title": "A"}}'],
    ['a text', '"cds"'],
  ])('refuses %s', (_name, text) => {
    expect(readImportText(text)).toBeNull();
  });
});

describe('importing a file', () => {
  it('asks about every entry of its list and takes in the titled ones', async () => {
    const saved: CollectionDoc[] = [];
    const backend = createDesktopBackend(
      { load: async () => ({ cds: [{ id: 'd0', title: 'Mine', addedAt: 1 }] }), save: async (doc) => void saved.push(JSON.parse(JSON.stringify(doc))) },
      { ready: false, root: null, rootDir: async () => '', call: async () => null as never, url: () => '', save: async () => '', data: async () => '' },
      () => 5000,
    );
    state.backend = backend;
    await backend.start();
    const file = readImportText(JSON.stringify({ app: 'ORBO', albums: [{ id: 'a1', name: 'Fav', cdIds: ['d7'] }], cds: [{ id: 'd7', title: 'A' }, { title: '' }, { title: 'B' }] }))!;
    expect(file.count).toBe(3);
    expect(await backend.importDoc!(file.list, file.meta, false)).toBe(2);
    expect(state.cds.map((c) => c.title).sort()).toEqual(['A', 'B', 'Mine']);
    expect(state.meta.albums).toEqual([{ id: 'a1', name: 'Fav', cdIds: ['d7'] }]);
    // Replacing marks the items that are not in the file as removed, so sync removes them too.
    expect(await backend.importDoc!(file.list, file.meta, true)).toBe(2);
    expect(state.cds.map((c) => c.title).sort()).toEqual(['A', 'B']);
    expect(saved.at(-1)!.sync).toMatchObject({ deleted: { d0: 5000 } });
    expect(state.cds.every((c) => c.updatedAt === 5000)).toBe(true);
  });
});

describe('versions', () => {
  it.each([
    ['0.3.1', '0.3.0', true],
    ['0.3.0', '0.3.0', false],
    ['0.10.0', '0.9.9', true],
    ['0.9.9', '0.10.0', false],
    ['1.0', '1.0.0', false],
    ['1.0.1', '1.0', true],
    ['0.3.0-beta', '0.3.0', false],
    ['0.3.1-beta', '0.3.0', true],
    ['1.2.3.9', '1.2.3', false],
    ['nightly', '0.3.0', false],
    ['0.0.1', null, true],
    ['', null, false],
  ])('%s newer than %s: %s', (a, b, newer) => {
    expect(newerVersion(a, b)).toBe(newer);
  });

  it.each([
    ['the same tag', 200, { tag_name: 'v0.3.0' }, { kind: 'latest' }],
    ['a newer tag', 200, { tag_name: 'v0.3.1' }, { kind: 'available', version: '0.3.1' }],
    ['a capital V', 200, { tag_name: 'V1.0' }, { kind: 'available', version: '1.0' }],
    ['an older tag', 200, { tag_name: '0.2.9' }, { kind: 'latest' }],
    ['an empty tag', 200, { tag_name: '' }, { kind: 'latest' }],
    ['no tag', 200, { name: 'x' }, { kind: 'latest' }],
    ['a tag of garbage', 200, { tag_name: 'release-candidate' }, { kind: 'latest' }],
    ['nothing published', 404, null, { kind: 'none' }],
    ['a server error', 500, { tag_name: 'v9' }, { kind: 'fail' }],
    ['a rate limit', 403, null, { kind: 'fail' }],
    ['an answer that is not an object', 200, ['v9'], { kind: 'fail' }],
  ])('%s', (_name, status, body, outcome) => {
    expect(readReleaseCheck(status, body, '0.3.0')).toEqual(outcome);
  });

  it('asks with the GitHub media type; a network failure or an unreadable answer is a failure', async () => {
    const seen: Array<[string, RequestInit | undefined]> = [];
    const answer = (r: Response | Error) =>
      (async (url: string, init?: RequestInit) => {
        seen.push([url, init]);
        if (r instanceof Error) throw r;
        return r;
      }) as unknown as typeof fetch;
    expect(await checkRelease('http://x/latest', '0.3.0', answer(new Response('{"tag_name":"v0.4.0"}', { status: 200 })))).toEqual({ kind: 'available', version: '0.4.0' });
    expect(new Headers(seen[0][1]!.headers).get('Accept')).toBe('application/vnd.github+json');
    expect(await checkRelease('http://x/latest', '0.3.0', answer(new TypeError('offline')))).toEqual({ kind: 'fail' });
    expect(await checkRelease('http://x/latest', '0.3.0', answer(new Response('<html>', { status: 200 })))).toEqual({ kind: 'fail' });
    expect(await checkRelease('http://x/latest', '0.3.0', answer(new Response('', { status: 404 })))).toEqual({ kind: 'none' });
    expect(await checkRelease('', '0.3.0', answer(new Response('{}')))).toEqual({ kind: 'fail' });
  });
});

describe('About and backups', () => {
  it('reads the version line with the build record, or as the web version', () => {
    expect(versionLine('0.3.0', { run: 46, commit: 'df70654', date: '2026-11-04' })).toBe('Version 0.3.0 · build 46, 2026-11-04');
    expect(versionLine('0.3.0', undefined)).toBe('Version 0.3.0');
    expect(versionLine(null, { run: 46, date: '2026-11-04' })).toBe('Web version');
    setCurrentLang('ja');
    expect(versionLine('0.3.0', { run: 46, date: '2026-11-04' })).toBe('バージョン 0.3.0 · ビルド 46、2026-11-04');
  });

  it.each([
    [{ name: 'collection.backup.json', date: '2026-12-15', kind: 'previous', cds: 1 }, 'Before the last change (2026-12-15) · 1 item'],
    [{ name: 'collection.backup.json', date: '2026-12-15', kind: 'previous', cds: 0 }, 'Before the last change (2026-12-15) · 0 items'],
    [{ name: 'collection-2026-12-14.json', date: '2026-12-14', kind: 'daily', cds: 12 }, '2026-12-14 · 12 items'],
  ])('labels a backup: %j', (entry, label) => {
    expect(backupLabel(entry)).toBe(label);
  });
});

describe('card width', () => {
  it.each([
    [{ cardWidth: 250 }, 250],
    [{ cardWidth: 321 }, 210],
    [{ cardWidth: 139 }, 210],
    [{ cardWidth: 200.5 }, 210],
    [{ size: 'compact' }, 150],
    [{ cardWidth: '250' }, 210],
    [{}, 210],
  ])('settings %j give %i', (settings, width) => {
    expect(settingsCardWidth(settings)).toBe(width);
  });

  it.each([
    ['140', 140],
    ['320', 320],
    ['321', 320],
    ['100', 140],
    ['212.6', 213],
    ['x', 210],
  ])('a slider value %s is saved as %i', (value, width) => {
    expect(cardWidthOf(value)).toBe(width);
  });
});


