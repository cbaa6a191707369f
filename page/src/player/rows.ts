// Runs of entries and the rows drawn for them (the play queue and saved playlists): which block a
// row moves, where a drop puts it, and the one-step moves of the playlist view. No elements here.
import type { PlaylistEntry } from '../core/doc';

/** Consecutive entries of one item: [start, end). */
export interface Run {
  cdId: string;
  start: number;
  end: number;
}

export function discRuns(entries: readonly PlaylistEntry[]): Run[] {
  const runs: Run[] = [];
  for (let i = 0; i < entries.length; i++) {
    const last = runs[runs.length - 1];
    if (last && last.cdId === entries[i].cdId && last.end === i) last.end = i + 1;
    else runs.push({ cdId: entries[i].cdId, start: i, end: i + 1 });
  }
  return runs;
}

export type RowKind = 'track' | 'disc' | 'inner';

/** One drawn row: what it moves (`block`), its run, and whether it is a track inside an unfolded disc. */
export interface RowSpan {
  kind: RowKind;
  block: { start: number; end: number };
  run: { start: number; end: number };
  inner: boolean;
  // The run's position among the runs (numbers count runs).
  runNo: number;
}

/** The rows for the runs: a run of one is a track row; a longer one a disc row, then its tracks when unfolded. */
export function rowSpans(runs: readonly Run[], unfolded: (run: Run) => boolean): RowSpan[] {
  const rows: RowSpan[] = [];
  runs.forEach((r, runNo) => {
    const run = { start: r.start, end: r.end };
    if (r.end - r.start === 1) {
      rows.push({ kind: 'track', block: run, run, inner: false, runNo });
      return;
    }
    rows.push({ kind: 'disc', block: run, run, inner: false, runNo });
    if (unfolded(r)) for (let i = r.start; i < r.end; i++) rows.push({ kind: 'inner', block: { start: i, end: i + 1 }, run, inner: true, runNo });
  });
  return rows;
}

/** A block move: cut `length` entries at `from`, insert them to start at `to` counted after the cut. */
export interface Move {
  from: number;
  length: number;
  to: number;
}

function moveTo(block: { start: number; end: number }, at: number): Move | null {
  if (at >= block.start && at <= block.end) return null; // inside the moved block or beside it: no change
  const length = block.end - block.start;
  return { from: block.start, length, to: at > block.start ? at - length : at };
}

/**
 * Where dropping row `dragged` before or after row `over` moves entries. A disc row or plain track
 * moves as a whole block between whole rows (an inner track row under the pointer counts as its
 * disc, the drop going after it); an inner track moves only within its own disc.
 */
export function dropMove(dragged: RowSpan, over: RowSpan, after: boolean): Move | null {
  if (dragged.inner) {
    if (!over.inner || over.run.start !== dragged.run.start) return null;
    return moveTo(dragged.block, after ? over.block.end : over.block.start);
  }
  if (over.inner) return moveTo(dragged.block, over.run.end);
  return moveTo(dragged.block, after ? over.block.end : over.block.start);
}

/** "↑" (-1) or "↓" (+1) on a row: a whole run passes the neighbouring run; an inner track its neighbour in the disc. */
export function stepMove(rows: readonly RowSpan[], row: RowSpan, d: -1 | 1): Move | null {
  if (row.inner) {
    const i = row.block.start;
    if (d < 0 ? i <= row.run.start : i + 1 >= row.run.end) return null;
    return d < 0 ? { from: i, length: 1, to: i - 1 } : { from: i, length: 1, to: i + 1 };
  }
  const blocks = rows.filter((r) => !r.inner);
  const k = blocks.findIndex((r) => r.block.start === row.block.start);
  const other = blocks[k + d];
  if (k < 0 || !other) return null;
  const length = row.block.end - row.block.start;
  return d < 0
    ? { from: row.block.start, length, to: other.block.start }
    : { from: row.block.start, length, to: row.block.start + (other.block.end - other.block.start) };
}
