// An item's audio as data: its numbered tracks, the audio entries in track order, their titles,
// free track numbers, moving a file to another track, and lengths read from files put into works.
import { clone, type AudioEntry, type CdRecord, type Side, type Work } from '../core/doc';
import { listOf, str } from '../catalogue/values';
import { fmtSeconds } from '../catalogue/durations';

export interface DiscTrack {
  no: number;
  position: string;
  title: string;
  work: string;
  duration: string;
}

/** The item's tracks numbered across the item; a work without tracks is one track. */
export function discTracks(item: Pick<CdRecord, 'works' | 'sides' | 'medium'>): DiscTrack[] {
  const vinyl = str(item.medium) === 'vinyl';
  const sides = listOf<Side>(item.sides);
  const perSide = new Map<string, number>();
  const out: DiscTrack[] = [];
  for (const w of listOf<Work>(item.works)) {
    const tracks = listOf<{ title?: string; duration?: string; position?: string }>(w.tracks);
    const list = tracks.length ? tracks : [{ title: str(w.title), duration: str(w.duration), position: str(w.position) }];
    for (const tr of list) {
      let position = str(tr.position);
      const sideId = str(w.side);
      if (vinyl && sideId) {
        const s = sides.find((x) => x.id === sideId);
        const name = str(s?.name).trim() || str(s?.letter) || sideId.toUpperCase();
        const n = (perSide.get(sideId) ?? 0) + 1;
        perSide.set(sideId, n);
        position = `${name} · ${n}`;
      }
      out.push({ no: out.length + 1, position, title: str(tr.title) || str(w.title), work: str(w.title), duration: str(tr.duration) });
    }
  }
  return out;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
export const naturalCompare = (a: string, b: string): number => collator.compare(a, b);

/** The entries by track (none last), then by name in natural order. */
export function audioSorted(audio: unknown): AudioEntry[] {
  const key = (a: AudioEntry) => Number(a.track) || 9999;
  return listOf<AudioEntry>(audio).slice().sort((a, b) => key(a) - key(b) || naturalCompare(str(a.name), str(b.name)));
}

/** "3. Allegro" for an entry on a track; its name otherwise. */
export function audioTitle(item: Pick<CdRecord, 'works' | 'sides' | 'medium'>, entry: AudioEntry): string {
  const tr = discTracks(item).find((x) => x.no === Number(entry.track));
  if (!tr) return str(entry.name);
  return `${tr.position || tr.no}. ${tr.title || str(entry.name)}`;
}

/** Track numbers no entry uses yet, in order. */
export function freeTracks(tracks: readonly DiscTrack[], list: readonly AudioEntry[]): number[] {
  const used = new Set(list.map((a) => Number(a.track) || 0));
  return tracks.map((t) => t.no).filter((n) => !used.has(n));
}

/** New entries appended in natural name order, each on the next free track (0 when none is left). */
export function appendEntries(list: readonly AudioEntry[], added: readonly Omit<AudioEntry, 'track'>[], tracks: readonly DiscTrack[]): AudioEntry[] {
  const free = freeTracks(tracks, list);
  const sorted = added.slice().sort((a, b) => naturalCompare(str(a.name), str(b.name)));
  return [...list, ...sorted.map((a) => ({ file: a.file, name: a.name, size: a.size, track: free.shift() ?? 0 }))];
}

/** The file takes the track; another entry on that track takes the file's former number. */
export function assignTrack(list: readonly AudioEntry[], file: string, track: number): AudioEntry[] {
  const me = list.find((a) => a.file === file);
  if (!me) return list.slice();
  const former = Number(me.track) || 0;
  return list.map((a) => {
    if (a.file === file) return { ...a, track };
    if (track && Number(a.track) === track) return { ...a, track: former };
    return a;
  });
}

/** A length in seconds as the editor writes it; null below one second. */
export function lengthText(seconds: number): string | null {
  if (!Number.isFinite(seconds) || seconds < 1) return null;
  return fmtSeconds(Math.round(seconds));
}

/**
 * Works with lengths filled in from files: for each track slot (a work without tracks is one) whose
 * length is empty and that has a length, the length is written. Answers null when nothing changed.
 */
export function fillWorkLengths(works: unknown, lengths: ReadonlyMap<number, string>): Work[] | null {
  const out = clone(listOf<Work>(works));
  let n = 0;
  let changed = false;
  for (const w of out) {
    const tracks = listOf<{ title: string; duration: string }>(w.tracks);
    if (!tracks.length) {
      n++;
      const len = lengths.get(n);
      if (len && !str(w.duration).trim()) {
        w.duration = len;
        changed = true;
      }
      continue;
    }
    for (const tr of tracks) {
      n++;
      const len = lengths.get(n);
      if (len && !str(tr.duration).trim()) {
        tr.duration = len;
        changed = true;
      }
    }
  }
  return changed ? out : null;
}
