// What the player needs of the audio library: whether it is available, the folder, file addresses
// and which files are here. The audio area provides the real facade (`provideAudio`); until then a
// small one on the host's commands answers.
import type { AudioEntry, CdRecord } from '../core/doc';
import { IS_SHELL, fileUrl, shell } from '../core/shell';
import { Emitter, Provider } from '../core/events';
import { host } from '../data/host';
import { cmpText } from '../catalogue/compare';

export interface AudioPort {
  readonly ready: boolean;
  readonly present: ReadonlyMap<string, boolean>;
  rootDir(): Promise<string>;
  url(file: string): string;
  // Asks about the paths not known yet (once each); the shelf and the player redraw when answered.
  check(files: readonly string[]): void;
  // Asks about the paths not known yet and waits for the answer; rejects when the question fails.
  ensure(files: readonly string[]): Promise<void>;
}

/** Presence answers arrived (the player and the playlist view redraw). */
export const audioEvents = { presence: new Emitter<void>() };

const present = new Map<string, boolean>();
let root = '';
let checking = false;

async function ask(files: readonly string[]): Promise<void> {
  const unknown = [...new Set(files)].filter((f) => !present.has(f));
  if (!unknown.length) return;
  const answer = await host('audio_present', { files: unknown });
  unknown.forEach((f, i) => present.set(f, answer[i] === true));
  audioEvents.presence.emit();
}

const hostAudio: AudioPort = {
  get ready() {
    return IS_SHELL || (typeof window !== 'undefined' && window.ZEM_DESKTOP === true && !!shell());
  },
  present,
  async rootDir() {
    if (!root) root = String(await host('audio_root_dir'));
    return root;
  },
  url(file) {
    if (!root) return '';
    const sep = shell()?.pathSeparator ?? '/';
    return fileUrl(root.replace(/[\\/]+$/, '') + sep + file.split('/').join(sep));
  },
  check(files) {
    if (checking || !this.ready) return;
    if (!files.some((f) => !present.has(f))) return;
    checking = true;
    ask(files)
      .catch(() => {
        for (const f of files) if (!present.has(f)) present.set(f, false);
        audioEvents.presence.emit();
      })
      .finally(() => (checking = false));
  },
  ensure: (files) => ask(files),
};

export const audioPort = new Provider<() => AudioPort>(() => hostAudio);
export const audio = (): AudioPort => audioPort.current();

// ---- the item's tracks and audio in track order --------------------------------------------------

export interface DiscTrack {
  no: number;
  position: string;
  title: string;
  work: string;
  duration: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** The item's tracks numbered across the item; a work without tracks is one track. */
export function discTracks(item: CdRecord): DiscTrack[] {
  const out: DiscTrack[] = [];
  const sides = Array.isArray(item.sides) ? item.sides : [];
  const perSide = new Map<string, number>();
  const vinyl = item.medium === 'vinyl';
  for (const w of Array.isArray(item.works) ? item.works : []) {
    if (!w || typeof w !== 'object') continue;
    const tracks = Array.isArray(w.tracks) && w.tracks.length ? w.tracks : [{ title: '', duration: str(w.duration), position: str(w.position) }];
    for (const tr of tracks) {
      let position = str(tr?.position);
      if (vinyl && w.side) {
        const side = sides.find((s) => s && s.id === w.side);
        const name = side ? str(side.name) || str(side.letter) || str(side.id).toUpperCase() : str(w.side).toUpperCase();
        const n = (perSide.get(str(w.side)) ?? 0) + 1;
        perSide.set(str(w.side), n);
        position = name + ' · ' + n;
      }
      out.push({ no: out.length + 1, position, title: str(tr?.title) || str(w.title), work: str(w.title), duration: str(tr?.duration) });
    }
  }
  return out;
}

/** The item's audio ordered by track (none last), then by name with numbers by value. */
export function audioSorted(item: CdRecord): AudioEntry[] {
  const list = Array.isArray(item.audio) ? item.audio.filter((a) => a && typeof a.file === 'string') : [];
  const tr = (a: AudioEntry) => (Number(a.track) > 0 ? Number(a.track) : 9999);
  return list.slice().sort((a, b) => tr(a) - tr(b) || cmpText(str(a.name), str(b.name)));
}

/** The audio entry's title in lists: position (or number) + ". " + title, else its name. */
export function audioTitle(item: CdRecord, entry: AudioEntry): string {
  const t = Number(entry.track) > 0 ? discTracks(item).find((x) => x.no === Number(entry.track)) : undefined;
  if (!t) return str(entry.name);
  return (t.position || String(t.no)) + '. ' + (t.title || str(entry.name));
}
