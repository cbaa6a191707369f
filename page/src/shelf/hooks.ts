// Where the shelf meets other areas. Two directions:
//
// 1. `shelfHooks`: what other areas lend the shelf (the editor, the release profile, audio presence,
//    the player, the playlists). Each is a `Hook`: the area calls `provide(impl)` once at start and
//    keeps the answer (its unsubscribe) on its lifetime. Until a hook is provided, the shelf hides the
//    controls that need it (no add button without `openAdd`, no music view without `audio`, ...).
//
//      app.add(shelfHooks.openDetail.provide((id, discOnly) => openDetail(id, discOnly)));
//
// 2. `shelfApi`: what the shelf offers the others (removal with Undo, narrowing to a name, the current
//    view). They are providers the shelf fills at start; before that they do nothing.
//
//      await shelfApi.removeCds.current([item]);
//      shelfApi.finishDiscRemoval.current(removedItems, metaBefore, t('toastSaved', { title }));
import type { CdRecord, Meta } from '../core/doc';
import { Provider, type Unsubscribe } from '../core/events';
import type { Disposables } from '../core/disposables';

// One implementation lent by another area; the newest provided answers, and removing it brings back
// the one before (or none).
export class Hook<T> {
  private stack: T[] = [];

  provide(impl: T): Unsubscribe {
    this.stack = [...this.stack, impl];
    return () => {
      this.stack = this.stack.filter((f) => f !== impl);
    };
  }

  get(): T | null {
    return this.stack.length ? this.stack[this.stack.length - 1] : null;
  }
}

// Audio copies on this computer (desktop only).
export interface AudioPresence {
  // Whether the audio library can be used here at all.
  available(): boolean;
  // How many of the item's audio entries have their file on this computer. Files not yet known are
  // asked about once (the answer counts them as absent meanwhile); when answers arrive the provider
  // asks for a redraw (`renderAll`).
  presentCount(item: CdRecord): number;
}

// The play queue.
export interface PlayerHooks {
  // Plays the items (a set's members in disc order, or one item), starting at once.
  play(ids: readonly string[]): void;
  // The item of the current queue entry and whether the player is paused; null when nothing plays.
  current(): { cdId: string; paused: boolean } | null;
  // Removed items leave the queue.
  dropItems(ids: readonly string[]): void;
}

// Saved playlists.
export interface PlaylistHooks {
  // Draws the playlist "pl:" + id into the grid (which the shelf has emptied); `scope` ends at the
  // next draw. Answers the number of entries (the shelf shows the drag hint from two on).
  drawView(grid: HTMLElement, playlistId: string, scope: Disposables): number;
  // The floating add button in a playlist view ("Add music").
  openAddMusic(playlistId: string): void;
  // The card's playlist menu, opened from its button, for the release's member ids.
  toggleCardMenu(button: HTMLElement, ids: readonly string[]): void;
  // The side bar's "+ New playlist" and the pencil beside the current playlist (without this hook
  // the favorite window opens for playlists).
  openCreate(): void;
  openEdit(playlistId: string): void;
}

export const shelfHooks = {
  // The item editor for a new item (the add button and Ctrl+N). It reads the current view from
  // `shelfApi.currentView` to preset the medium or favorite.
  openAdd: new Hook<() => void>(),
  // The release profile: a standalone item with discOnly true, a set card with false (id of a member).
  openDetail: new Hook<(id: string, discOnly: boolean) => void>(),
  // The id of the item open in the editor (its card is marked) is read from `openEditor` in
  // data/events.ts.
  audio: new Hook<AudioPresence>(),
  player: new Hook<PlayerHooks>(),
  playlists: new Hook<PlaylistHooks>(),
};

export type FilterKind = 'composer' | 'performer' | 'type' | 'medium';

export const shelfApi = {
  // The shelf's current view: "all", "media:" + category, a favorite's id, "music" or "pl:" + id.
  currentView: new Provider<() => string>(() => 'all'),
  // Narrows the shelf to one name (closes the profile and statistics windows).
  showFiltered: new Provider<(kind: FilterKind, value: string, role?: string) => void>(() => {}),
  // Removes items with Undo (toast, favorites, playlists, queue, orders, audio copies later).
  // Answers false when the removal failed (the toast has said so).
  removeCds: new Provider<(items: readonly CdRecord[]) => Promise<boolean>>(async () => false),
  // The after-work of a removal that another save already made: `before` is `meta` from just before
  // it; `message` replaces the "Deleted …" toast text.
  finishDiscRemoval: new Provider<(items: readonly CdRecord[], before: Meta, message?: string) => void>(() => {}),
  // Ends selection mode, clears the filters and closes the filter panel.
  resetShelfTools: new Provider<() => void>(() => {}),
};
