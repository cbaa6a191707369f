// What the audio sections ask of the player and the playlists. The player's area provides these;
// until it does, a file plays through one plain audio element and playlists are not offered.
import { Provider } from '../core/events';
import type { CdRecord } from '../core/doc';
import { renderAll } from '../ui/render';
import { toast } from '../ui/toast';
import { t } from '../i18n/texts';
import { AudioLib } from './lib';
import { audioSorted } from './tracks';

export type PlayState = 'playing' | 'paused' | null;

// The plain player: one audio element, made on first use.
let plain: HTMLAudioElement | null = null;
let current: { id: string; file: string } | null = null;

function element(): HTMLAudioElement {
  if (plain) return plain;
  const a = document.createElement('audio');
  a.preload = 'metadata';
  a.addEventListener('play', renderAll);
  a.addEventListener('pause', renderAll);
  a.addEventListener('ended', () => {
    current = null;
    renderAll();
  });
  return (plain = a);
}

function plainPlay(item: CdRecord, file: string): void {
  void AudioLib.rootDir().then(
    () => {
      const a = element();
      current = { id: item.id, file };
      a.src = AudioLib.url(file);
      a.play().catch(() => toast(t('audioPlayError')));
    },
    () => toast(t('audioPlayError')),
  );
}

/** Stops the plain player (the page's end). */
export function stopPlain(): void {
  plain?.pause();
  plain?.removeAttribute('src');
  current = null;
}

export const plainPlayer = () => plain;

export const playerHooks = {
  /** Plays one file of an item (and queues the item's files after it). */
  play: new Provider<(item: CdRecord, file: string) => void>(plainPlay),
  /** Plays the item from its first playable file. */
  playAll: new Provider<(item: CdRecord) => void>((item) => {
    const first = audioSorted(item.audio).find((a) => AudioLib.present.get(a.file) === true);
    if (first) playerHooks.play.current(item, first.file);
  }),
  /** Plays (or only queues) the audio of several items in order. */
  playItems: new Provider<(items: CdRecord[], start: boolean) => void>((items, start) => {
    const first = items.find((i) => audioSorted(i.audio).some((a) => AudioLib.present.get(a.file) === true));
    if (first && start) playerHooks.playAll.current(first);
  }),
  /** Toggles play of the current entry. */
  toggle: new Provider<() => void>(() => {
    const a = element();
    if (a.paused) void a.play().catch(() => {});
    else a.pause();
  }),
  /** Whether this file is the current entry, playing or paused. */
  stateOf: new Provider<(itemId: string, file: string) => PlayState>((id, file) =>
    current && plain && current.id === id && current.file === file ? (plain.paused ? 'paused' : 'playing') : null),
  /** Takes files of an item out of the play queue and out of every saved playlist. */
  forget: new Provider<(itemId: string, files: readonly string[]) => void>(() => {}),
  /** The "+ Playlist" menu of one file, or null when playlists are not offered. */
  playlistButton: new Provider<(item: CdRecord, file: string, id: string) => HTMLElement | null>(() => null),
};
