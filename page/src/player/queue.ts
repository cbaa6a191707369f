// The play queue's rules: the play mode, which entry Next and Previous go to (with shuffle rounds
// and their history), removals and block moves. No elements, no storage: the player applies them.
import type { PlaylistEntry } from '../core/doc';

export type QueueEntry = PlaylistEntry;
export type Repeat = 'off' | 'all' | 'one';

export interface PlayMode {
  shuffle: boolean;
  repeat: Repeat;
  volume: number;
  muted: boolean;
}

export interface QueueState {
  queue: QueueEntry[];
  index: number;
  // Entries left behind in the current shuffle round, and those Previous goes back through.
  played: QueueEntry[];
  history: QueueEntry[];
}

/** Previous restarts the track once it has played longer than this. */
export const RESTART_AFTER_S = 3;

export const defaultMode = (): PlayMode => ({ shuffle: false, repeat: 'off', volume: 1, muted: false });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored play mode merged over the defaults; anything unreadable leaves the default. */
export function readPlayMode(raw: string | null): PlayMode {
  const mode = defaultMode();
  if (!raw) return mode;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return mode;
  }
  if (!isObject(v)) return mode;
  if (typeof v.shuffle === 'boolean') mode.shuffle = v.shuffle;
  if (v.repeat === 'off' || v.repeat === 'all' || v.repeat === 'one') mode.repeat = v.repeat;
  if (typeof v.volume === 'number' && Number.isFinite(v.volume)) mode.volume = Math.min(1, Math.max(0, v.volume));
  if (typeof v.muted === 'boolean') mode.muted = v.muted;
  return mode;
}

export const sameEntry = (a: QueueEntry, b: QueueEntry): boolean => a.cdId === b.cdId && a.file === b.file;
export const entryKey = (e: QueueEntry): string => e.cdId + '\n' + e.file;

export function indexOfEntry(list: readonly QueueEntry[], e: QueueEntry): number {
  for (let i = 0; i < list.length; i++) if (sameEntry(list[i], e)) return i;
  return -1;
}

export function currentOf(st: QueueState): QueueEntry | null {
  return st.queue[st.index] ?? null;
}

/**
 * The position Next goes to, or -1. A real step (not `peek`) may start a new shuffle round, which
 * empties `played`; it picks a random candidate with `rand` (0 ≤ rand() < 1).
 */
export function nextIndex(st: QueueState, mode: PlayMode, peek: boolean, rand: () => number = Math.random): number {
  const n = st.queue.length;
  if (!n) return -1;
  if (!mode.shuffle) {
    if (st.index + 1 < n) return st.index + 1;
    return mode.repeat === 'all' ? 0 : -1;
  }
  const left = new Set(st.played.map(entryKey));
  let candidates: number[] = [];
  for (let i = 0; i < n; i++) if (i !== st.index && !left.has(entryKey(st.queue[i]))) candidates.push(i);
  if (!candidates.length) {
    if (mode.repeat !== 'all') return -1;
    if (peek) return 0;
    st.played = [];
    candidates = [];
    for (let i = 0; i < n; i++) if (i !== st.index || n === 1) candidates.push(i);
  }
  if (peek) return candidates[0];
  return candidates[Math.min(candidates.length - 1, Math.floor(rand() * candidates.length))];
}

/** Whether Previous does anything. */
export function hasPrev(st: QueueState, mode: PlayMode, elapsed: number): boolean {
  return elapsed > RESTART_AFTER_S || st.index > 0 || mode.repeat === 'all' || (mode.shuffle && st.history.length > 0);
}

/** Leaves the current entry for position `i`: it joins `played` once and, when remembered, the history. */
export function jumpState(st: QueueState, i: number, remember: boolean): void {
  const leaving = currentOf(st);
  if (leaving) {
    if (indexOfEntry(st.played, leaving) < 0) st.played = [...st.played, leaving];
    if (remember) st.history = [...st.history, leaving];
  }
  st.index = i;
}

export type Step = { kind: 'restart' } | { kind: 'jump'; index: number; remember: boolean } | { kind: 'none' };

/** What Next (+1) or Previous (-1) does; Previous with a shuffle history pops its last entry. */
export function stepPlan(st: QueueState, mode: PlayMode, d: number, elapsed: number, rand: () => number = Math.random): Step {
  if (d < 0 && elapsed > RESTART_AFTER_S) return { kind: 'restart' };
  if (d >= 0) {
    const i = nextIndex(st, mode, false, rand);
    return i < 0 ? { kind: 'none' } : { kind: 'jump', index: i, remember: true };
  }
  if (mode.shuffle && st.history.length) {
    const last = st.history[st.history.length - 1];
    st.history = st.history.slice(0, -1);
    const i = indexOfEntry(st.queue, last);
    return i < 0 ? { kind: 'none' } : { kind: 'jump', index: i, remember: false };
  }
  if (st.index > 0) return { kind: 'jump', index: st.index - 1, remember: false };
  if (mode.repeat === 'all' && st.queue.length) return { kind: 'jump', index: st.queue.length - 1, remember: false };
  return { kind: 'none' };
}

/** What happens when a track ends by itself. */
export function endPlan(st: QueueState, mode: PlayMode, rand: () => number = Math.random): Step {
  if (mode.repeat === 'one') return { kind: 'restart' };
  const i = nextIndex(st, mode, false, rand);
  return i < 0 ? { kind: 'none' } : { kind: 'jump', index: i, remember: true };
}

export interface DropResult {
  removed: number;
  // The queue is empty now: the player closes.
  emptied: boolean;
  // The current entry went: the entry now at its place is current and is loaded.
  currentGone: boolean;
}

/** Removes every entry for which the test holds, keeping the right entry current. */
export function dropState(st: QueueState, test: (e: QueueEntry) => boolean): DropResult {
  const before = st.queue.length;
  let survivorsBefore = 0;
  let currentGone = false;
  const kept: QueueEntry[] = [];
  st.queue.forEach((e, i) => {
    const goes = test(e);
    if (i === st.index && goes) currentGone = true;
    if (!goes) {
      if (i < st.index) survivorsBefore++;
      kept.push(e);
    }
  });
  const removed = before - kept.length;
  if (!removed) return { removed: 0, emptied: false, currentGone: false };
  st.queue = kept;
  if (!kept.length) {
    st.index = 0;
    return { removed, emptied: true, currentGone };
  }
  st.index = currentGone ? Math.min(survivorsBefore, kept.length - 1) : survivorsBefore;
  return { removed, emptied: false, currentGone };
}

/**
 * Cuts the block of `length` entries at `from` and inserts it so that it starts at `to`, counted in
 * the list without the block. Answers the new list (the old one is left as it was).
 */
export function moveBlock<T>(list: readonly T[], from: number, length: number, to: number): T[] {
  if (length <= 0 || from < 0 || from + length > list.length) return list.slice();
  const block = list.slice(from, from + length);
  const rest = [...list.slice(0, from), ...list.slice(from + length)];
  const at = Math.max(0, Math.min(rest.length, to));
  return [...rest.slice(0, at), ...block, ...rest.slice(at)];
}

/** `moveBlock` on the queue; the current entry stays current. */
export function moveQueueState(st: QueueState, from: number, length: number, to: number): void {
  const cur = currentOf(st);
  st.queue = moveBlock(st.queue, from, length, to);
  if (cur) st.index = Math.max(0, st.queue.indexOf(cur));
}

/**
 * Puts a set's playable entries at the end of the queue, in the set's order: entries already queued
 * move there (their own objects are kept). Answers where the set starts now.
 */
export function appendSet(st: QueueState, entries: readonly QueueEntry[]): number {
  const cur = currentOf(st);
  const queued = new Map(st.queue.map((e) => [entryKey(e), e] as const));
  const moving = entries.map((e) => queued.get(entryKey(e)) ?? { cdId: e.cdId, file: e.file });
  const keys = new Set(moving.map(entryKey));
  const rest = st.queue.filter((e) => !keys.has(entryKey(e)));
  st.queue = [...rest, ...moving];
  st.index = cur ? Math.max(0, st.queue.indexOf(cur)) : 0;
  return rest.length;
}

/** The remembered queue as stored under its key, with its current entry; unreadable parts are dropped. */
export function readSavedQueue(raw: string | null): { queue: QueueEntry[]; current: QueueEntry | null } {
  const out = { queue: [] as QueueEntry[], current: null as QueueEntry | null };
  if (!raw) return out;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return out;
  }
  if (!isObject(v) || !Array.isArray(v.queue)) return out;
  const ok = (e: unknown): e is QueueEntry => isObject(e) && typeof e.cdId === 'string' && typeof e.file === 'string' && !!e.cdId && !!e.file;
  out.queue = v.queue.filter(ok).map((e) => ({ cdId: e.cdId, file: e.file }));
  const cur: unknown = typeof v.index === 'number' ? v.queue[v.index] : undefined;
  if (ok(cur)) out.current = { cdId: cur.cdId, file: cur.file };
  return out;
}

/** Whole seconds as minutes:seconds, from one hour hours:minutes:seconds; "0:00" when unknown or zero. */
export function fmtTime(s: number): string {
  if (!Number.isFinite(s) || s <= 0) return '0:00';
  const total = Math.floor(s);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const sec = String(total % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}
