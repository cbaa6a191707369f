// Where the storage layer reaches other areas of the page: typed events, each with its unsubscribe.
// Nobody listening means nothing happens, so the layer works (and is tested) on its own.
import { Emitter, Provider } from '../core/events';

export type LoadState = 'ready' | 'error';

export const storageEvents = {
  // A short message at the bottom of the page.
  toast: new Emitter<string>(),
  // The storage notice ("Changes are not saved...") shown (true) or hidden (false).
  notice: new Emitter<boolean>(),
  // The recovery window opened (true) or closed (false) by the storage layer.
  recovery: new Emitter<boolean>(),
  // The load state that tests and the desktop driver read.
  loadState: new Emitter<LoadState>(),
  // The loaded or changed meta is to be applied (language, theme).
  metaApplied: new Emitter<void>(),
  // Something changed here (sync sends it shortly after); the collection loaded (sync starts).
  changed: new Emitter<void>(),
  started: new Emitter<void>(),
  // An item removed elsewhere: its queue entries and audio copies go.
  removedElsewhere: new Emitter<string>(),
  // The browser-only note.
  localNote: new Emitter<void>(),
};

// The item open in the editor (one already in the collection), and closing it without asking.
export interface OpenEditor {
  id: string;
  close(): void;
}
export const openEditor = new Provider<() => OpenEditor | null>(() => null);

// The windows other areas open: the release profile of an item (alone, or its whole set), the editor
// for a new item, the editor on an existing item (every member of its set as an entry).
export const windowOpeners = {
  profile: new Provider<(id: string, discOnly: boolean) => void>(() => {}),
  add: new Provider<() => void>(() => {}),
  edit: new Provider<(id: string) => void>(() => {}),
};
