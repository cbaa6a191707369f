import { describe, expect, it } from 'vitest';
import { Pacer } from '../../src/lookup/cover';
import type { LookupResult } from '../../src/lookup/discogs';
import { Lookup, type LookupView, type UseState } from '../../src/lookup/lookup';
import { LookupError, type Candidate, type LookupSource } from '../../src/lookup/sources';
import { FakeEditor } from './lookup/fake-editor';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

class View implements LookupView {
  q = '';
  text = '';
  enabled = true;
  list: Candidate[] = [];
  buttons = new Map<number, UseState>();
  row: LookupResult | null = null;
  cameraStops = 0;
  focused = 0;
  query = () => this.q;
  setQuery = (q: string) => void (this.q = q);
  focusQuery = () => void this.focused++;
  message = (t: string) => void (this.text = t);
  searchEnabled = (on: boolean) => void (this.enabled = on);
  candidates = (l: Candidate[]) => void (this.list = l);
  useButton = (i: number, s: UseState) => void this.buttons.set(i, s);
  discRow = (r: LookupResult | null) => void (this.row = r);
  stopCamera = () => void this.cameraStops++;
}

const release: LookupResult = { title: 'Symphony', label: 'Decca', medium: 'cd', barcode: '028947741123', coverUrl: 'https://i.discogs.test/a.jpg' };

function setup(opts: { search?: (q: string) => Promise<Candidate[]>; details?: () => Promise<LookupResult>; cover?: string | null } = {}) {
  const view = new View();
  const editor = new FakeEditor();
  const source: LookupSource = {
    name: 'Discogs',
    search: opts.search ?? (async () => [{ source, id: 1, title: 'One', line: '' }, { source, id: 2, title: 'Two', line: '' }]),
    details: opts.details ?? (async () => release),
  };
  const cover = opts.cover === undefined ? 'data:image/jpeg;base64,COVER' : opts.cover;
  const lookup = new Lookup(view, {
    sources: [source],
    editor: () => editor,
    texts: { media: ['cd', 'other'], mediumText: (c) => c, typeText: (c) => c },
    cover: () => ({
      fetchCover: cover ? async () => new ArrayBuffer(1) : undefined,
      getJson: async () => null,
      getPicture: async () => new Blob([]),
      toCover: async () => cover!,
      musicBrainz: 'https://mb.test',
      coverArtArchive: 'https://caa.test',
      pacer: new Pacer(() => 0, async () => {}),
    }),
  });
  return { view, editor, lookup };
}

describe('searching', () => {
  it('asks for a query first', async () => {
    const { view, lookup } = setup();
    view.q = '   ';
    await lookup.runLookup();
    expect(view.text).toBe('Type or scan a barcode, catalogue number or matrix first.');
    expect(view.focused).toBe(1);
  });

  it.each([
    [0, 'Nothing found for “SK 1”. Check the number, try another code from the disc, or fill in the details yourself.'],
    [1, '1 match. Choose it if it is your edition.'],
    [3, '3 matches. Choose your edition.'],
  ])('%i candidates', async (count, text) => {
    const { view, lookup } = setup({ search: async () => Array.from({ length: count }, (_, i) => ({ id: i } as Candidate)) });
    view.q = ' SK 1 ';
    await lookup.runLookup();
    expect(view.text).toBe(text);
    expect(view.list).toHaveLength(count);
    expect(view.enabled).toBe(true);
  });

  it.each([
    ['busy', 'Discogs is busy. Wait a minute and try again.'],
    ['auth', 'Discogs answers searches only with a personal access token. Create one in your Discogs account (Settings, Developers) and enter it under “Discogs token” below.'],
    ['http', 'Could not reach Discogs. Check your internet connection and try again.'],
    ['offline', 'Could not reach Discogs. Check your internet connection and try again.'],
  ] as const)('a %s failure shows its message', async (code, text) => {
    const { view, lookup } = setup({ search: () => Promise.reject(new LookupError(code)) });
    view.q = 'x';
    await lookup.runLookup();
    expect(view.text).toBe(text);
    expect(view.enabled).toBe(true);
  });

  it('drops the answer of a search overtaken by another', async () => {
    const waits = [deferred<Candidate[]>(), deferred<Candidate[]>()];
    let call = 0;
    const { view, lookup } = setup({ search: () => waits[call++].promise });
    view.q = 'first';
    const one = lookup.runLookup();
    expect(view.enabled).toBe(false);
    view.q = 'second';
    const two = lookup.runLookup();
    waits[1].resolve([{ id: 2 } as Candidate]);
    await two;
    waits[0].resolve([{ id: 1 } as Candidate, { id: 3 } as Candidate]);
    await one;
    expect(view.list.map((c) => c.id)).toEqual([2]);
    expect(view.text).toBe('1 match. Choose it if it is your edition.');
  });

  it('a barcode from a scanner goes into the box and is searched', async () => {
    const seen: string[] = [];
    const { view, lookup } = setup({ search: async (q) => (seen.push(q), []) });
    await lookup.foundBarcode('4006381333931');
    expect(view.q).toBe('4006381333931');
    expect(seen).toEqual(['4006381333931']);
  });
});

describe('choosing a candidate', () => {
  it('fills the editor, marks the chosen button and adds the Discogs cover', async () => {
    const { view, editor, lookup } = setup();
    view.q = '028947741123';
    await lookup.runLookup();
    await lookup.useLookup(1);
    expect(editor.shown.values.title).toBe('Symphony');
    expect(view.buttons.get(0)).toBe('use');
    expect(view.buttons.get(1)).toBe('inUse');
    expect(editor.shown.cover).toEqual({ data: 'data:image/jpeg;base64,COVER', file: null, touched: true, filled: true });
    expect(view.text).toBe("Filled in 4 fields from Discogs. Check them before saving. Added this release's cover from Discogs.");
  });

  it('keeps a cover the person chose, and replaces one of an earlier lookup', async () => {
    const { view, editor, lookup } = setup();
    view.q = 'x';
    await lookup.runLookup();
    editor.shown.cover = { data: 'mine', file: null, touched: true, filled: false };
    await lookup.useLookup(0);
    expect(editor.shown.cover.data).toBe('mine');
    expect(view.text).toBe('Filled in 4 fields from Discogs. Check them before saving.');
    editor.shown.cover = { data: 'earlier lookup', file: null, touched: true, filled: true };
    await lookup.useLookup(1);
    expect(editor.shown.cover.data).toBe('data:image/jpeg;base64,COVER');
    editor.shown.cover = { data: null, file: 'abc-1.jpg', touched: false, filled: false };
    await lookup.useLookup(0);
    expect(editor.shown.cover.file).toBe('abc-1.jpg');
  });

  it('says so when no cover is found, and when the release adds nothing', async () => {
    const { view, editor, lookup } = setup({ details: async () => ({}), cover: null });
    view.q = 'x';
    await lookup.runLookup();
    await lookup.useLookup(0);
    expect(view.text).toBe('That release had nothing to add to the fields you left empty. No cover was found online.');
    expect(editor.shown.cover.data).toBeNull();
  });

  it('applies nothing when the editor became busy, and drops details after a reset', async () => {
    const wait = deferred<LookupResult>();
    const { view, editor, lookup } = setup({ details: () => wait.promise });
    view.q = 'x';
    await lookup.runLookup();
    const use = lookup.useLookup(0);
    expect(view.buttons.get(0)).toBe('busy');
    editor.isBusy = true;
    wait.resolve(release);
    await use;
    expect(view.text).toBe('Finish importing audio before applying lookup details.');
    expect(view.buttons.get(0)).toBe('use');
    expect(editor.shown.values.title).toBeUndefined();

    const late = deferred<LookupResult>();
    const again = setup({ details: () => late.promise });
    again.view.q = 'x';
    await again.lookup.runLookup();
    const pending = again.lookup.useLookup(0);
    again.lookup.resetLookup();
    late.resolve(release);
    await pending;
    expect(again.editor.shown.values.title).toBeUndefined();
    expect(again.view.text).toBe('');
    expect(again.view.cameraStops).toBe(1);
  });

  it('a failure enables the button again with the failure message', async () => {
    const { view, lookup } = setup({ details: () => Promise.reject(new LookupError('busy')) });
    view.q = 'x';
    await lookup.runLookup();
    await lookup.useLookup(0);
    expect(view.buttons.get(0)).toBe('use');
    expect(view.text).toBe('Discogs is busy. Wait a minute and try again.');
  });

  it('writes a late cover into the kept state of the entry it was found for', async () => {
    const { view, editor, lookup } = setup();
    view.q = 'x';
    await lookup.runLookup();
    const use = lookup.useLookup(0);
    // The person moves to another entry while the cover is searched.
    await Promise.resolve();
    editor.list.push({ id: 'd9', number: 2, existing: false, include: true });
    editor.activate('d9');
    await use;
    expect(editor.entry('d1')!.snapshot!.cover.data).toBe('data:image/jpeg;base64,COVER');
    expect(editor.entry('d1')!.fingerprint).toBe('changed');
    expect(editor.shown.cover.data).toBeNull();
  });
});
