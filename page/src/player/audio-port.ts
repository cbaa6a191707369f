// What the player needs of the audio library: whether it is available, the folder, file addresses
// and which files are here. By default the page's audio facade (`AudioLib`) answers; tests lend
// their own through `audioPort`.
import type { AudioEntry, CdRecord } from '../core/doc';
import { Emitter, Provider } from '../core/events';
import { host } from '../data/host';
import { AudioLib } from '../audio/lib';
import { audioSorted as sortedEntries, audioTitle, discTracks, type DiscTrack } from '../audio/tracks';

export { audioTitle, discTracks, type DiscTrack };

export interface AudioPort {
  readonly ready: boolean;
  readonly present: Map<string, boolean>;
  rootDir(): Promise<string>;
  url(file: string): string;
  // Asks about the paths not known yet (once each); the page redraws when answered.
  check(files: readonly string[]): void;
  // Asks about the paths not known yet and waits for the answer; rejects when the question fails.
  ensure(files: readonly string[]): Promise<void>;
}

/** Presence answers arrived (the player and the playlist view redraw). */
export const audioEvents = { presence: new Emitter<void>() };

const libraryPort: AudioPort = {
  get ready() {
    return AudioLib.ready;
  },
  get present() {
    return AudioLib.present;
  },
  rootDir: () => AudioLib.rootDir(),
  url: (file) => AudioLib.url(file),
  check: (files) => void AudioLib.check(files),
  async ensure(files) {
    const unknown = [...new Set(files)].filter((f) => !AudioLib.present.has(f));
    if (!unknown.length) return;
    const answer = await host('audio_present', { files: unknown });
    unknown.forEach((f, i) => AudioLib.present.set(f, answer[i] === true));
    audioEvents.presence.emit();
  },
};

export const audioPort = new Provider<() => AudioPort>(() => libraryPort);
export const audio = (): AudioPort => audioPort.current();

/** The item's audio in track order (none last), then by name with numbers by value. */
export const audioSorted = (item: CdRecord): AudioEntry[] => sortedEntries(item.audio);
