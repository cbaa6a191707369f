// The audio area's start: the facade for the areas built on it and for the end-to-end tests.
import type { Disposables } from '../core/disposables';
import { AudioLib } from './lib';
import { plainPlayer, stopPlain } from './hooks';

export { AudioLib } from './lib';
export { audioSection } from './section';
export { playerHooks } from './hooks';

export function initAudio(app: Disposables): void {
  app.add(stopPlain);
  (window as unknown as Record<string, unknown>).__ORBO_AUDIO__ = { AudioLib, player: plainPlayer };
}
