// Where the storage layer reaches other areas of the page. Each area fills its slot when it is
// built; an empty slot does nothing, so the layer works (and is tested) on its own.
import type { CdRecord } from '../core/doc';

export const hooks = {
  // The full redraw of the page (shelf, side bar, account corner, ...).
  renderers: [] as Array<() => void>,
  // The item open in the editor (an item already in the collection), and closing the editor without asking.
  editorItemId: (): string | null => null,
  closeEditor: (): void => {},
  // A short message at the bottom of the page.
  toast: (_message: string): void => {},
  // Applies the loaded or changed meta (language, theme).
  applyMeta: (): void => {},
  // Sync: something changed here; start after the collection loaded.
  syncChanged: (): void => {},
  startSync: (): void => {},
  // Items removed elsewhere: their entries leave the play queue, their audio copies are deleted.
  queueRemoveItem: (_id: string): void => {},
  removeCdAudio: (_id: string): Promise<unknown> => Promise.resolve(),
  // The recovery window and the load state that tests and the desktop driver read.
  openRecovery: (): void => {},
  closeRecovery: (): void => {},
  loadState: (_state: 'ready' | 'error'): void => {},
  // The storage notice ("Changes are not saved...").
  showNotice: (): void => {},
  hideNotice: (): void => {},
  // The browser-only note.
  showLocalNote: (): void => {},
};

export function renderAll(): void {
  for (const r of hooks.renderers) r();
}

export function addRenderer(r: () => void): void {
  hooks.renderers.push(r);
}

export type ItemHook = (item: CdRecord) => void;
