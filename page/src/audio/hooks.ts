// What the audio sections ask of the player and the playlists. The player's area provides these;
// until it does, a file plays through one plain audio element and playlists are not offered.
import { Provider } from '../core/events';
import type { CdRecord } from '../core/doc';

export type PlayState = 'playing' | 'paused' | null;

export const playerHooks = {
  /** Plays one file of an item (and queues the item's files after it). */
  play: new Provider<(item: CdRecord, file: string) => void>(() => {}),
  /** Plays the item from its first playable file. */
  playAll: new Provider<(item: CdRecord) => void>(() => {}),
  /** Toggles play of the current entry. */
  toggle: new Provider<() => void>(() => {}),
  /** Whether this file is the current entry, playing or paused. */
  stateOf: new Provider<(itemId: string, file: string) => PlayState>(() => null),
  /** Takes files of an item out of the play queue and out of every saved playlist. */
  forget: new Provider<(itemId: string, files: readonly string[]) => void>(() => {}),
  /** The "+ Playlist" menu of one file, or null when playlists are not offered. */
  playlistButton: new Provider<(item: CdRecord, file: string, id: string) => HTMLElement | null>(() => null),
};
