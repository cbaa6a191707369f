// The page's audio facade: where the audio library is, the address of a file in it, which files are
// on this computer (asked once per file), and the item changes the profile's Audio section makes.
import { IS_SHELL, WITH_HOST, fileUrl, shell } from '../core/shell';
import { Emitter } from '../core/events';
import type { AnswerOf, ArgList, CommandName } from '../core/commands';
import type { AudioEntry, CdRecord } from '../core/doc';
import { host } from '../data/host';
import { state } from '../data/state';
import { StorageError } from '../data/backend';
import { renderAll } from '../ui/render';
import { toast } from '../ui/toast';
import { t } from '../i18n/texts';
import { assignTrack, discTracks, fillWorkLengths, lengthText } from './tracks';
import { playerHooks } from './hooks';

export const AudioLib = {
  /** Audio features are shown only with a host (the desktop program or serve mode). */
  ready: WITH_HOST,
  /** Adding files asks through the desktop program's file dialogs. */
  canAdd: IS_SHELL,
  /** Presence answers arrived. */
  answered: new Emitter<void>(),
  root: '',
  present: new Map<string, boolean>(),
  checking: false,
  call<N extends CommandName>(name: N, ...args: ArgList<N>): Promise<AnswerOf<N>> {
    return host(name, ...args);
  },
  async rootDir(): Promise<string> {
    if (!this.root) this.root = String(await host('audio_root_dir'));
    return this.root;
  },
  /** The address the page loads a library file from ("" until the root is known). */
  url(file: string): string {
    if (!this.root) return '';
    const sep = shell()?.pathSeparator ?? '/';
    return fileUrl(this.root.replace(/[\\/]+$/, '') + sep + file.split('/').join(sep));
  },
  /** Asks about the files not asked yet, in one question; then redraws. */
  async check(files: readonly string[]): Promise<void> {
    const ask = [...new Set(files)].filter((f) => !this.present.has(f));
    if (!ask.length || this.checking || !this.ready) return;
    this.checking = true;
    try {
      const answers = await host('audio_present', { files: ask });
      ask.forEach((f, i) => this.present.set(f, answers[i] === true));
    } catch {
      for (const f of ask) this.present.set(f, false);
    } finally {
      this.checking = false;
    }
    this.answered.emit();
    try {
      await this.rootDir();
    } catch {
      /* addresses stay empty for now */
    }
    renderAll();
  },
};

/** Saves one item with a change merged in; a full browser store counts as saved. */
export async function saveItemChange(item: CdRecord, change: Partial<CdRecord>): Promise<void> {
  const backend = state.backend;
  if (!backend) throw new Error('no storage');
  try {
    await backend.update(item.id, { ...item, ...change });
  } catch (e) {
    if (e instanceof StorageError && e.code === 'local_full') return;
    throw e;
  }
}

/** Deletes files from the library (a failure leaves orphans and says so). */
export async function cleanDraftAudio(files: readonly string[]): Promise<void> {
  if (!files.length) return;
  for (const f of files) AudioLib.present.delete(f);
  try {
    await host('remove_audio', { files: [...files] });
  } catch {
    toast(t('toastAudioFail'));
  }
}

/** Takes a file away from an item: out of the queue and playlists, off the disk, out of the record. */
export async function removeAudio(item: CdRecord, file: string): Promise<void> {
  playerHooks.forget.current(item.id, [file]);
  try {
    await host('remove_audio', { files: [file] });
  } catch {
    /* the entry goes anyway */
  }
  AudioLib.present.delete(file);
  const audio = (item.audio ?? []).filter((a) => a.file !== file);
  try {
    await saveItemChange(item, { audio });
  } catch {
    toast(t('toastSaveFail'));
  }
}

/** Gives a file a track (another file on it takes the former number), saves, then reads lengths again. */
export async function setAudioTrack(item: CdRecord, file: string, track: number): Promise<void> {
  const audio = assignTrack(item.audio ?? [], file, track);
  try {
    await saveItemChange(item, { audio });
  } catch {
    toast(t('toastSaveFail'));
    return;
  }
  const now = state.cds.find((c) => c.id === item.id);
  if (now) void fillDurations(now, true);
}

const PROBE_MS = 8000;

/** The length of a file in seconds through a media element reading its metadata only (0 when unknown). */
export function probeLength(url: string): Promise<number> {
  return new Promise((resolve) => {
    const a = document.createElement('audio');
    let done = false;
    const finish = (v: number) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      a.removeAttribute('src');
      a.load();
      resolve(v);
    };
    const timer = setTimeout(() => finish(0), PROBE_MS);
    a.preload = 'metadata';
    a.onloadedmetadata = () => finish(Number.isFinite(a.duration) ? a.duration : 0);
    a.onerror = () => finish(0);
    a.src = url;
  });
}

const filled = new Set<string>();
const filling = new Set<string>();

/**
 * Lengths of empty track slots read from the item's present files, written into its works and saved.
 * Once per item per page load, and again (`again`) after a file was given another track.
 */
export async function fillDurations(item: CdRecord, again = false): Promise<void> {
  if (!AudioLib.ready || filling.has(item.id) || (filled.has(item.id) && !again)) return;
  filled.add(item.id);
  filling.add(item.id);
  try {
    await AudioLib.rootDir();
    const tracks = discTracks(item);
    const lengths = new Map<number, string>();
    for (const tr of tracks) {
      if (tr.duration.trim()) continue;
      const entry = (item.audio ?? []).find((a: AudioEntry) => Number(a.track) === tr.no && AudioLib.present.get(a.file) === true);
      if (!entry) continue;
      const len = lengthText(await probeLength(AudioLib.url(entry.file)));
      if (len) lengths.set(tr.no, len);
    }
    if (!lengths.size) return;
    const current = state.cds.find((c) => c.id === item.id);
    if (!current) return;
    const works = fillWorkLengths(current.works, lengths);
    if (works) await saveItemChange(current, { works });
  } catch {
    /* lengths stay empty */
  } finally {
    filling.delete(item.id);
  }
}
