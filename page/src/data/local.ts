// The browser-local backend: items and meta kept in the browser's storage, for the page opened
// in an ordinary browser. No change times, no removal marks, no queue, no covers, no sync.
import { clone, newLocalItemId, normMeta, type CdRecord } from '../core/doc';
import { t } from '../i18n/texts';
import { StorageError, type Backend } from './backend';
import { storageEvents } from './events';
import { setCds, state } from './state';

export const LOCAL_ITEMS_KEY = 'zem.collection.v1';
export const LOCAL_META_KEY = 'zem.meta.v1';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function browserStorage(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readJson(storage: KeyValueStore | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

export function createLocalBackend(storage: KeyValueStore | null = browserStorage()): Backend {
  let items: readonly CdRecord[] = [];

  // False when the browser refused to keep the list (its storage is full).
  function storeItems(): boolean {
    try {
      if (!storage) return false;
      storage.setItem(LOCAL_ITEMS_KEY, JSON.stringify(items));
      return true;
    } catch {
      return false;
    }
  }

  return {
    kind: 'local',
    async start() {
      storageEvents.localNote.emit();
      const stored = readJson(storage, LOCAL_ITEMS_KEY);
      items = Array.isArray(stored) ? (stored.filter((c) => typeof c === 'object' && c !== null) as CdRecord[]) : [];
      state.meta = normMeta(readJson(storage, LOCAL_META_KEY));
      setCds(items);
      storageEvents.loadState.emit('ready');
      storageEvents.metaApplied.emit();
    },
    async add(item, prospectiveId) {
      const id = prospectiveId ? String(prospectiveId) : newLocalItemId();
      items = [{ ...clone(item), id }, ...items.filter((c) => c.id !== id)];
      const kept = storeItems();
      setCds(items);
      if (!kept) throw new StorageError('local_full', id);
      return id;
    },
    async update(id, item) {
      const at = items.findIndex((c) => c.id === id);
      const copy = { ...clone(item), id };
      const next = items.slice();
      if (at >= 0) next[at] = copy;
      else next.unshift(copy);
      items = next;
      const kept = storeItems();
      setCds(items);
      if (!kept) throw new StorageError('local_full', id);
    },
    async remove(id) {
      items = items.filter((c) => c.id !== id);
      storeItems();
      setCds(items);
    },
    async saveMeta() {
      try {
        if (!storage) throw new Error('no storage');
        storage.setItem(LOCAL_META_KEY, JSON.stringify(state.meta));
      } catch {
        storageEvents.toast.emit(t('toastSaveFail'));
      }
    },
  };
}
