// The player area: the play queue, the bar and its panel, saved playlists and their views.
import type { Disposables } from '../core/disposables';
import { addRenderer } from '../ui/render';
import { initPlayerCore } from './player';
import { initQueuePanel, renderPlaylist, togglePlaylistPanel } from './panel';
import { initPlaylists } from '../playlists/view';

export {
  closePlayer, currentEntry, dropEntries, entryText, enqueueCd, isCurrent, isPlaying, jumpTo, loadTrack, moveQueue, player, playerEvents,
  playAudio, playMode, playSet, plItemPlayable, renderPlayer, restorePlaylist, stepTrack, togglePlay,
} from './player';
export { renderPlaylist, togglePlaylistPanel } from './panel';
export { audio, audioPort, audioEvents, audioSorted, audioTitle, discTracks, type AudioPort } from './audio-port';
export { discRuns } from './rows';
export { dragRows, rowBlock } from './drag';
export { foldButton, thumb } from './widgets';
export {
  addToPlaylist, changePlaylist, discItems, openAddMusic, playPlaylist, playlistNav, playlistView, prunePlaylists, toggleCardPlMenu,
  toggleInPlaylist,
} from '../playlists/view';

export function initPlayer(app: Disposables): void {
  initPlayerCore(app, () => togglePlaylistPanel());
  initQueuePanel(app);
  app.add(addRenderer(renderPlaylist));
  initPlaylists(app);
}
