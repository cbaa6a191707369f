// The collection's way to the disk: the host's commands in the desktop program, or the older
// local server's "/api/data" outside it.
import { IS_SHELL } from '../core/shell';
import { host } from './host';
import type { DocChange } from '../core/change';
import type { CollectionDoc } from '../core/doc';
import { NoRoute } from './host';

export const UNREADABLE = 'collection_unreadable';
// The host's file is not the document a change was made for: the whole document is saved instead.
export const CHANGED = 'collection_changed';
export const PING_MS = 4000;

// The refusal a failed answer of the host stands for: its text is the code itself.
function refusal(text: string): string | null {
  const code = text.trim();
  return code === UNREADABLE || code === CHANGED ? code : null;
}

export interface StoreApi {
  load(): Promise<unknown>;
  save(doc: CollectionDoc): Promise<void>;
  // Saves a change to the document the host holds; answers the new revision. Fails with
  // "collection_changed", or with NoRoute where the host has no such command.
  saveChange?(change: DocChange, base: string | null): Promise<string>;
  // Lets the host make ready what the first change needs, while nothing else is going on.
  prepareChanges?(): Promise<void>;
}

export const shellStore: StoreApi = {
  load: () => host('load_data'),
  save: async (doc) => {
    await host('save_data', { data: doc });
  },
  saveChange: async (change, base) => (await host('save_changes', { ...change, base })).revision,
  prepareChanges: async () => {
    await host('prepare_changes');
  },
};

export function serverStore(fetchFn: typeof fetch = (...a) => fetch(...a)): StoreApi {
  return {
    // Serve mode's command route; a server without it answers 404 (or 405 for a POST it does not take).
    async saveChange(change, base) {
      const r = await fetchFn('/api/invoke/save_changes', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ...change, base }),
      });
      if (r.status === 404 || r.status === 405) throw new NoRoute('save_changes');
      const text = await r.text().catch(() => '');
      if (!r.ok) throw new Error(refusal(text) ?? 'save');
      return String((JSON.parse(text) as { revision?: unknown }).revision ?? '');
    },
    async prepareChanges() {
      await fetchFn('/api/invoke/prepare_changes', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    },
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
      // The server's own refusal travels on, so that an unreadable file is seen as such.
      if (!r.ok) {
        let text = '';
        try {
          text = await r.text();
        } catch {
          /* no body */
        }
        throw new Error(refusal(text) === UNREADABLE ? UNREADABLE : 'save');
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
  return errorText(error) === UNREADABLE;
}

export function isChanged(error: unknown): boolean {
  return errorText(error) === CHANGED;
}
