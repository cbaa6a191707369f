// Works in the editor as data: vinyl sides, track numbering, which fields show, reading rows back
// into work records, and audio entries kept on their slots when a side goes.
import type { AudioEntry, Performer, Side, Track, Work } from '../core/doc';
import { t } from '../i18n/texts';
import { cleanDuration, isDuration } from './durations';
import { normalizeWorkType } from './vocab';
import { listOf, str } from './values';

const makeSide = (id: string): Side => ({ id, name: '', letter: id.toUpperCase() });

// "A1", "c12": a single letter and digits. Letters at an even distance from A are side a, the rest b.
function sideOfPosition(position: unknown): string | null {
  const m = /^([a-z])\d+$/i.exec(str(position).trim());
  if (!m) return null;
  return (m[1].toLowerCase().charCodeAt(0) - 97) % 2 === 0 ? 'a' : 'b';
}

/**
 * Spreads works over the sides of a vinyl record. A work with its own side keeps all its tracks
 * there; otherwise each track goes by its position's letter, or to the first side known so far.
 * Runs of tracks on one side become one work each. The stored record is left as it is.
 */
export function vinylLayout(works: unknown, sides: unknown): { works: Work[]; sides: Side[] } {
  const stored = listOf<Side>(sides).filter((s) => str(s.id));
  const list: Side[] = stored.map((s) => ({ id: str(s.id), name: str(s.name), letter: str(s.letter) || str(s.id).toUpperCase() }));
  const known = new Set(list.map((s) => s.id));
  const used = new Set<string>();
  const meet = (id: string) => {
    used.add(id);
    if (!known.has(id)) {
      known.add(id);
      list.push(makeSide(id));
    }
  };
  const first = () => (list.length ? list[0].id : 'a');
  const out: Work[] = [];
  for (const w of listOf<Work>(works)) {
    const tracks = listOf<Track>(w.tracks);
    const own = str(w.side);
    if (own || !tracks.length) {
      const side = own || first();
      meet(side);
      out.push({ ...w, tracks: tracks.map((tr) => ({ ...tr })), side });
      continue;
    }
    let run: Track[] = [];
    let runSide = '';
    for (const tr of tracks) {
      const side = sideOfPosition(tr.position) ?? first();
      meet(side);
      if (run.length && side !== runSide) {
        out.push({ ...w, tracks: run, side: runSide });
        run = [];
      }
      runSide = side;
      run.push({ ...tr });
    }
    out.push({ ...w, tracks: run, side: runSide });
  }
  if (!list.length) list.push(makeSide('a'));
  if (!stored.length && used.size <= 1) {
    const only = used.size ? [...used][0] : list[0].id;
    if (only === 'a' && !known.has('b')) list.push(makeSide('b'));
    else if (only === 'b' && !known.has('a')) list.unshift(makeSide('a'));
  }
  return { works: out, sides: list };
}

/** A side's text: its name, else "Side A" / "Side B", else its letter or id. */
export function sideText(side: Side): string {
  const name = str(side.name).trim();
  if (name) return name;
  if (side.id === 'a' || side.letter === 'A') return t('sideA');
  if (side.id === 'b' || side.letter === 'B') return t('sideB');
  return str(side.letter) || str(side.id);
}

/** The sides a record starts with when it has none. */
export const defaultSides = (): Side[] => [makeSide('a'), makeSide('b')];

/** The other of "a" and "b", for "Add second side". */
export function secondSide(sides: readonly Side[]): Side {
  return makeSide(sides.some((s) => s.id === 'a') ? 'b' : 'a');
}

// Media on which numbers stand for the printed positions.
const NUMBERED = new Set(['cd', 'sacd']);

/** Whether a track row shows its position field (else its number). */
export function showsTrackPosition(medium: string, position: string): boolean {
  if (medium === 'vinyl') return false;
  if (NUMBERED.has(medium || 'cd')) return position.trim() !== '';
  return true;
}

/** Whether a work row shows its own position field. */
export function showsWorkPosition(medium: string, trackRows: number): boolean {
  const m = medium || 'cd';
  return trackRows === 0 && m !== 'vinyl' && !NUMBERED.has(m);
}

export interface NumberingRow {
  side: string;
  tracks: number;
  /** A work without track rows counts when any of its fields is filled. */
  filled: boolean;
}

/**
 * Track numbers as the editor shows them: running across the item, restarting on each side of a
 * vinyl record; a work without track rows takes one number when filled.
 */
export function numberRows(rows: readonly NumberingRow[], vinyl: boolean): Array<{ work: number | null; tracks: number[] }> {
  const next = new Map<string, number>();
  return rows.map((r) => {
    const key = vinyl ? r.side : '';
    let n = next.get(key) ?? 0;
    const out = { work: null as number | null, tracks: [] as number[] };
    if (r.tracks === 0) {
      if (r.filled) out.work = ++n;
    } else for (let i = 0; i < r.tracks; i++) out.tracks.push(++n);
    next.set(key, n);
    return out;
  });
}

export interface TrackRowValues {
  title: string;
  duration: string;
  position: string;
}

export interface WorkRowValues {
  title: string;
  composer: string;
  type: string;
  duration: string;
  position: string;
  performers: Performer[];
  additional: boolean;
  side: string;
  tracks: TrackRowValues[];
}

/** A faulty length: the work row and its track row, or null for the work's own length. */
export interface LengthFault {
  work: number;
  track: number | null;
}

/**
 * Reads work rows into records. Lengths get the editor's separators replaced; a filled length that
 * is not a valid duration is a fault (all are listed, in row order). Rows that hold nothing are dropped.
 */
export function buildWorks(rows: readonly WorkRowValues[], medium: string): { works: Work[]; faults: LengthFault[] } {
  const works: Work[] = [];
  const faults: LengthFault[] = [];
  rows.forEach((row, wi) => {
    const tracks: Track[] = [];
    row.tracks.forEach((tr, ti) => {
      const duration = cleanDuration(tr.duration);
      if (duration && !isDuration(duration)) faults.push({ work: wi, track: ti });
      const title = str(tr.title).trim();
      const position = str(tr.position).trim();
      if (!title && !duration && !position) return;
      const track: Track = { title, duration };
      if (position) track.position = position;
      tracks.push(track);
    });
    let duration = '';
    let position = '';
    if (!row.tracks.length) {
      duration = cleanDuration(row.duration);
      if (duration && !isDuration(duration)) faults.push({ work: wi, track: null });
      position = str(row.position).trim();
    }
    const title = str(row.title).trim();
    const composer = str(row.composer).trim();
    const type = normalizeWorkType(row.type);
    const performers = row.performers;
    if (!title && !composer && !type && !performers.length && !tracks.length && !duration && !position) return;
    const work: Work = { title, composer, tracks };
    if (type) work.type = type;
    if (performers.length) {
      work.performers = performers;
      if (row.additional) work.performersMode = 'additional';
    }
    if (duration) work.duration = duration;
    if (position) work.position = position;
    if (medium === 'vinyl' && row.side) work.side = row.side;
    works.push(work);
  });
  return { works, faults };
}

/** A work without filled tracks counts as one slot when it has any content. */
export interface SlotRow<K> {
  key: K;
  filled: boolean;
}

/** Numbers of the filled slots in order, across the whole item. */
export function slotNumbers<K>(slots: readonly SlotRow<K>[]): Map<K, number> {
  const out = new Map<K, number>();
  let n = 0;
  for (const s of slots) if (s.filled) out.set(s.key, ++n);
  return out;
}

/**
 * Audio entries moved along with their slots: an entry on a slot that is still there gets the slot's
 * new number, one whose slot went gets 0; unassigned entries and numbers no slot held stay.
 */
export function remapAudio<K>(audio: readonly AudioEntry[], before: Map<K, number>, after: Map<K, number>): AudioEntry[] {
  const slotOf = new Map<number, K>();
  for (const [key, n] of before) slotOf.set(n, key);
  return audio.map((a) => {
    const n = Number(a.track) || 0;
    if (!n || !slotOf.has(n)) return { ...a };
    return { ...a, track: after.get(slotOf.get(n) as K) ?? 0 };
  });
}

