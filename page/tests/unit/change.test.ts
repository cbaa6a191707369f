import { describe, expect, it } from 'vitest';
import { docChange, type DocChange, type DocState } from '../../src/core/change';
import { emptyMeta, type CdRecord, type CollectionDoc } from '../../src/core/doc';
import { createDesktopBackend } from '../../src/data/desktop';
import { NoRoute } from '../../src/data/host';
import { state } from '../../src/data/state';
import type { CoversApi } from '../../src/data/covers';
import { serverStore, type StoreApi } from '../../src/data/store';

const rec = (id: string, title = id.toUpperCase()): CdRecord => ({ id, title });
const docOf = (cds: CdRecord[]): DocState => ({ cds, meta: emptyMeta(), sync: { metaAt: 0, deleted: {}, account: '' } });

describe('docChange', () => {
  const [a, b, c] = ['a', 'b', 'c', 'd'].map((id) => rec(id));
  const n = rec('n');
  const m = rec('m');
  it.each([
    ['nothing', [a, b, c], { put: [], removed: [], front: 0, order: null }],
    ['one replaced in place', [a, rec('b', 'B2'), c], { put: [{ id: 'b', title: 'B2' }], removed: [], front: 0, order: null }],
    ['one added first, one removed', [n, a, c], { put: [n], removed: ['b'], front: 1, order: null }],
    ['added at both ends', [n, a, b, c, m], { put: [n, m], removed: [], front: 1, order: null }],
    ['added in the middle', [a, n, b, c], { put: [n], removed: [], front: 0, order: ['a', 'n', 'b', 'c'] }],
    ['moved', [c, a, b], { put: [], removed: [], front: 0, order: ['c', 'a', 'b'] }],
    ['all removed', [], { put: [], removed: ['a', 'b', 'c'], front: 0, order: null }],
  ] as const)('%s', (_name, next, want) => {
    const prev = docOf([a, b, c]);
    const got = docChange(prev, { ...prev, cds: next as readonly CdRecord[] }, false)!;
    expect({ put: got.put, removed: got.removed, front: got.front, order: got.order }).toEqual(want);
    expect(got.count).toBe(next.length);
    expect([got.meta, got.sync]).toEqual([null, null]);
  });

  it('gives up on ids that are not texts or not unique, and sends meta and sync when asked or changed', () => {
    const prev = docOf([a, b]);
    expect(docChange(docOf([{ id: 7 as unknown as string, title: 'x' }]), prev, false)).toBeNull();
    expect(docChange(prev, docOf([a, a]), false)).toBeNull();
    const meta = { ...prev.meta, settings: { lang: 'ja' } };
    expect(docChange(prev, { ...prev, meta }, false)).toMatchObject({ meta, sync: null });
    expect(docChange(prev, prev, true)).toMatchObject({ meta: prev.meta, sync: prev.sync });
  });
});

// A host stand-in that keeps its own copy and applies changes as the host does; any change that
// does not fit its copy is refused with "collection_changed".
class ChangeHost implements StoreApi {
  doc: CollectionDoc | null = null;
  log: string[] = [];
  fail: unknown[] = [];
  constructor(private start: CollectionDoc) {}
  async load() {
    this.doc = structuredClone(this.start);
    return structuredClone(this.start);
  }
  async save(doc: CollectionDoc) {
    this.log.push('whole');
    const f = this.fail.shift();
    if (f) throw f;
    this.doc = structuredClone(doc);
  }
  async saveChange(ch: DocChange) {
    this.log.push('change');
    const f = this.fail.shift();
    if (f) throw f;
    const doc = this.doc!;
    const gone = new Set(ch.removed);
    const byId = new Map(doc.cds.map((c) => [c.id, c]));
    if (ch.removed.some((id) => !byId.has(id))) throw 'collection_changed';
    const added = ch.put.filter((p) => !byId.has(p.id) || gone.has(p.id));
    const put = new Map(ch.put.map((p) => [p.id, p]));
    let cds = [
      ...added.slice(0, ch.front),
      ...doc.cds.filter((c) => !gone.has(c.id)).map((c) => put.get(c.id) ?? c),
      ...added.slice(ch.front),
    ];
    if (ch.order) {
      const at = new Map(cds.map((c) => [c.id, c]));
      cds = ch.order.map((id) => at.get(id)!);
    }
    if (cds.length !== ch.count) throw 'collection_changed';
    this.doc = structuredClone({ cds, meta: ch.meta ?? doc.meta, sync: ch.sync ?? doc.sync });
    return 'r' + this.log.length;
  }
}

const noCovers = { ready: false } as CoversApi;
let clock = 100;
const now = () => ++clock;

async function started(cds: CdRecord[]) {
  const host = new ChangeHost({ cds, meta: { settings: { lang: 'ja' }, junk: 1 }, sync: { metaAt: 3 } });
  const backend = createDesktopBackend(host, noCovers, now);
  state.backend = backend;
  await backend.start();
  return { host, backend };
}

describe('saving changes instead of the whole document', () => {
  it('every kind of write leaves the host with the document a whole save would have written', async () => {
    const { host, backend } = await started([
      { id: 'd2', title: 'B', addedAt: 2 },
      { id: 'd1', title: 'A', addedAt: 1 },
    ]);
    const writes: Array<() => Promise<unknown>> = [
      () => backend.update('d1', { id: 'd1', title: 'A2', addedAt: 1 }),
      () => backend.add({ id: '', title: 'New', addedAt: 9 }, 'd9'),
      () => backend.changeDiscs!([{ id: 'd2', title: 'B2' }, { id: 'd5', title: 'E' }], ['d1']),
      () => backend.remove('d5'),
      () => backend.restore!({ id: 'd1', title: 'A', addedAt: 1 }),
      () => backend.saveMeta(),
      () => backend.importDoc!([{ id: 'd0', title: 'Old', addedAt: 0 }, { id: 'd8', title: 'Mid', addedAt: 5 }], {}, false),
    ];
    for (const write of writes) {
      await write();
      expect(host.doc).toEqual(JSON.parse(JSON.stringify(backend.committed)));
    }
    expect(host.log).toEqual(Array(writes.length).fill('change'));
  });

  it('falls back to the whole document when the host says the file changed or has no route', async () => {
    const { host, backend } = await started([rec('d1')]);
    host.fail.push('collection_changed');
    await backend.update('d1', rec('d1', 'A2'));
    expect(host.log).toEqual(['change', 'whole']);
    expect(host.doc!.cds).toEqual([{ id: 'd1', title: 'A2', updatedAt: clock }]);
    host.fail.push(new NoRoute('save_changes'));
    await backend.update('d1', rec('d1', 'A3'));
    await backend.update('d1', rec('d1', 'A4'));
    expect(host.log.slice(2)).toEqual(['change', 'whole', 'whole']);
  });

  it('a failed change rolls back as before, and the next save is whole', async () => {
    const { host, backend } = await started([rec('d1')]);
    const shown = state.cds;
    host.fail.push('Could not save the collection.');
    await expect(backend.update('d1', rec('d1', 'X'))).rejects.toBe('Could not save the collection.');
    expect(state.cds).toBe(shown);
    expect(host.doc!.cds[0].title).toBe('D1');
    await backend.update('d1', rec('d1', 'Y'));
    expect(host.log).toEqual(['change', 'whole']);
    expect(host.doc!.cds[0].title).toBe('Y');
  });
});

describe('serve mode route for changes', () => {
  const answer = (status: number, body: string) => (async () => new Response(body, { status })) as unknown as typeof fetch;
  const ch: DocChange = { put: [], removed: [], front: 0, order: null, count: 0, meta: null, sync: null };
  it.each([
    [404, 'Not Found', 'no route'],
    [405, 'Method Not Allowed', 'no route'],
    [409, 'collection_changed', 'collection_changed'],
    [409, 'collection_unreadable', 'collection_unreadable'],
    [500, 'Could not save the collection.', 'save'],
  ])('a %i answer (%s) fails with %s', async (status, body, want) => {
    const failure = await serverStore(answer(status, body)).saveChange!(ch, null).catch((e) => e);
    expect(failure instanceof NoRoute ? 'no route' : failure.message).toBe(want);
  });

  it('answers the revision the host gives', async () => {
    expect(await serverStore(answer(200, '{"revision":"00ff"}')).saveChange!(ch, 'ab')).toBe('00ff');
  });
});
