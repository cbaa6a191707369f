// The desktop backend: the collection in the program's data folder, saved whole after every
// change, one save after another, rolled back when a save fails.
import { clone, isCollectionDoc, mergeLists, newImportedItemId, newItemId, normMeta, normSync, type CdRecord, type CollectionDoc, type Meta, type SyncInfo } from '../core/doc';
import { StorageError, sortByAdded, stampOf, type Backend, type FavoriteChoice, type RemoteMeta, type Snapshot, type SyncResult } from './backend';
import { Covers, type CoversApi } from './covers';
import { hooks } from './hooks';
import { setCds, state } from './state';
import { Store, UNREADABLE, isUnreadable, type StoreApi } from './store';

type Op = 'add' | 'update' | 'remove' | 'changeDiscs' | 'restore' | 'saveMeta' | 'saveRelease' | 'importDoc' | 'applySync' | 'retry';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isPicture = (v: unknown): v is string => typeof v === 'string' && v.startsWith('data:image/');

export interface DesktopBackend extends Backend {
  kind: 'desktop';
  // For tests and the recovery window.
  readonly isReady: boolean;
  readonly committed: CollectionDoc | null;
  readonly items: CdRecord[];
  readonly syncInfo: SyncInfo;
}

export function createDesktopBackend(store: StoreApi = Store, covers: CoversApi = Covers, now: () => number = Date.now): DesktopBackend {
  let items: CdRecord[] = [];
  let syncInfo: SyncInfo = { metaAt: 0, deleted: {}, account: '' };
  let ready = false;
  let committed: CollectionDoc | null = null;
  let writes: Promise<unknown> = Promise.resolve();

  // Moves cover pictures out of the document into cover files; identical pictures once per pass.
  async function coversToFiles(): Promise<void> {
    if (!covers.ready) return;
    const names = new Map<string, Promise<string | null>>();
    const store1 = (picture: string) => {
      let p = names.get(picture);
      if (!p) {
        p = covers.save(picture).then(
          (name) => (typeof name === 'string' && name ? name : null),
          () => null,
        );
        names.set(picture, p);
      }
      return p;
    };
    const move = async (o: Record<string, unknown>) => {
      if (!isPicture(o.photo)) return;
      const name = await store1(o.photo);
      if (name === null) return; // stays inside the document
      delete o.photo;
      o.photoFile = name;
    };
    for (const item of items) {
      await move(item);
      if (isObject(item.set) && isObject(item.set.cover)) await move(item.set.cover);
    }
  }

  async function persist(fromSync = false): Promise<void> {
    if (!ready) throw new Error(UNREADABLE);
    await coversToFiles();
    const doc = clone({ cds: items, meta: state.meta, sync: syncInfo }) as CollectionDoc;
    await store.save(doc);
    committed = doc;
    hooks.hideNotice();
    if (!fromSync) hooks.syncChanged();
  }

  function show(): void {
    setCds(clone(items));
  }

  function goUnreadable(): void {
    ready = false;
    state.loaded = false;
    hooks.openRecovery();
    hooks.loadState('error');
  }

  // The write queue: one write after another, each rolled back on failure.
  function queued<A extends unknown[], R>(op: Op, run: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
    return (...args: A) => {
      const result = writes.then(async () => {
        if (!ready) throw new Error(UNREADABLE);
        const keptItems = clone(items);
        const keptSync = clone(syncInfo);
        const keptMeta = state.meta;
        try {
          return await run(...args);
        } catch (error) {
          const newMetaAt = syncInfo.metaAt;
          items = keptItems;
          syncInfo = keptSync;
          if (op === 'saveMeta' || op === 'retry') {
            syncInfo.metaAt = newMetaAt;
            hooks.showNotice();
          }
          if (op === 'saveRelease' || op === 'importDoc' || op === 'applySync') state.meta = keptMeta;
          show();
          if (isUnreadable(error)) goUnreadable();
          throw error;
        }
      });
      writes = result.catch(() => undefined);
      return result;
    };
  }

  function applyChanges(changes: CdRecord[], removed: string[], stamp: number): void {
    const gone = new Set(removed.map(String));
    items = items.filter((c) => !gone.has(String(c.id)));
    for (const id of gone) syncInfo.deleted[id] = stamp;
    for (const change of changes) {
      if (!isObject(change)) continue;
      const copy = clone(change);
      copy.id = copy.id ? String(copy.id) : newItemId();
      if (gone.has(copy.id)) continue;
      copy.updatedAt = stamp;
      const at = items.findIndex((c) => c.id === copy.id);
      if (at >= 0) items[at] = copy;
      else items.push(copy);
    }
  }

  const backend: DesktopBackend = {
    kind: 'desktop',
    get isReady() {
      return ready;
    },
    get committed() {
      return committed;
    },
    get items() {
      return items;
    },
    get syncInfo() {
      return syncInfo;
    },

    async start() {
      try {
        const doc = await store.load();
        if (!isCollectionDoc(doc)) throw new Error(UNREADABLE);
        ready = true;
        hooks.closeRecovery();
        if (covers.ready) {
          try {
            await covers.rootDir();
          } catch {
            covers.ready = false;
          }
        }
        items = doc.cds;
        syncInfo = normSync(doc.sync);
        state.meta = normMeta(doc.meta);
        committed = clone({ cds: items, meta: state.meta, sync: syncInfo }) as CollectionDoc;
        show();
        hooks.loadState('ready');
        hooks.applyMeta();
        hooks.startSync();
      } catch (error) {
        goUnreadable();
        throw error;
      }
      if (covers.ready) {
        const holdsPicture = items.some(
          (c) => isPicture(c.photo) || (isObject(c.set) && isObject(c.set.cover) && isPicture(c.set.cover.photo)),
        );
        if (holdsPicture) {
          try {
            await backend.retry!();
          } catch {
            hooks.showNotice();
          }
        }
        covers.call('tidy_covers').catch(() => undefined);
      }
    },

    add: queued('add', async (item: CdRecord, prospectiveId?: string) => {
      const id = prospectiveId ? String(prospectiveId) : newItemId();
      const copy: CdRecord = { ...clone(item), id, updatedAt: now() };
      items = [copy, ...items.filter((c) => c.id !== id)];
      await persist();
      show();
      return id;
    }),

    update: queued('update', async (id: string, item: CdRecord) => {
      const at = items.findIndex((c) => c.id === id);
      const copy: CdRecord = { ...clone(item), id, updatedAt: now() };
      if (at >= 0) items[at] = copy;
      else items.push(copy);
      await persist();
      show();
    }),

    remove: queued('remove', async (id: string) => {
      items = items.filter((c) => c.id !== id);
      syncInfo.deleted[id] = now();
      await persist();
      show();
    }),

    changeDiscs: queued('changeDiscs', async (changes: CdRecord[], removed: string[]) => {
      applyChanges(changes, removed, now());
      await persist();
      show();
    }),

    restore: queued('restore', async (item: CdRecord) => {
      const copy: CdRecord = { ...clone(item), updatedAt: now() };
      copy.id = String(copy.id);
      items = items.filter((c) => c.id !== copy.id);
      items.push(copy);
      delete syncInfo.deleted[copy.id];
      sortByAdded(items);
      await persist();
      show();
    }),

    saveMeta: queued('saveMeta', async () => {
      syncInfo.metaAt = now();
      await persist();
      show();
    }),

    retry: queued('retry', async () => {
      await persist();
      show();
    }),

    saveRelease: queued('saveRelease', async (changes: CdRecord[], removed: string[], choices: FavoriteChoice[]) => {
      const stamp = now();
      applyChanges(changes, removed, stamp);
      const meta: Meta = clone(state.meta);
      for (const choice of choices ?? []) {
        const itemId = String(choice.id);
        const wanted = new Set((choice.ids ?? []).map(String));
        for (const fav of meta.albums) {
          const has = fav.cdIds.includes(itemId);
          if (wanted.has(fav.id) && !has) fav.cdIds.push(itemId);
          else if (!wanted.has(fav.id) && has) fav.cdIds = fav.cdIds.filter((x) => x !== itemId);
        }
      }
      const gone = new Set(removed.map(String));
      if (gone.size) {
        for (const fav of meta.albums) fav.cdIds = fav.cdIds.filter((x) => !gone.has(x));
        for (const pl of meta.playlists) pl.items = pl.items.filter((e) => !gone.has(e.cdId));
      }
      state.meta = meta;
      syncInfo.metaAt = stamp;
      await persist();
      show();
    }),

    importDoc: queued('importDoc', async (list: unknown[], rawMeta: unknown, replace: boolean) => {
      const stamp = now();
      const incoming: CdRecord[] = [];
      for (const entry of Array.isArray(list) ? list : []) {
        if (!isObject(entry) || typeof entry.title !== 'string' || entry.title === '') continue;
        const copy = clone(entry) as CdRecord;
        copy.id = copy.id === undefined || copy.id === null || copy.id === '' ? newImportedItemId() : String(copy.id);
        incoming.push(copy);
      }
      const incomingMeta = normMeta(rawMeta);
      if (replace) {
        const ids = new Set(incoming.map((c) => c.id));
        for (const c of items) if (!ids.has(c.id)) syncInfo.deleted[c.id] = stamp;
        items = incoming.map((c) => {
          delete syncInfo.deleted[c.id];
          return { ...c, updatedAt: stamp };
        });
        if (Object.keys(incomingMeta.settings).length === 0) incomingMeta.settings = clone(state.meta.settings);
        state.meta = incomingMeta;
      } else {
        for (const c of incoming) {
          const at = items.findIndex((x) => x.id === c.id);
          if (at < 0) {
            delete syncInfo.deleted[c.id];
            items.push({ ...c, updatedAt: stamp });
          } else if (stampOf(c) > stampOf(items[at])) {
            items[at] = { ...c, updatedAt: stamp };
          }
        }
        state.meta = mergeLists(state.meta, incomingMeta);
      }
      sortByAdded(items);
      syncInfo.metaAt = stamp;
      await persist();
      show();
      hooks.applyMeta();
      return incoming.length;
    }),

    snapshot(): Snapshot {
      if (!ready || !committed) throw new Error(UNREADABLE);
      const sync = committed.sync as SyncInfo;
      return {
        cds: clone(committed.cds),
        meta: clone(committed.meta) as Meta,
        deleted: clone(sync.deleted),
        metaAt: sync.metaAt,
        account: sync.account,
      };
    },

    applySync: queued(
      'applySync',
      async (snap: Snapshot, got: CdRecord[], gone: string[], sent: string[], remoteMeta: RemoteMeta | null, account: string | null): Promise<SyncResult> => {
        let changed = false;
        const before = new Map<string, number>();
        for (const c of snap.cds) before.set(String(c.id), stampOf(c));
        const stillSame = (c: CdRecord) => before.has(c.id) && before.get(c.id) === stampOf(c);
        const snapDeleted = snap.deleted ?? {};

        if (typeof account === 'string' && account && account !== syncInfo.account) {
          syncInfo.account = account;
          changed = true;
        }
        for (const g of got ?? []) {
          if (!isObject(g) || g.id === undefined) continue;
          const copy = clone(g);
          copy.id = String(copy.id);
          const at = items.findIndex((c) => c.id === copy.id);
          if (at < 0) {
            if (syncInfo.deleted[copy.id] !== snapDeleted[copy.id]) continue; // removed here meanwhile
            delete syncInfo.deleted[copy.id];
            items.push(copy);
            changed = true;
          } else if (stillSame(items[at])) {
            items[at] = copy;
            changed = true;
          }
        }
        const removed: string[] = [];
        for (const id of gone ?? []) {
          const at = items.findIndex((c) => c.id === String(id));
          if (at >= 0 && stillSame(items[at])) {
            items.splice(at, 1);
            removed.push(String(id));
            changed = true;
          }
        }
        for (const id of sent ?? []) {
          if (id in syncInfo.deleted && syncInfo.deleted[id] === snapDeleted[id]) {
            delete syncInfo.deleted[id];
            changed = true;
          }
        }
        if (remoteMeta && syncInfo.metaAt === snap.metaAt) {
          state.meta = normMeta(remoteMeta.data);
          syncInfo.metaAt = remoteMeta.at;
          changed = true;
        }
        if (!changed) return { changed, removed };
        sortByAdded(items);
        await persist(true);
        show();
        hooks.applyMeta();
        for (const id of removed) {
          hooks.queueRemoveItem(id);
          hooks.removeCdAudio(id).catch(() => undefined);
        }
        return { changed, removed };
      },
    ),
  };
  return backend;
}

export { StorageError };
