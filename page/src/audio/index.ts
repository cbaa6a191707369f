// The audio area's start: the library facade lent to the player, the player lent to the profile's and
// the editor's audio parts, and the facade for the end-to-end tests.
import type { Disposables } from '../core/disposables';
import { host } from '../data/host';
import { renderAll } from '../ui/render';
import { audioEvents, audioPort, type AudioPort } from '../player/audio-port';
import { audioElement } from '../player/player';
import { AudioLib } from './lib';
import { playerHooks, plainPlayer, stopPlain } from './hooks';
import { closePlaylistMenu, playlistButton } from './playlist-menu';

export { AudioLib } from './lib';
export { audioSection } from './section';
export { playerHooks } from './hooks';

// The facade as the player sees it; presence answers are shared.
const port: AudioPort = {
  get ready() {
    return AudioLib.ready;
  },
  present: AudioLib.present,
  rootDir: () => AudioLib.rootDir(),
  url: (file) => AudioLib.url(file),
  check: (files) => void AudioLib.check(files),
  async ensure(files) {
    const ask = [...new Set(files)].filter((f) => !AudioLib.present.has(f));
    if (!ask.length) return;
    const answers = await host('audio_present', { files: ask });
    ask.forEach((f, i) => AudioLib.present.set(f, answers[i] === true));
    audioEvents.presence.emit();
    renderAll();
  },
};

export function initAudio(app: Disposables): void {
  app.add(stopPlain);
  app.add(audioPort.provide(() => port));
  app.add(AudioLib.answered.on(() => audioEvents.presence.emit()));
  // Playing, the play state and forgetting removed files are the player's (player/links.ts).
  app.add(playerHooks.playlistButton.provide(playlistButton));
  app.add(() => closePlaylistMenu());
  (window as unknown as Record<string, unknown>).__ORBO_AUDIO__ = { AudioLib, player: () => plainPlayer() ?? audioElement() };
}
