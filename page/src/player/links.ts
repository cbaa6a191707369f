// Where the player and the playlists meet the other areas: what they lend the shelf (playing a
// release, the current entry, the playlist view, the card menu, "Add music") and the profile's
// Audio section (playing, toggling, forgetting files, the "+ Playlist" menu).
import type { CdRecord } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { state } from '../data/state';
import { playerHooks } from '../audio/hooks';
import { shelfApi, shelfHooks } from '../shelf/hooks';
import { matches, orderOf, sortList } from '../shelf/rules';
import { model } from '../shelf/model';
import { openAlbumDlg } from '../catalogue/ui/favorites';
import { el } from '../ui/dom';
import { audio } from './audio-port';
import { currentEntry, dropEntries, findItem, isCurrent, isPlaying, playAudio, playSet, togglePlay } from './player';
import { entryKey, type QueueEntry } from './queue';
import {
  filePlaylistButton, findPlaylist, openAddMusic, playlistView, prunePlaylists, shelfLink, toggleCardPlMenu,
} from '../playlists/view';

function items(ids: readonly string[]): CdRecord[] {
  return ids.map((id) => findItem(id)).filter((c): c is CdRecord => !!c);
}

export function linkAreas(app: Disposables): void {
  app.add(
    shelfLink.provide(() => ({
      view: () => shelfApi.currentView.current(),
      setView: () => {},
      matches: (item, q) => matches(item, q),
      // The music view's items in its sort order.
      musicItems: () =>
        sortList(
          state.cds.filter((c) => Array.isArray(c.audio) && c.audio.some((a) => a && audio().present.get(a.file) === true)),
          model.sortKey,
          orderOf('music', state.meta),
        ),
    })),
  );

  // The shelf: a card in the music view plays its release; cards show what is playing.
  app.add(
    shelfHooks.player.provide({
      play: (ids) => {
        const list = items(ids);
        if (list.length > 1) void playSet(list, true);
        else if (list[0]) void playAudio(list[0]);
      },
      current: () => {
        const cur = currentEntry();
        return cur ? { cdId: cur.cdId, paused: !isPlaying() } : null;
      },
      dropItems: (ids) => {
        const gone = new Set(ids);
        dropEntries((e) => gone.has(e.cdId));
      },
    }),
  );
  app.add(
    shelfHooks.playlists.provide({
      drawView: (grid: HTMLElement, id: string, scope: Disposables) => {
        const pl = findPlaylist(state.meta, id);
        grid.replaceChildren(pl ? playlistView(pl, scope) : el('p', { class: 'empty' }));
        return pl?.items.length ?? 0;
      },
      openAddMusic,
      toggleCardMenu: (button: HTMLElement, ids: readonly string[]) => {
        const list = items(ids);
        if (list.length) toggleCardPlMenu(list[0].id, list, button);
      },
      openCreate: () => openAlbumDlg('new', '', 'playlist', []),
      openEdit: (id: string) => openAlbumDlg('edit', id, 'playlist'),
    }),
  );

  // The profile's Audio section and the album profile.
  app.add(playerHooks.play.provide((item, file) => void playAudio(item, file)));
  app.add(playerHooks.playAll.provide((item) => void playAudio(item)));
  app.add(playerHooks.playItems.provide((list, start) => void playSet(list, start)));
  app.add(playerHooks.toggle.provide(togglePlay));
  app.add(playerHooks.stateOf.provide((id, file) => (isCurrent(id, file) ? (isPlaying() ? 'playing' : 'paused') : null)));
  app.add(
    playerHooks.forget.provide((itemId, files) => {
      const gone = new Set(files.map((file) => entryKey({ cdId: itemId, file })));
      const test = (e: QueueEntry) => gone.has(entryKey(e));
      dropEntries(test);
      void prunePlaylists(test);
    }),
  );
  app.add(playerHooks.playlistButton.provide((item, file, id) => filePlaylistButton(item, file, id)));
}
