import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyMeta, type CdRecord, type CollectionDoc } from '../../src/core/doc';
import { PREPARE_AFTER_MS, createDesktopBackend } from '../../src/data/desktop';
import { createLocalBackend, LOCAL_ITEMS_KEY, type KeyValueStore } from '../../src/data/local';
import { Disposables } from '../../src/core/disposables';
import { openEditor, storageEvents } from '../../src/data/events';
import { state } from '../../src/data/state';
import { commitMeta } from '../../src/data/meta';
import type { CoversApi } from '../../src/data/covers';
import type { StoreApi } from '../../src/data/store';

// A host stand-in: keeps what was saved; each save can be made to fail or to wait.
class FakeStore implements StoreApi {
  saved: CollectionDoc[] = [];
  failNext: string[] = [];
  gates: Array<Promise<void>> = [];
  constructor(public doc: unknown) {}
  async load() {
    return JSON.parse(JSON.stringify(this.doc));
  }
  async save(doc: CollectionDoc) {
    const gate = this.gates.shift();
    if (gate) await gate;
    const fail = this.failNext.shift();
    if (fail) throw fail; // the shell rejects with the error text
    this.saved.push(JSON.parse(JSON.stringify(doc)));
  }
  get last() {
    return this.saved[this.saved.length - 1];
  }
}

function fakeCovers(ready = true): CoversApi & { saves: string[] } {
  const saves: string[] = [];
  return {
    ready,
    root: null,
    saves,
    async rootDir() {
      this.root = '/covers';
      return '/covers';
    },
    async call() {
      return 0 as never;
    },
    url: (f) => 'file:' + f,
    async save(data) {
      saves.push(data);
      if (data.includes('BAD')) throw new Error('Could not save the cover.');
      return 'cover-' + saves.length + '.jpg';
    },
    async data(file) {
      return 'data:image/jpeg;base64,' + file;
    },
  };
}

let clock = 1000;
const now = () => ++clock;
const events: string[] = [];
let wired = new Disposables();

beforeEach(() => {
  clock = 1000;
  events.length = 0;
  state.cds = [];
  state.loaded = false;
  state.meta = emptyMeta();
  state.backend = null;
  const s = storageEvents;
  wired = new Disposables();
  wired.add(s.notice.on((shown) => events.push(shown ? 'notice' : 'notice-hidden')));
  wired.add(s.recovery.on((open) => events.push(open ? 'recovery' : 'recovery-closed')));
  wired.add(s.changed.on(() => events.push('sync-changed')));
  wired.add(s.removedElsewhere.on((id) => events.push('queue-remove ' + id)));
  wired.add(s.removedElsewhere.on((id) => events.push('remove-audio ' + id)));
  wired.add(s.metaApplied.on(() => events.push('apply-meta')));
  wired.add(s.toast.on((m) => events.push('toast ' + m)));
});

afterEach(() => wired.dispose());

async function started(doc: unknown, covers = fakeCovers(false), showWhileWriting?: number) {
  const store = new FakeStore(doc);
  const backend = createDesktopBackend(store, covers, now, showWhileWriting);
  state.backend = backend;
  await backend.start();
  return { store, backend, covers };
}

const titles = () => state.cds.map((c) => c.title);

describe('desktop backend', () => {
  it('starts from a document without sync and writes sync with the first save', async () => {
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }], meta: { albums: 'nonsense' } });
    expect(state.loaded).toBe(true);
    expect(titles()).toEqual(['A']);
    expect(backend.syncInfo).toEqual({ metaAt: 0, deleted: {}, account: '' });
    await backend.update('d1', { id: 'd1', title: 'A2' });
    expect(store.last.sync).toEqual({ metaAt: 0, deleted: {}, account: '' });
    expect(store.last.meta).toEqual(emptyMeta());
    expect(store.last.cds).toEqual([{ id: 'd1', title: 'A2', updatedAt: 1001 }]);
    expect(events).toContain('sync-changed');
  });

  it('asks a host that takes changes, once and a moment after the start, to make ready for the first one', async () => {
    vi.useFakeTimers();
    try {
      const asked: string[] = [];
      const withChanges = Object.assign(new FakeStore({ cds: [{ id: 'd1', title: 'A' }] }), {
        saveChange: async () => 'r1',
        prepareChanges: async () => void asked.push('prepare'),
      });
      const withoutChanges = Object.assign(new FakeStore({ cds: [] }), { prepareChanges: async () => void asked.push('wrong') });
      await createDesktopBackend(withChanges, fakeCovers(false), now).start();
      await createDesktopBackend(withoutChanges, fakeCovers(false), now).start();
      expect(asked).toEqual([]);
      await vi.advanceTimersByTimeAsync(PREPARE_AFTER_MS);
      expect(asked).toEqual(['prepare']);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a number for cds', { cds: 5 }],
    ['not an object', [1, 2]],
  ])('opens recovery and refuses writes when the load gives %s', async (_name, doc) => {
    const store = new FakeStore(doc);
    const backend = createDesktopBackend(store, fakeCovers(false), now);
    await expect(backend.start()).rejects.toThrow('collection_unreadable');
    expect(events).toContain('recovery');
    expect(state.loaded).toBe(false);
    await expect(backend.add({ id: '', title: 'X' })).rejects.toThrow('collection_unreadable');
    expect(store.saved).toEqual([]);
    // After recovery, start again succeeds and closes the window.
    store.doc = { cds: [] };
    await backend.start();
    expect(backend.isReady).toBe(true);
    expect(events).toContain('recovery-closed');
  });

  it('runs a second quick edit after a failed first one and ends showing what the second wrote', async () => {
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }] });
    let release!: () => void;
    store.gates.push(new Promise<void>((r) => (release = r)));
    store.failNext.push('Could not save the collection.');
    const first = backend.update('d1', { id: 'd1', title: 'A-first' });
    const second = backend.update('d2', { id: 'd2', title: 'B-second' });
    release();
    await expect(first).rejects.toBe('Could not save the collection.');
    await second;
    expect(store.saved).toHaveLength(1);
    expect(store.last.cds.map((c) => c.title)).toEqual(['A', 'B-second']);
    expect(titles()).toEqual(['A', 'B-second']);
  });

  it('in a large collection shows an edit while its write is under way and puts the former record back when the write fails', async () => {
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }] }, fakeCovers(false), 2);
    const former = state.cds[0];
    let release!: () => void;
    store.gates.push(new Promise<void>((r) => (release = r)));
    store.failNext.push('Could not save the collection.');
    const failed = backend.update('d1', { id: 'd1', title: 'A2' });
    await new Promise((r) => setTimeout(r, 0));
    expect(titles()).toEqual(['A2', 'B']);
    expect(store.saved).toEqual([]);
    release();
    await expect(failed).rejects.toBe('Could not save the collection.');
    expect(state.cds[0]).toBe(former);

    // A good write: shown before it is on disk, on disk when its promise resolves.
    store.gates.push(new Promise<void>((r) => (release = r)));
    const done = backend.update('d2', { id: 'd2', title: 'B2' });
    await new Promise((r) => setTimeout(r, 0));
    expect(titles()).toEqual(['A', 'B2']);
    expect(store.saved).toEqual([]);
    release();
    await done;
    expect(store.last.cds.map((c) => c.title)).toEqual(['A', 'B2']);
  });

  it('edits asked for while a write is under way share the next write; a failed shared write rejects and rolls back all of them', async () => {
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }, { id: 'd3', title: 'C' }] });
    let release!: () => void;
    store.gates.push(new Promise<void>((r) => (release = r)));
    const settled: string[] = [];
    const first = backend.update('d1', { id: 'd1', title: 'A1' }).then(() => settled.push('A1'));
    const more = [backend.update('d2', { id: 'd2', title: 'B1' }), backend.update('d3', { id: 'd3', title: 'C1' }), backend.update('d2', { id: 'd2', title: 'B2' })];
    more.forEach((p, i) => void p.then(() => settled.push('more' + i)));
    release();
    await first;
    await Promise.all(more);
    expect(store.saved.map((d) => d.cds.map((c) => c.title))).toEqual([['A1', 'B', 'C'], ['A1', 'B2', 'C1']]);
    expect(settled).toEqual(['A1', 'more0', 'more1', 'more2']);

    store.gates.push(new Promise<void>((r) => (release = r)));
    store.failNext.push('', 'Could not save the collection.');
    const kept = backend.update('d1', { id: 'd1', title: 'A2' });
    const lost = [backend.update('d2', { id: 'd2', title: 'B3' }), backend.update('d3', { id: 'd3', title: 'C3' })];
    release();
    await kept;
    for (const p of lost) await expect(p).rejects.toBe('Could not save the collection.');
    expect(store.saved).toHaveLength(3);
    expect(titles()).toEqual(['A2', 'B2', 'C1']);
  });

  it('marks a removal and clears the mark on restore with a newer stamp, newest added first', async () => {
    const { store, backend } = await started({
      cds: [
        { id: 'd2', title: 'B', addedAt: 20 },
        { id: 'd1', title: 'A', addedAt: 10, updatedAt: 15 },
      ],
    });
    const removed = state.cds[0];
    await backend.remove('d2');
    expect(backend.syncInfo.deleted).toEqual({ d2: 1001 });
    await backend.restore!(removed);
    expect(backend.syncInfo.deleted).toEqual({});
    expect(store.last.cds.map((c) => [c.id, c.updatedAt])).toEqual([
      ['d2', 1002],
      ['d1', 15],
    ]);
  });

  it('changes several items in one save with one stamp', async () => {
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }, { id: 'd3', title: 'C' }] });
    await backend.changeDiscs!(
      [{ id: 'd3', title: 'C2' }, { id: 'd9', title: 'new' }, { id: 'd2', title: 'dropped' }],
      ['d2'],
    );
    expect(store.saved).toHaveLength(1);
    expect(store.last.cds.map((c) => [c.id, c.title, c.updatedAt])).toEqual([
      ['d1', 'A', undefined],
      ['d3', 'C2', 1001],
      ['d9', 'new', 1001],
    ]);
    expect((store.last.sync as { deleted: object }).deleted).toEqual({ d2: 1001 });
  });

  it('saves a release with its favorite choices and takes removed items out of favorites and playlists', async () => {
    const { store, backend } = await started({
      cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }],
      meta: {
        albums: [{ id: 'a1', name: 'F1', cdIds: ['d2'] }, { id: 'a2', name: 'F2', cdIds: ['d1', 'd2'] }],
        playlists: [{ id: 'p1', name: 'P', items: [{ cdId: 'd2', file: 'd2/x.flac' }, { cdId: 'd1', file: 'd1/y.flac' }] }],
      },
    });
    await backend.saveRelease!([{ id: 'd1', title: 'A2' }], ['d2'], [{ id: 'd1', ids: ['a1'] }]);
    const meta = store.last.meta as ReturnType<typeof emptyMeta>;
    expect(meta.albums.map((a) => a.cdIds)).toEqual([['d1'], []]);
    expect(meta.playlists[0].items).toEqual([{ cdId: 'd1', file: 'd1/y.flac' }]);
    expect((store.last.sync as { metaAt: number }).metaAt).toBe(1001);
  });

  describe('import', () => {
    const here = { cds: [{ id: 'd1', title: 'Mine', addedAt: 5, updatedAt: 50 }], meta: { settings: { lang: 'ja', theme: 'dark' } } };

    it('in merge mode keeps existing items with equal or older stamps but counts them', async () => {
      const { store, backend } = await started(here);
      const n = await backend.importDoc!(
        [
          { id: 'd1', title: 'Same stamp', updatedAt: 50 },
          { id: 'd1', title: 'Older', addedAt: 40 },
          { title: 'No id', addedAt: 60 },
          { id: 7, title: 'Number id' },
          { title: '' },
          'junk',
        ],
        { albums: [{ id: 'a1', name: 'F', cdIds: ['d1'] }] },
        false,
      );
      expect(n).toBe(4);
      const cds = store.last.cds;
      expect(cds.find((c) => c.id === 'd1')!.title).toBe('Mine');
      expect(cds.some((c) => c.id === '7')).toBe(true);
      expect(cds[0].title).toBe('No id'); // newest added first
      expect(typeof cds[0].id).toBe('string');
      expect((store.last.meta as { albums: unknown[] }).albums).toHaveLength(1);
      expect(events).toContain('apply-meta');
    });

    it('in merge mode replaces an item whose stamp is newer', async () => {
      const { store, backend } = await started(here);
      await backend.importDoc!([{ id: 'd1', title: 'Newer', updatedAt: 51 }], {}, false);
      expect(store.last.cds[0]).toMatchObject({ title: 'Newer', updatedAt: 1001 });
    });

    it('in replace mode marks the items not in the file and keeps settings when the file has none', async () => {
      const { store, backend } = await started({ ...here, sync: { deleted: { d5: 3 } } });
      await backend.importDoc!([{ id: 'd5', title: 'Back' }], { settings: {} }, true);
      expect(store.last.cds).toEqual([{ id: 'd5', title: 'Back', updatedAt: 1001 }]);
      expect((store.last.sync as { deleted: object }).deleted).toEqual({ d1: 1001 });
      expect((store.last.meta as { settings: object }).settings).toEqual({ lang: 'ja', theme: 'dark' });
    });
  });

  describe('rollback of a failed write', () => {
    it.each([
      ['add', (b: ReturnType<typeof createDesktopBackend>) => b.add({ id: '', title: 'X' })],
      ['update', (b: ReturnType<typeof createDesktopBackend>) => b.update('d1', { id: 'd1', title: 'X' })],
      ['remove', (b: ReturnType<typeof createDesktopBackend>) => b.remove('d1')],
      ['changeDiscs', (b: ReturnType<typeof createDesktopBackend>) => b.changeDiscs!([{ id: 'd1', title: 'X' }], [])],
      ['restore', (b: ReturnType<typeof createDesktopBackend>) => b.restore!({ id: 'd3', title: 'X' })],
    ])('%s leaves items and removal marks as they were', async (_op, run) => {
      const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }], sync: { deleted: { d3: 1 } } });
      store.failNext.push('Could not save the collection.');
      await expect(run(backend)).rejects.toBe('Could not save the collection.');
      expect(backend.items).toEqual([{ id: 'd1', title: 'A' }]);
      expect(backend.syncInfo.deleted).toEqual({ d3: 1 });
      expect(titles()).toEqual(['A']);
      expect(events).not.toContain('notice');
    });

    it('saveMeta keeps the new metaAt and shows the notice; a later retry saves it', async () => {
      const { store, backend } = await started({ cds: [] });
      store.failNext.push('Could not save the collection.');
      await expect(backend.saveMeta()).rejects.toBeTruthy();
      expect(backend.syncInfo.metaAt).toBe(1001);
      expect(events).toContain('notice');
      await backend.retry!();
      expect((store.last.sync as { metaAt: number }).metaAt).toBe(1001);
      expect(events[events.length - 2]).toBe('notice-hidden');
    });

    it.each(['saveRelease', 'importDoc', 'applySync'] as const)('%s puts the former meta back', async (op) => {
      const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }], meta: { albums: [{ id: 'a1', name: 'F', cdIds: [] }] } });
      const before = state.meta;
      const snap = backend.snapshot!();
      store.failNext.push('Could not save the collection.');
      const runs = {
        saveRelease: () => backend.saveRelease!([], [], [{ id: 'd1', ids: ['a1'] }]),
        importDoc: () => backend.importDoc!([{ title: 'I' }], { albums: [{ id: 'a9', name: 'G' }] }, true),
        applySync: () => backend.applySync!(snap, [], [], [], { data: { albums: [] }, at: 99 }, null),
      };
      await expect(runs[op]()).rejects.toBeTruthy();
      expect(state.meta).toBe(before);
      expect(backend.syncInfo.metaAt).toBe(0);
    });

    it('an unreadable file found by a save opens recovery and blocks later writes', async () => {
      const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }] });
      store.failNext.push('collection_unreadable');
      await expect(backend.update('d1', { id: 'd1', title: 'X' })).rejects.toBe('collection_unreadable');
      expect(backend.isReady).toBe(false);
      expect(state.loaded).toBe(false);
      expect(events).toContain('recovery');
      await expect(backend.saveMeta()).rejects.toThrow('collection_unreadable');
      expect(() => backend.snapshot!()).toThrow('collection_unreadable');
    });
  });

  describe('applySync', () => {
    const doc = {
      cds: [
        { id: 'd1', title: 'A', addedAt: 1, updatedAt: 10 },
        { id: 'd2', title: 'B', addedAt: 2, updatedAt: 20 },
        { id: 'd3', title: 'C', addedAt: 3, updatedAt: 30 },
      ],
      sync: { metaAt: 5, deleted: { d7: 70, d8: 80 } },
    };

    it('keeps local edits and removals made after the snapshot and takes the rest', async () => {
      const { store, backend } = await started(doc);
      const snap = backend.snapshot!();
      await backend.update('d1', { id: 'd1', title: 'A local', addedAt: 1 }); // edited after the snapshot
      await backend.remove('d9'); // removed here after the snapshot
      await backend.saveMeta(); // meta changed here: the account's meta is not taken
      const r = await backend.applySync!(
        snap,
        [
          { id: 'd1', title: 'A remote', addedAt: 1, updatedAt: 11 },
          { id: 'd2', title: 'B remote', addedAt: 2, updatedAt: 21 },
          { id: 'd9', title: 'removed here', addedAt: 9 },
          { id: 'd6', title: 'new elsewhere', addedAt: 6 },
        ],
        ['d3'],
        ['d7'],
        { data: { albums: [{ id: 'a1', name: 'Remote' }] }, at: 500 },
        'user-1',
      );
      expect(r).toEqual({ changed: true, removed: ['d3'] });
      expect(store.last.cds.map((c) => c.title)).toEqual(['new elsewhere', 'B remote', 'A local']);
      const sync = store.last.sync as { deleted: Record<string, number>; account: string; metaAt: number };
      expect(sync.deleted).toEqual({ d8: 80, d9: 1002 });
      expect(sync.account).toBe('user-1');
      expect(sync.metaAt).toBe(1003);
      expect(state.meta.albums).toEqual([]);
      expect(events).toContain('queue-remove d3');
      expect(events).toContain('remove-audio d3');
      // Sync's own save does not announce a change to sync.
      expect(events.filter((e) => e === 'sync-changed')).toHaveLength(3);
    });

    it('takes the account meta when nothing changed here, and saves nothing when nothing changed', async () => {
      const { store, backend } = await started(doc);
      const snap = backend.snapshot!();
      expect(await backend.applySync!(snap, [], ['dX'], [], null, '')).toEqual({ changed: false, removed: [] });
      expect(store.saved).toHaveLength(0);
      await backend.applySync!(snap, [], [], [], { data: { albums: [{ id: 'a1', name: 'Remote' }] }, at: 500 }, null);
      expect(state.meta.albums.map((a) => a.name)).toEqual(['Remote']);
      expect((store.last.sync as { metaAt: number }).metaAt).toBe(500);
    });
  });

  it('moves pictures into cover files, identical ones once, and keeps one that cannot be stored', async () => {
    const pic = 'data:image/jpeg;base64,AAAA';
    const covers = fakeCovers(true);
    const { store } = await started(
      {
        cds: [
          { id: 'd1', title: 'A', photo: pic, updatedAt: 3 },
          { id: 'd2', title: 'B', photo: pic, set: { id: 's1', title: 'S', cover: { photo: pic } } },
          { id: 'd3', title: 'C', photo: 'data:image/png;base64,BAD' },
          { id: 'd4', title: 'D', photo: 'https://example.org/x.jpg' },
        ],
      },
      covers,
    );
    // Start moves them at once (one retry) and asks the cover store to tidy.
    expect(covers.saves).toEqual([pic, 'data:image/png;base64,BAD']);
    const cds = store.last.cds;
    expect(cds[0]).toEqual({ id: 'd1', title: 'A', photoFile: 'cover-1.jpg', updatedAt: 3 });
    expect(cds[1].photoFile).toBe('cover-1.jpg');
    expect((cds[1].set as { cover: object }).cover).toEqual({ photoFile: 'cover-1.jpg' });
    expect(cds[2].photo).toBe('data:image/png;base64,BAD');
    expect(cds[3].photo).toBe('https://example.org/x.jpg');
    expect(covers.root).toBe('/covers');
  });

  it('moves a picture an edit brings in after saves that found none, in the item and in its set', async () => {
    const covers = fakeCovers(true);
    const { store, backend } = await started({ cds: [{ id: 'd1', title: 'A' }, { id: 'd2', title: 'B' }] }, covers);
    await backend.update('d1', { id: 'd1', title: 'A2' });
    await backend.update('d2', { id: 'd2', title: 'B', set: { id: 's1', title: 'S', cover: { photo: 'data:image/png;base64,CCCC' } } });
    await backend.update('d1', { id: 'd1', title: 'A3', photo: 'data:image/jpeg;base64,DDDD' });
    expect(covers.saves).toEqual(['data:image/png;base64,CCCC', 'data:image/jpeg;base64,DDDD']);
    expect(store.last.cds).toEqual([
      { id: 'd1', title: 'A3', photoFile: 'cover-2.jpg', updatedAt: 1003 },
      { id: 'd2', title: 'B', set: { id: 's1', title: 'S', cover: { photoFile: 'cover-1.jpg' } }, updatedAt: 1002 },
    ]);
  });

  it('a covers folder that cannot be found makes the cover store unavailable for the run', async () => {
    const covers = fakeCovers(true);
    covers.rootDir = async () => {
      throw 'Could not find the data folder: x';
    };
    const { store } = await started({ cds: [{ id: 'd1', title: 'A', photo: 'data:image/jpeg;base64,AAAA' }] }, covers);
    expect(covers.ready).toBe(false);
    expect(store.saved).toHaveLength(0);
  });

  it('closes the editor when its item is gone', async () => {
    const { backend } = await started({ cds: [{ id: 'd1', title: 'A' }] });
    let closed = false;
    wired.add(openEditor.provide(() => ({ id: 'd1', close: () => (closed = true) })));
    await backend.remove('d1');
    expect(closed).toBe(true);
    expect(events).toContain('toast That item no longer exists, so editing stopped.');
  });
});

describe('commitMeta', () => {
  it('refuses before the desktop collection loaded', async () => {
    const store = new FakeStore({ cds: 1 });
    state.backend = createDesktopBackend(store, fakeCovers(false), now);
    await state.backend.start().catch(() => undefined);
    expect(await commitMeta((m) => (m.settings.theme = 'dark'))).toBe(false);
    expect(state.meta.settings).toEqual({});
  });

  it('in strict mode puts the former meta back when the save fails', async () => {
    const { store } = await started({ cds: [], meta: { settings: { theme: 'light' } } });
    store.failNext.push('Could not save the collection.', 'Could not save the collection.');
    expect(await commitMeta((m) => (m.settings.theme = 'dark'))).toBe(false);
    expect(state.meta.settings.theme).toBe('dark'); // not strict: shown, unsaved, notice
    expect(events).toContain('notice');
    expect(await commitMeta((m) => (m.settings.theme = 'system'), true)).toBe(false);
    expect(state.meta.settings.theme).toBe('dark');
    expect(await commitMeta((m) => (m.settings.theme = 'light'), true)).toBe(true);
    expect((store.last.meta as { settings: object }).settings).toEqual({ theme: 'light' });
  });
});

describe('browser-local backend', () => {
  class MemoryStorage implements KeyValueStore {
    data = new Map<string, string>();
    full = false;
    getItem(k: string) {
      return this.data.get(k) ?? null;
    }
    setItem(k: string, v: string) {
      if (this.full) throw new Error('QuotaExceededError');
      this.data.set(k, v);
    }
  }

  it('reads unreadable storage as empty and keeps items with an "l" id', async () => {
    const storage = new MemoryStorage();
    storage.data.set(LOCAL_ITEMS_KEY, '{not json');
    const b = createLocalBackend(storage);
    await b.start();
    expect(state.cds).toEqual([]);
    const id = await b.add({ id: '', title: 'A' });
    expect(id).toMatch(/^l[0-9a-z]+$/);
    expect(JSON.parse(storage.data.get(LOCAL_ITEMS_KEY)!)).toEqual([{ id, title: 'A' }]);
  });

  it('shows the new item and reports local_full when the storage is full', async () => {
    const storage = new MemoryStorage();
    const b = createLocalBackend(storage);
    await b.start();
    storage.full = true;
    const failure = await b.add({ id: '', title: 'Big' }).catch((e) => e);
    expect(failure.code).toBe('local_full');
    expect(state.cds.map((c: CdRecord) => [c.id, c.title])).toEqual([[failure.id, 'Big']]);
    await b.saveMeta();
    expect(events).toContain('toast The change could not be saved. Try again.');
  });
});
