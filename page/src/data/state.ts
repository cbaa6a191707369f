// The page's collection state: one store for `cds`, `meta`, `loaded` and the sync info, filled and
// replaced by the storage layer only. Records and lists are never changed in place: an update
// replaces the changed record and the list that holds it, and shares everything else.
import { createStore } from '../core/store';
import { emptyMeta, type CdRecord, type Meta, type SyncInfo } from '../core/doc';
import type { Backend } from './backend';
import { openEditor, storageEvents } from './events';
import { t } from '../i18n/texts';

export interface CollectionState {
  readonly cds: readonly CdRecord[];
  readonly meta: Meta;
  readonly loaded: boolean;
  readonly sync: SyncInfo;
}

export const emptySync = (): SyncInfo => ({ metaAt: 0, deleted: {}, account: '' });

export const collection = createStore<CollectionState>({ cds: [], meta: emptyMeta(), loaded: false, sync: emptySync() });

export interface DownloadsApi {
  // May answer false (or a promise of false) when the person declined to save.
  download(data: Blob, fileName: string): void | boolean | Promise<void | boolean>;
}

// The fields the rest of the page reads and the storage layer writes; the collection fields live
// in the store, so every change reaches its subscribers.
export const state = {
  get cds(): readonly CdRecord[] {
    return collection.get().cds;
  },
  set cds(cds: readonly CdRecord[]) {
    collection.set({ cds });
  },
  get meta(): Meta {
    return collection.get().meta;
  },
  set meta(meta: Meta) {
    collection.set({ meta });
  },
  get loaded(): boolean {
    return collection.get().loaded;
  },
  set loaded(loaded: boolean) {
    collection.set({ loaded });
  },
  backend: null as Backend | null,
  acct: { loading: true } as Record<string, unknown>,
  downloadsApi: null as DownloadsApi | null,
};

// Makes the list the page's items (the store's subscribers redraw). An editor open on an item that
// is gone closes.
export function setCds(list: readonly CdRecord[]): void {
  collection.set({ cds: list, loaded: true });
  const open = openEditor.current();
  if (open !== null && !list.some((c) => c.id === open.id)) {
    open.close();
    storageEvents.toast.emit(t('toastGone'));
  }
}
