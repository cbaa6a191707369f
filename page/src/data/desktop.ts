// The desktop backend: the collection in the program's data folder, saved after every change, one
// save after another, rolled back when a save fails. Records and lists are replaced, never changed
// in place, so a rollback only puts the previous references back and nothing copies the collection.
import { clone, isCollectionDoc, mergeLists, newImportedItemId, newItemId, normMeta, normSync, type CdRecord, type CollectionDoc, type Meta, type SyncInfo } from '../core/doc';
import { StorageError, sortByAdded, stampOf, type Backend, type FavoriteChoice, type RemoteMeta, type Snapshot, type SyncResult } from './backend';
import { Covers, type CoversApi } from './covers';
import { storageEvents } from './events';
import { hideNotice, showNotice } from './notice';
import { collection, setCds, state } from './state';
import { Store, UNREADABLE, isChanged, isUnreadable, type StoreApi } from './store';
import { docChange, replacedInPlace } from '../core/change';
import { NoRoute } from './host';

type Op = 'add' | 'update' | 'remove' | 'changeDiscs' | 'restore' | 'saveMeta' | 'saveRelease' | 'importDoc' | 'applySync' | 'retry';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isPicture = (v: unknown): v is string => typeof v === 'string' && v.startsWith('data:image/');
const holdsPicture = (c: CdRecord) => isPicture(c.photo) || (isObject(c.set) && isObject(c.set.cover) && isPicture(c.set.cover.photo));

export interface DesktopBackend extends Backend {
  kind: 'desktop';
  // For tests and the recovery window.
  readonly isReady: boolean;
  readonly committed: CollectionDoc | null;
  readonly items: readonly CdRecord[];
  readonly syncInfo: SyncInfo;
}

// From this many items on, writing the file takes longer than drawing an edit and painting it, so an
// edit is shown while the host writes it; below, the redraw would only hold up the host's answer.
export const SHOW_WHILE_WRITING = 5000;
// How long after the start the host is asked to make ready for changes.
export const PREPARE_AFTER_MS = 1500;

export function createDesktopBackend(
  store: StoreApi = Store,
  covers: CoversApi = Covers,
  now: () => number = Date.now,
  showWhileWriting = SHOW_WHILE_WRITING,
): DesktopBackend {
  let items: readonly CdRecord[] = [];
  let syncInfo: SyncInfo = { metaAt: 0, deleted: {}, account: '' };
  // The removal marks changed: a new map (the former one may be kept for a rollback).
  const markDeleted = (change: (deleted: Record<string, number>) => void) => {
    const deleted = { ...syncInfo.deleted };
    change(deleted);
    syncInfo = { ...syncInfo, deleted };
  };
  let ready = false;
  let committed: CollectionDoc | null = null;
  let writes: Promise<unknown> = Promise.resolve();
  // Saving changes instead of the whole document: the host's revision after the last change saved
  // (null after a load or a whole save), and whether the next save must be whole (after a failure
  // whose outcome on the host is unknown) or every save (a host without the command).
  let revision: string | null = null;
  let wholeNext = false;
  let changesRouted = typeof store.saveChange === 'function';

  // The list last found holding no picture. Records are replaced when they change, so after an
  // edit in place only the replaced records need a look.
  let noPictures: readonly CdRecord[] | null = null;

  // Moves cover pictures out of the document into cover files; identical pictures once per pass.
  // An item that changes is replaced by a changed copy.
  async function coversToFiles(): Promise<void> {
    if (!covers.ready) return;
    if (noPictures) {
      const pairs = noPictures === items ? [] : replacedInPlace(noPictures, items);
      if (pairs && !pairs.some(([, c]) => holdsPicture(c))) {
        noPictures = items;
        return;
      }
    }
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
    // The copy of `o` with its picture moved, or `o` itself when it stays.
    const moved = async <T extends Record<string, unknown>>(o: T): Promise<T> => {
      if (!isPicture(o.photo)) return o;
      const name = await store1(o.photo);
      if (name === null) return o; // stays inside the document
      const { photo: _photo, ...rest } = o;
      return { ...rest, photoFile: name } as unknown as T;
    };
    let next: CdRecord[] | null = null;
    let kept = 0; // pictures that stay inside the document (their cover file could not be made)
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      const hasSetPicture = isObject(item.set) && isObject(item.set.cover) && isPicture(item.set.cover.photo);
      if (!isPicture(item.photo) && !hasSetPicture) continue;
      let copy = await moved(item);
      if (hasSetPicture) {
        const set = item.set as unknown as Record<string, unknown> & { cover: Record<string, unknown> };
        const cover = await moved(set.cover);
        if (cover !== set.cover) copy = { ...copy, set: { ...set, cover } as unknown as CdRecord['set'] };
      }
      if (holdsPicture(copy)) kept++;
      if (copy === item) continue;
      next ??= items.slice();
      next[i] = copy;
    }
    if (next) items = next;
    noPictures = kept ? null : items;
  }

  async function persist(fromSync = false): Promise<void> {
    if (!ready) throw new Error(UNREADABLE);
    await coversToFiles();
    // Shares the records: none is changed in place after this.
    const doc: CollectionDoc = { cds: items as CdRecord[], meta: state.meta, sync: syncInfo };
    if (!(await saveChange(doc))) {
      await store.save(doc);
      revision = null;
      wholeNext = false;
    }
    committed = doc;
    hideNotice();
    if (!fromSync) storageEvents.changed.emit();
  }

  // True when the change was saved; false when the whole document must be sent.
  async function saveChange(doc: CollectionDoc): Promise<boolean> {
    if (!changesRouted || wholeNext || !committed || !store.saveChange) return false;
    const prev = { cds: committed.cds, meta: committed.meta as Meta, sync: committed.sync as SyncInfo };
    const change = docChange(prev, { cds: doc.cds, meta: doc.meta as Meta, sync: doc.sync as SyncInfo }, revision === null);
    if (!change) return false;
    try {
      revision = await store.saveChange(change, revision);
      return true;
    } catch (error) {
      if (error instanceof NoRoute) changesRouted = false;
      else if (!isChanged(error)) {
        revision = null;
        wholeNext = true;
        throw error;
      }
      return false;
    }
  }

  // A moment after the collection is shown, the host makes ready what the first change needs (so
  // that the first edit is as quick as the others), out of the way of the page's first drawing.
  function prepareChanges(): void {
    if (!changesRouted || !store.prepareChanges) return;
    const prepare = store.prepareChanges.bind(store);
    setTimeout(() => void prepare().catch(() => undefined), PREPARE_AFTER_MS);
  }

  function show(): void {
    collection.set({ sync: syncInfo });
    setCds(items);
  }

  function goUnreadable(): void {
    ready = false;
    state.loaded = false;
    storageEvents.recovery.emit(true);
    storageEvents.loadState.emit('error');
  }

  // The write queue: one write after another, each rolled back on failure.
  let queuedCount = 0;
  let unfinished = 0;
  function queued<A extends unknown[], R>(op: Op, run: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
    return (...args: A) => {
      queuedCount++;
      unfinished++;
      const result = writes.then(async () => {
        if (!ready) throw new Error(UNREADABLE);
        const keptItems = items;
        const keptSync = syncInfo;
        const keptMeta = state.meta;
        try {
          return await run(...args);
        } catch (error) {
          const newMetaAt = syncInfo.metaAt;
          items = keptItems;
          syncInfo = keptSync;
          if (op === 'saveMeta' || op === 'retry') {
            syncInfo = { ...syncInfo, metaAt: newMetaAt };
            showNotice();
          }
          if (op === 'saveRelease' || op === 'importDoc' || op === 'applySync') state.meta = keptMeta;
          show();
          if (isUnreadable(error)) goUnreadable();
          throw error;
        }
      });
      writes = result.catch(() => undefined).finally(() => unfinished--);
      return result;
    };
  }

  // Where each item is, for changes of several items at once.
  const indexOf = (list: readonly CdRecord[]) => {
    const at = new Map<string, number>();
    list.forEach((c, i) => at.set(c.id, i));
    return at;
  };

  function applyChanges(changes: CdRecord[], removed: string[], stamp: number): void {
    const gone = new Set(removed.map(String));
    const next = gone.size ? items.filter((c) => !gone.has(String(c.id))) : items.slice();
    if (gone.size) markDeleted((d) => gone.forEach((id) => (d[id] = stamp)));
    const at = indexOf(next);
    for (const change of changes) {
      if (!isObject(change)) continue;
      const copy = clone(change);
      copy.id = copy.id ? String(copy.id) : newItemId();
      if (gone.has(copy.id)) continue;
      copy.updatedAt = stamp;
      const i = at.get(copy.id);
      if (i !== undefined) next[i] = copy;
      else at.set(copy.id, next.push(copy) - 1);
    }
    items = next;
  }

  // Edits of items in a row share one write: an edit asked for when no write is waiting or under
  // way is written alone at once; edits asked for while one is (with nothing else queued after
  // them) go together in the next write. Each edit's promise settles when the write that holds it
  // does: resolved once it is on disk, rejected (and rolled back with the others of its write)
  // when that write fails.
  interface Edit {
    id: string;
    item: CdRecord;
    settle: (error?: unknown) => void;
  }
  let gathering: { edits: Edit[]; at: number } | null = null;
  const writeEdits = queued('update', async (batch: { edits: Edit[] }) => {
    if (gathering === batch) gathering = null;
    const stamp = now();
    const next = items.slice();
    // Where each edited item is: looked up one by one for a few edits, through a map for many.
    let at: Map<string, number> | null = null;
    if (batch.edits.length > 8) {
      at = new Map();
      for (let i = 0; i < next.length; i++) if (!at.has(next[i].id)) at.set(next[i].id, i);
    }
    const refused = new Map<Edit, unknown>();
    for (const edit of batch.edits) {
      try {
        const copy: CdRecord = { ...clone(edit.item), id: edit.id, updatedAt: stamp };
        const found = at ? at.get(edit.id) : next.findIndex((c) => c.id === edit.id);
        const i = found === undefined || found < 0 ? undefined : found;
        if (i !== undefined) next[i] = copy;
        else {
          const end = next.push(copy) - 1;
          at?.set(edit.id, end);
        }
      } catch (error) {
        refused.set(edit, error);
      }
    }
    items = next;
    if (items.length >= showWhileWriting) {
      // The page shows the edits while the host writes them (a failure puts the former records
      // back); the write is sent first, so the redraw runs alongside it.
      const written = persist();
      show();
      await written;
    } else await persist();
    show();
    return refused;
  });

  function update(id: string, item: CdRecord): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const edit: Edit = { id, item, settle: (error) => (error === undefined ? resolve() : reject(error)) };
      if (gathering && gathering.at === queuedCount) {
        gathering.edits.push(edit);
        return;
      }
      const batch = { edits: [edit], at: 0 };
      gathering = unfinished ? batch : null;
      writeEdits(batch).then(
        (refused) => batch.edits.forEach((e) => e.settle(refused.get(e))),
        (error) => batch.edits.forEach((e) => e.settle(error ?? new Error('save'))),
      );
      batch.at = queuedCount;
    });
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
        storageEvents.recovery.emit(false);
        if (covers.ready) {
          try {
            await covers.rootDir();
          } catch {
            covers.ready = false;
          }
        }
        items = doc.cds;
        revision = null;
        wholeNext = false;
        syncInfo = normSync(doc.sync);
        state.meta = normMeta(doc.meta);
        committed = { cds: doc.cds, meta: state.meta, sync: syncInfo };
        show();
        storageEvents.loadState.emit('ready');
        storageEvents.metaApplied.emit();
        storageEvents.started.emit();
        prepareChanges();
      } catch (error) {
        goUnreadable();
        throw error;
      }
      if (covers.ready) {
        if (items.some(holdsPicture)) {
          try {
            await backend.retry!();
          } catch {
            showNotice();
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

    update,

    remove: queued('remove', async (id: string) => {
      items = items.filter((c) => c.id !== id);
      const stamp = now();
      markDeleted((d) => (d[id] = stamp));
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
      const next = items.filter((c) => c.id !== copy.id);
      next.push(copy);
      if (copy.id in syncInfo.deleted) markDeleted((d) => delete d[copy.id]);
      sortByAdded(next);
      items = next;
      await persist();
      show();
    }),

    saveMeta: queued('saveMeta', async () => {
      syncInfo = { ...syncInfo, metaAt: now() };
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
      syncInfo = { ...syncInfo, metaAt: stamp };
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
      const deleted = { ...syncInfo.deleted };
      let next: CdRecord[];
      if (replace) {
        const ids = new Set(incoming.map((c) => c.id));
        for (const c of items) if (!ids.has(c.id)) deleted[c.id] = stamp;
        next = incoming.map((c) => {
          delete deleted[c.id];
          return { ...c, updatedAt: stamp };
        });
        if (Object.keys(incomingMeta.settings).length === 0) incomingMeta.settings = clone(state.meta.settings);
        state.meta = incomingMeta;
      } else {
        next = items.slice();
        const at = indexOf(next);
        for (const c of incoming) {
          const i = at.get(c.id);
          if (i === undefined) {
            delete deleted[c.id];
            at.set(c.id, next.push({ ...c, updatedAt: stamp }) - 1);
          } else if (stampOf(c) > stampOf(next[i])) {
            next[i] = { ...c, updatedAt: stamp };
          }
        }
        state.meta = mergeLists(state.meta, incomingMeta);
      }
      sortByAdded(next);
      items = next;
      syncInfo = { ...syncInfo, deleted, metaAt: stamp };
      await persist();
      show();
      storageEvents.metaApplied.emit();
      return incoming.length;
    }),

    snapshot(): Snapshot {
      if (!ready || !committed) throw new Error(UNREADABLE);
      const sync = committed.sync as SyncInfo;
      // The records are shared (never changed in place); the lists and maps are the snapshot's own.
      return {
        cds: committed.cds.slice(),
        meta: clone(committed.meta) as Meta,
        deleted: { ...sync.deleted },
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

        const next = items.slice();
        const sync: SyncInfo = { ...syncInfo, deleted: { ...syncInfo.deleted } };
        if (typeof account === 'string' && account && account !== sync.account) {
          sync.account = account;
          changed = true;
        }
        const at = indexOf(next);
        for (const g of got ?? []) {
          if (!isObject(g) || g.id === undefined) continue;
          const copy = clone(g);
          copy.id = String(copy.id);
          const i = at.get(copy.id);
          if (i === undefined) {
            if (sync.deleted[copy.id] !== snapDeleted[copy.id]) continue; // removed here meanwhile
            delete sync.deleted[copy.id];
            at.set(copy.id, next.push(copy) - 1);
            changed = true;
          } else if (stillSame(next[i])) {
            next[i] = copy;
            changed = true;
          }
        }
        const removed: string[] = [];
        const leaving = new Set<string>();
        for (const id of gone ?? []) {
          const i = at.get(String(id));
          if (i !== undefined && !leaving.has(String(id)) && stillSame(next[i])) {
            leaving.add(String(id));
            removed.push(String(id));
            changed = true;
          }
        }
        for (const id of sent ?? []) {
          if (id in sync.deleted && sync.deleted[id] === snapDeleted[id]) {
            delete sync.deleted[id];
            changed = true;
          }
        }
        if (remoteMeta && sync.metaAt === snap.metaAt) {
          state.meta = normMeta(remoteMeta.data);
          sync.metaAt = remoteMeta.at;
          changed = true;
        }
        if (!changed) return { changed, removed };
        const kept = leaving.size ? next.filter((c) => !leaving.has(c.id)) : next;
        sortByAdded(kept);
        items = kept;
        syncInfo = sync;
        await persist(true);
        show();
        storageEvents.metaApplied.emit();
        for (const id of removed) storageEvents.removedElsewhere.emit(id);
        return { changed, removed };
      },
    ),
  };
  return backend;
}

export { StorageError };
