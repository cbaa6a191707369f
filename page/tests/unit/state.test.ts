import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../../src/core/store';
import { emptyMeta, type CdRecord, type CollectionDoc } from '../../src/core/doc';
import { Disposables } from '../../src/core/disposables';
import { Emitter, Guards } from '../../src/core/events';
import { createDesktopBackend } from '../../src/data/desktop';
import { collection, state } from '../../src/data/state';
import type { CoversApi } from '../../src/data/covers';
import type { StoreApi } from '../../src/data/store';

const tick = () => new Promise<void>((r) => setTimeout(r, 0));

describe('store', () => {
  it('notifies once for a burst of updates, with the state before the burst', async () => {
    const s = createStore({ a: 1, b: [1, 2], c: 'x' });
    const calls: Array<[number, number]> = [];
    s.subscribe((now, before) => calls.push([now.a, before.a]));
    s.set({ a: 2 });
    s.update((x) => ({ a: x.a + 1 }));
    s.set({ c: 'y' });
    expect(calls).toEqual([]);
    await tick();
    expect(calls).toEqual([[3, 1]]);
    s.set({ a: 3, c: 'y' }); // nothing changes: no call
    await tick();
    expect(calls).toHaveLength(1);
  });

  it('shares the fields an update does not touch, and an unsubscribed listener hears nothing', async () => {
    const s = createStore({ list: [{ id: 1 }], other: { k: 1 } });
    const before = s.get();
    const fn = vi.fn();
    const off = s.subscribe(fn);
    s.set({ list: [...before.list, { id: 2 }] });
    expect(s.get()).not.toBe(before);
    expect(s.get().other).toBe(before.other);
    expect(s.get().list[0]).toBe(before.list[0]);
    off();
    await tick();
    expect(fn).not.toHaveBeenCalled();
  });
});

// A host stand-in whose saves can fail.
function storeWith(doc: unknown): StoreApi & { fail: boolean; saved: CollectionDoc[] } {
  return {
    fail: false,
    saved: [],
    async load() {
      return JSON.parse(JSON.stringify(doc));
    },
    async save(d) {
      if (this.fail) throw 'Could not save the collection.';
      this.saved.push(d);
    },
  };
}
const noCovers = { ready: false } as CoversApi;

describe('the collection state on an edit', () => {
  afterEach(() => {
    state.backend = null;
    collection.set({ cds: [], loaded: false, meta: emptyMeta() });
  });

  const many = (n: number): CdRecord[] => Array.from({ length: n }, (_, i) => ({ id: 'd' + i, title: 'T' + i, works: [{ title: 'W', composer: 'C', tracks: [] }] }));

  it('replaces only the edited record; every other record keeps its identity on screen and in the saved document', async () => {
    const store = storeWith({ cds: many(1000) });
    const b = createDesktopBackend(store, noCovers, () => 5);
    await b.start();
    const before = state.cds;
    await b.update('d500', { id: 'd500', title: 'Edited' });
    const after = state.cds;
    expect(after).not.toBe(before);
    expect(after[500]).toMatchObject({ title: 'Edited', updatedAt: 5 });
    expect(before[500].title).toBe('T500'); // the former list is untouched
    const same = after.filter((c, i) => c === before[i]).length;
    expect(same).toBe(999);
    expect(store.saved[0].cds[0]).toBe(before[0]);
  });

  it('a failed save puts back the very list, records and sync info shown before', async () => {
    const store = storeWith({ cds: many(3), sync: { deleted: { dx: 1 } } });
    const b = createDesktopBackend(store, noCovers, () => 9);
    await b.start();
    const cds = state.cds;
    const sync = b.syncInfo;
    store.fail = true;
    await expect(b.remove('d1')).rejects.toBeTruthy();
    await expect(b.changeDiscs!([{ id: 'd0', title: 'X' }], ['d2'])).rejects.toBeTruthy();
    expect(state.cds).toBe(cds);
    expect(b.items).toBe(cds);
    expect(b.syncInfo).toBe(sync);
    expect(sync.deleted).toEqual({ dx: 1 });
  });

  it('moves pictures to cover files by replacing the records, never changing the loaded ones', async () => {
    const pic = 'data:image/jpeg;base64,AAAA';
    const store = storeWith({ cds: [{ id: 'd1', title: 'A', photo: pic, set: { id: 's', title: 'S', cover: { photo: pic } } }, { id: 'd2', title: 'B' }] });
    const covers = { ready: true, root: null, rootDir: async () => '/c', call: async () => 0, url: () => '', save: async () => 'f.jpg', data: async () => '' } as unknown as CoversApi;
    const b = createDesktopBackend(store, covers, () => 1);
    await b.start();
    await tick();
    const saved = store.saved[store.saved.length - 1];
    expect(saved.cds[0]).toEqual({ id: 'd1', title: 'A', photoFile: 'f.jpg', set: { id: 's', title: 'S', cover: { photoFile: 'f.jpg' } } });
    expect(saved.cds[1]).toBe(state.cds[1]);
  });
});

describe('Disposables', () => {
  it('undoes everything in reverse order, once, and at once for what comes after the end', () => {
    const order: string[] = [];
    const d = new Disposables();
    const target = new EventTarget();
    let heard = 0;
    d.listen(target, 'x', () => heard++);
    d.add(() => order.push('first'));
    const child = d.child();
    child.add(() => order.push('child'));
    const removeEarly = d.add(() => order.push('removed early'));
    d.add(() => order.push('last'));
    removeEarly();
    target.dispatchEvent(new Event('x'));
    d.dispose();
    d.dispose();
    target.dispatchEvent(new Event('x'));
    expect(heard).toBe(1);
    expect(order).toEqual(['removed early', 'last', 'child', 'first']);
    d.add(() => order.push('late'));
    expect(order.at(-1)).toBe('late');
  });

  it('clears its timers and removes a capture listener', () => {
    vi.useFakeTimers();
    try {
      const d = new Disposables();
      const fired: string[] = [];
      d.timeout(() => fired.push('timeout'), 10);
      d.interval(() => fired.push('interval'), 10);
      const target = new EventTarget();
      d.listen(target, 'y', () => fired.push('capture'), { capture: true });
      d.dispose();
      vi.advanceTimersByTime(100);
      target.dispatchEvent(new Event('y'));
      expect(fired).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('events', () => {
  it('an emitter keeps going past a failing listener; unsubscribing during an emit is safe', () => {
    const e = new Emitter<number>();
    const got: number[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const off = e.on((n) => {
      got.push(n);
      off();
    });
    e.on(() => {
      throw new Error('boom');
    });
    e.on((n) => got.push(n * 10));
    e.emit(1);
    e.emit(2);
    expect(got).toEqual([1, 10, 20]);
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });

  it('guards answer yes when any does', () => {
    const g = new Guards<[boolean]>();
    expect(g.any(true)).toBe(false);
    const off = g.add((force) => !force);
    expect([g.any(false), g.any(true)]).toEqual([true, false]);
    off();
    expect(g.any(false)).toBe(false);
  });
});
