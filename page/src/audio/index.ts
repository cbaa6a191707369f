// The audio area's start: the facade for the areas built on it and for the end-to-end tests.
import type { Disposables } from '../core/disposables';
import { AudioLib } from './lib';
import { shelfHooks } from '../shelf/hooks';
import { plainPlayer, stopPlain } from './hooks';

export { AudioLib } from './lib';
export { audioSection } from './section';
export { playerHooks } from './hooks';

export function initAudio(app: Disposables): void {
  app.add(stopPlain);
  // The shelf's music view and playlists need to know which files are here.
  app.add(
    shelfHooks.audio.provide({
      available: () => AudioLib.ready,
      presentCount: (item) => {
        const files = (Array.isArray(item.audio) ? item.audio : []).map((a) => a.file);
        void AudioLib.check(files);
        return files.filter((f) => AudioLib.present.get(f) === true).length;
      },
    }),
  );
  (window as unknown as Record<string, unknown>).__ORBO_AUDIO__ = { AudioLib, player: plainPlayer };
}
