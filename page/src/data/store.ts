// The collection's way to the disk: the host's commands in the desktop program, or the older
// local server's "/api/data" outside it.
import { IS_SHELL } from '../core/shell';
import { host } from './host';
import type { CollectionDoc } from '../core/doc';

export const UNREADABLE = 'collection_unreadable';
export const PING_MS = 4000;

export interface StoreApi {
  load(): Promise<unknown>;
  save(doc: CollectionDoc): Promise<void>;
}

export const shellStore: StoreApi = {
  load: () => host('load_data'),
  save: async (doc) => {
    await host('save_data', { data: doc });
  },
};

export function serverStore(fetchFn: typeof fetch = (...a) => fetch(...a)): StoreApi {
  return {
    async load() {
      const r = await fetchFn('/api/data', { cache: 'no-store' });
      if (!r.ok) throw new Error('load');
      return r.json();
    },
    async save(doc) {
      const r = await fetchFn('/api/data', {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(doc),
      });
      // The server's own refusal text travels on, so that "collection_unreadable" is seen.
      if (!r.ok) {
        let text = '';
        try {
          text = await r.text();
        } catch {
          /* no body */
        }
        throw new Error(text.includes(UNREADABLE) ? UNREADABLE : 'save');
      }
    },
  };
}

// Tells the local server that the page is open.
let pingTimer: ReturnType<typeof setInterval> | null = null;
export function startPing(fetchFn: typeof fetch = (...a) => fetch(...a)): void {
  if (pingTimer !== null) return;
  pingTimer = setInterval(() => {
    fetchFn('/api/ping', { cache: 'no-store' }).catch(() => {});
  }, PING_MS);
}

export const Store: StoreApi = IS_SHELL ? shellStore : serverStore();

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'code' in error) return String((error as { code: unknown }).code);
  return String(error);
}

export function isUnreadable(error: unknown): boolean {
  return errorText(error).includes(UNREADABLE);
}
