// The player area: the play queue, the bar and its panel, saved playlists and their views.
import { replacedInPlace } from '../core/change';
import type { CdRecord } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { collection, state } from '../data/state';
import { addRenderer } from '../ui/render';
import * as core from './player';
import { initPlayerCore } from './player';
import { initQueuePanel, renderPlaylist, togglePlaylistPanel } from './panel';
import * as playlists from '../playlists/view';
import { initPlaylists } from '../playlists/view';
import { entryKey, type QueueEntry } from './queue';
import { audio } from './audio-port';
import { linkAreas } from './links';

declare global {
  interface Window {
    __ORBO_PLAYER__?: Record<string, unknown>;
  }
}

export {
  closePlayer, currentEntry, dropEntries, entryText, enqueueCd, isCurrent, isPlaying, jumpTo, loadTrack, moveQueue, player, playerEvents,
  playAudio, playMode, playSet, plItemPlayable, reloadSource, renderPlayer, restorePlaylist, stepTrack, togglePlay,
} from './player';
export { renderPlaylist, togglePlaylistPanel } from './panel';
export { audio, audioPort, audioEvents, audioSorted, audioTitle, discTracks, type AudioPort } from './audio-port';
export { discRuns } from './rows';
export { dragRows, rowBlock } from './drag';
export { foldButton, thumb } from './widgets';
export {
  addToPlaylist, changePlaylist, discItems, openAddMusic, playPlaylist, playlistView, prunePlaylists, toggleCardPlMenu,
  toggleInPlaylist,
} from '../playlists/view';

// The library paths each item lists, to see what a change of the collection took away.
function listed(cds: readonly CdRecord[]): Map<string, Set<string>> {
  const m = new Map<string, Set<string>>();
  for (const c of cds) m.set(c.id, new Set((Array.isArray(c.audio) ? c.audio : []).map((a) => a?.file).filter((f): f is string => typeof f === 'string')));
  return m;
}

/**
 * Items removed from the collection and files removed from an item (here, by sync or by an import)
 * leave the play queue and every saved playlist at once.
 */
function watchRemovals(app: Disposables): void {
  let before: readonly CdRecord[] | null = null;
  // The files of `before`'s items, listed when the collection first changes (not while it is
  // first shown).
  let files: Map<string, Set<string>> | null = null;
  app.add(
    collection.subscribe(() => {
      if (!state.loaded || state.cds === before) return;
      if (before === null) {
        before = state.cds;
        return;
      }
      files ??= listed(before);
      const gone = new Set<string>();
      // An edit of a few items: only their lists are looked at again.
      const pairs = before && replacedInPlace(before, state.cds);
      if (pairs) {
        for (const [, item] of pairs) {
          const was = files.get(item.id);
          const now = listed([item]).get(item.id)!;
          if (was) for (const f of was) if (!now.has(f)) gone.add(entryKey({ cdId: item.id, file: f }));
          files.set(item.id, now);
        }
      } else {
        const now = listed(state.cds);
        for (const [id, set] of files) {
          const still = now.get(id);
          for (const f of set) if (!still?.has(f)) gone.add(entryKey({ cdId: id, file: f }));
        }
        files = now;
      }
      before = state.cds;
      if (!gone.size) return;
      const test = (e: QueueEntry) => gone.has(entryKey(e));
      queueMicrotask(() => {
        core.dropEntries(test);
        void playlists.prunePlaylists(test);
      });
    }),
  );
}

export function initPlayer(app: Disposables): void {
  initPlayerCore(app, () => togglePlaylistPanel());
  initQueuePanel(app);
  app.add(addRenderer(renderPlaylist));
  initPlaylists(app);
  watchRemovals(app);
  linkAreas(app);
  // For the end-to-end tests and the areas built on top.
  window.__ORBO_PLAYER__ = { ...core, ...playlists, audio, togglePlaylistPanel };
}
