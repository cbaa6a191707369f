import { describe, expect, it } from 'vitest';
import {
  appendSet, dropState, endPlan, fmtTime, hasPrev, jumpState, moveBlock, moveQueueState, nextIndex, readPlayMode, readSavedQueue,
  stepPlan, type PlayMode, type QueueEntry, type QueueState,
} from '../../src/player/queue';
import { discRuns, dropMove, rowSpans, stepMove, type Run } from '../../src/player/rows';

const e = (cdId: string, n: number): QueueEntry => ({ cdId, file: `${cdId}/${n}.flac` });
const q = (n: number) => Array.from({ length: n }, (_, i) => e('d', i + 1));
const mode = (m: Partial<PlayMode> = {}): PlayMode => ({ shuffle: false, repeat: 'off', volume: 1, muted: false, ...m });
const st = (queue: QueueEntry[], index: number, played: number[] = [], history: number[] = []): QueueState => ({
  queue, index, played: played.map((i) => queue[i]), history: history.map((i) => queue[i]),
});

describe('Next and Previous', () => {
  // [case, queue length, index, shuffle, repeat, played positions, peek answer]
  it.each([
    ['empty queue', 0, 0, false, 'all', [], -1],
    ['in order', 3, 0, false, 'off', [], 1],
    ['at the end, repeat off', 3, 2, false, 'off', [], -1],
    ['at the end, repeat all', 3, 2, false, 'all', [], 0],
    ['at the end, repeat one moves on as off', 3, 2, false, 'one', [], -1],
    ['shuffle skips played entries', 4, 0, true, 'off', [1, 2], 3],
    ['shuffle, every other played, repeat off', 4, 0, true, 'off', [1, 2, 3], -1],
    ['shuffle, every other played, repeat all peeks 0', 4, 2, true, 'all', [0, 1, 3], 0],
    ['shuffle, one entry, repeat all', 1, 0, true, 'all', [], 0],
    ['shuffle, one entry, repeat off', 1, 0, true, 'off', [], -1],
  ] as const)('%s', (_, n, index, shuffle, repeat, played, want) => {
    expect(nextIndex(st(q(n), index, [...played]), mode({ shuffle, repeat }), true)).toBe(want);
  });

  it('a real step with shuffle picks among the candidates with the random source', () => {
    const s = st(q(5), 0, [2]);
    expect(nextIndex(s, mode({ shuffle: true }), false, () => 0)).toBe(1);
    expect(nextIndex(s, mode({ shuffle: true }), false, () => 0.99)).toBe(4);
    expect(s.played).toHaveLength(1);
  });

  it('a real step after the round starts a new round without the current entry', () => {
    const s = st(q(3), 1, [0, 2]);
    const seen = new Set([0, 0.4, 0.99].map((r) => nextIndex(st(q(3), 1, [0, 2]), mode({ shuffle: true, repeat: 'all' }), false, () => r)));
    expect([...seen].sort()).toEqual([0, 2]);
    nextIndex(s, mode({ shuffle: true, repeat: 'all' }), false, () => 0);
    expect(s.played).toEqual([]);
    // One entry with repeat all: Next plays the same entry again.
    const one = st(q(1), 0, [0]);
    expect(stepPlan(one, mode({ shuffle: true, repeat: 'all' }), 1, 0)).toEqual({ kind: 'jump', index: 0, remember: true });
  });

  // [case, index, shuffle, repeat, history, elapsed, hasPrev, plan]
  it.each([
    ['after 5 s restarts', 1, false, 'off', [], 5, true, { kind: 'restart' }],
    ['within 3 s goes back', 1, false, 'off', [], 2, true, { kind: 'jump', index: 0, remember: false }],
    ['exactly 3 s goes back', 2, false, 'off', [], 3, true, { kind: 'jump', index: 1, remember: false }],
    ['at the start, repeat off', 0, false, 'off', [], 1, false, { kind: 'none' }],
    ['at the start, repeat all wraps', 0, false, 'all', [], 1, true, { kind: 'jump', index: 3, remember: false }],
    ['shuffle goes back through its history', 0, true, 'off', [2, 3], 1, true, { kind: 'jump', index: 3, remember: false }],
    ['shuffle without history steps back in order', 2, true, 'off', [], 0, true, { kind: 'jump', index: 1, remember: false }],
  ] as const)('Previous %s', (_, index, shuffle, repeat, history, elapsed, prev, plan) => {
    const s = st(q(4), index, [], [...history]);
    const m = mode({ shuffle, repeat });
    expect(hasPrev(s, m, elapsed)).toBe(prev);
    expect(stepPlan(s, m, -1, elapsed)).toEqual(plan);
  });

  it('history entries no longer queued are popped and skipped', () => {
    const s = st(q(3), 0);
    s.history = [e('gone', 1)];
    expect(stepPlan(s, mode({ shuffle: true }), -1, 0)).toEqual({ kind: 'none' });
    expect(s.history).toEqual([]);
  });

  it('jumping remembers the entry left once in the round and, when asked, in the history', () => {
    const s = st(q(4), 0);
    jumpState(s, 2, true);
    jumpState(s, 0, false);
    jumpState(s, 3, true);
    expect(s.index).toBe(3);
    expect(s.played.map((x) => x.file)).toEqual(['d/1.flac', 'd/3.flac']);
    expect(s.history.map((x) => x.file)).toEqual(['d/1.flac', 'd/1.flac']);
  });

  it('a track end repeats one, moves on, or stays at the end', () => {
    expect(endPlan(st(q(3), 2), mode({ repeat: 'one' }))).toEqual({ kind: 'restart' });
    expect(endPlan(st(q(3), 1), mode())).toEqual({ kind: 'jump', index: 2, remember: true });
    expect(endPlan(st(q(3), 2), mode())).toEqual({ kind: 'none' });
    expect(endPlan(st(q(3), 2), mode({ repeat: 'all' }))).toEqual({ kind: 'jump', index: 0, remember: true });
  });
});

describe('play mode and remembered queue', () => {
  it.each([
    [null, mode()],
    ['not json', mode()],
    ['[1]', mode()],
    ['{"repeat":"two","shuffle":true}', mode({ shuffle: true })],
    ['{"repeat":"one","volume":0.25,"muted":true}', mode({ repeat: 'one', volume: 0.25, muted: true })],
    ['{"volume":7,"shuffle":"yes"}', mode({ volume: 1 })],
  ])('%s reads as the mode', (raw, want) => {
    expect(readPlayMode(raw)).toEqual(want);
  });

  it('keeps well-formed entries and the saved current entry', () => {
    const raw = JSON.stringify({ queue: [e('a', 1), { cdId: 'x' }, 7, e('b', 2)], index: 3 });
    expect(readSavedQueue(raw)).toEqual({ queue: [e('a', 1), e('b', 2)], current: e('b', 2) });
    expect(readSavedQueue('{"queue":5}')).toEqual({ queue: [], current: null });
    expect(readSavedQueue(JSON.stringify({ queue: [e('a', 1)], index: 4 })).current).toBeNull();
  });

  it.each([[0, '0:00'], [NaN, '0:00'], [59.9, '0:59'], [61, '1:01'], [3600, '1:00:00'], [3725, '1:02:05']])('fmtTime(%s) = %s', (s, want) => {
    expect(fmtTime(s)).toBe(want);
  });
});

describe('removing entries', () => {
  const files = (s: QueueState) => s.queue.map((x) => x.file);

  it.each([
    // [case, index, removed positions, new index, current gone]
    ['before the current one', 3, [0, 1], 1, false],
    ['after the current one', 1, [2, 4], 1, false],
    ['the current one: the next moves into its place', 2, [2], 2, true],
    ['the current one and those after it: the last stays', 3, [3, 4], 2, true],
    ['the current one and one before it', 2, [1, 2], 1, true],
  ] as const)('%s', (_, index, removed, newIndex, gone) => {
    const s = st(q(5), index);
    const cur = s.queue[index];
    const drop = new Set(removed.map((i) => s.queue[i]));
    const r = dropState(s, (x) => drop.has(x));
    expect(r).toEqual({ removed: removed.length, emptied: false, currentGone: gone });
    expect(s.index).toBe(newIndex);
    if (!gone) expect(s.queue[s.index]).toBe(cur);
  });

  it('removing every entry empties the queue; removing none changes nothing', () => {
    const s = st(q(2), 1);
    expect(dropState(s, () => false)).toEqual({ removed: 0, emptied: false, currentGone: false });
    expect(dropState(s, () => true)).toEqual({ removed: 2, emptied: true, currentGone: true });
    expect(files(s)).toEqual([]);
  });
});

describe('moves and sets', () => {
  it.each([
    // [from, length, to, result]
    [0, 2, 1, 'CABDE'],
    [3, 2, 0, 'DEABC'],
    [1, 1, 3, 'ACDBE'],
    [1, 3, 0, 'BCDAE'],
    [0, 1, 9, 'BCDEA'],
  ])('moveBlock(%s, %s, %s)', (from, length, to, want) => {
    expect(moveBlock([...'ABCDE'], from, length, to).join('')).toBe(want);
  });

  it('the current entry stays current after a move', () => {
    const s = st(q(5), 1);
    const cur = s.queue[1];
    moveQueueState(s, 0, 3, 2);
    expect(s.queue[s.index]).toBe(cur);
  });

  it('a set partly queued moves to the end in its order, keeping the queued objects', () => {
    const set = [e('s', 1), e('s', 2), e('s', 3)];
    const s = st([e('a', 1), e('s', 2), e('b', 1)], 2);
    const queued = s.queue[1];
    const start = appendSet(s, set);
    expect(s.queue.map((x) => x.file)).toEqual(['a/1.flac', 'b/1.flac', 's/1.flac', 's/2.flac', 's/3.flac']);
    expect(start).toBe(2);
    expect(s.queue[3]).toBe(queued);
    expect(s.queue[s.index].file).toBe('b/1.flac');
    const empty = st([], 0);
    expect(appendSet(empty, set)).toBe(0);
    expect(empty.index).toBe(0);
  });
});

describe('runs and dragging rows', () => {
  // A B B B C C: runs [0,1) [1,4) [4,6)
  const entries = [e('A', 1), e('B', 1), e('B', 2), e('B', 3), e('C', 1), e('C', 2)];
  const runs = discRuns(entries);
  const rows = (open: string[]) => rowSpans(runs, (r: Run) => open.includes(r.cdId));

  it('groups consecutive entries of one item', () => {
    expect(runs).toEqual([{ cdId: 'A', start: 0, end: 1 }, { cdId: 'B', start: 1, end: 4 }, { cdId: 'C', start: 4, end: 6 }]);
    expect(discRuns([e('A', 1), e('B', 1), e('A', 2)]).map((r) => r.end - r.start)).toEqual([1, 1, 1]);
    expect(rows(['B']).map((r) => r.kind)).toEqual(['track', 'disc', 'inner', 'inner', 'inner', 'disc']);
  });

  it('moving the second run up swaps it with the first whatever their lengths', () => {
    const r = rows([]);
    const m = stepMove(r, r[1], -1)!;
    expect(moveBlock(entries, m.from, m.length, m.to).map((x) => x.cdId).join('')).toBe('BBBACC');
    const m2 = stepMove(r, r[1], 1)!;
    expect(moveBlock(entries, m2.from, m2.length, m2.to).map((x) => x.cdId).join('')).toBe('ACCBBB');
    expect(stepMove(r, r[0], -1)).toBeNull();
    expect(stepMove(r, r[2], 1)).toBeNull();
  });

  it('an inner track moves within its disc; at the end of its disc it cannot move down', () => {
    const r = rows(['B']);
    expect(stepMove(r, r[4], 1)).toBeNull();
    expect(stepMove(r, r[2], -1)).toBeNull();
    const m = stepMove(r, r[2], 1)!;
    expect(moveBlock(entries, m.from, m.length, m.to).map((x) => x.file)).toEqual(['A/1.flac', 'B/2.flac', 'B/1.flac', 'B/3.flac', 'C/1.flac', 'C/2.flac']);
  });

  const order = (m: ReturnType<typeof dropMove>) => (m ? moveBlock(entries, m.from, m.length, m.to).map((x) => x.file.replace('.flac', '')).join(' ') : null);

  it.each([
    // [case, open discs, dragged row, over row, after, result]
    ['a folded disc onto the last track of an unfolded disc goes after that disc', ['C'], 1, 4, false, 'A/1 C/1 C/2 B/1 B/2 B/3'],
    ['a folded disc before the first row', [], 2, 0, false, 'C/1 C/2 A/1 B/1 B/2 B/3'],
    ['a plain track after a disc', [], 0, 1, true, 'B/1 B/2 B/3 A/1 C/1 C/2'],
    ['a drop on the moved block itself does nothing', [], 1, 1, true, null],
    ['a drop beside the moved block does nothing', [], 1, 2, false, null],
    ['an inner track within its disc', ['B'], 2, 4, true, 'A/1 B/2 B/3 B/1 C/1 C/2'],
    ['an inner track outside its disc does nothing', ['B'], 2, 0, false, null],
    ['an inner track onto a disc row does nothing', ['B'], 3, 1, false, null],
  ] as const)('%s', (_, open, from, over, after, want) => {
    const r = rows([...open]);
    expect(order(dropMove(r[from], r[over], after))).toBe(want);
  });
});
