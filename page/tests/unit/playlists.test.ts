import { describe, expect, it } from 'vitest';
import { emptyMeta, type CdRecord, type Playlist, type PlaylistEntry } from '../../src/core/doc';
import { addEntry, anyToPrune, holdsEvery, isPlayable, playlistQueue, pruneEntries, toggleEntries } from '../../src/playlists/rules';
import { audioSorted, audioTitle, discTracks } from '../../src/player/audio-port';

const e = (cdId: string, n: number): PlaylistEntry => ({ cdId, file: `${cdId}/${n}.flac` });
const pl = (...items: PlaylistEntry[]): Playlist => ({ id: 'p1', name: 'Slow', items });
const files = (p: Playlist) => p.items.map((x) => x.file);

describe('playlist entries', () => {
  it('adds a pair once', () => {
    const p = pl(e('a', 1));
    expect(addEntry(p, e('a', 1))).toBe(false);
    expect(addEntry(p, e('a', 2))).toBe(true);
    expect(files(p)).toEqual(['a/1.flac', 'a/2.flac']);
  });

  it('toggling a set: the missing ones are appended in order; all present, all go', () => {
    const set = [e('s', 1), e('s', 2), e('t', 1)];
    const p = pl(e('x', 1), e('s', 2));
    expect(holdsEvery(p, set)).toBe(false);
    expect(toggleEntries(p, set)).toEqual({ kind: 'added', n: 2 });
    expect(files(p)).toEqual(['x/1.flac', 's/2.flac', 's/1.flac', 't/1.flac']);
    expect(holdsEvery(p, set)).toBe(true);
    expect(toggleEntries(p, set)).toEqual({ kind: 'removed' });
    expect(files(p)).toEqual(['x/1.flac']);
    expect(toggleEntries(p, [])).toEqual({ kind: 'none' });
    expect(holdsEvery(p, [])).toBe(false);
  });

  it('pruning removes matching entries from every playlist and leaves others alone', () => {
    const meta = emptyMeta();
    meta.playlists = [pl(e('a', 1), e('b', 1)), { id: 'p2', name: 'Two', items: [e('b', 2), e('c', 1)] }, { id: 'p3', name: 'Three', items: [e('c', 2)] }];
    const gone = (x: PlaylistEntry) => x.cdId === 'b';
    expect(anyToPrune(meta, gone)).toBe(true);
    const p3 = meta.playlists[2];
    pruneEntries(meta, gone);
    expect(meta.playlists.map(files)).toEqual([['a/1.flac'], ['c/1.flac'], ['c/2.flac']]);
    expect(meta.playlists[2]).toBe(p3);
    expect(anyToPrune(meta, gone)).toBe(false);
  });
});

describe('what plays here', () => {
  const item = (id: string, ...n: number[]): CdRecord => ({ id, title: id, audio: n.map((k) => ({ file: `${id}/${k}.flac`, name: `${k}.flac`, size: 1, track: k })) });
  const byId = new Map([item('a', 1, 2), item('b', 1)].map((c) => [c.id, c] as const));
  const present = new Map([['a/1.flac', true], ['a/2.flac', false], ['b/1.flac', true], ['gone/1.flac', true], ['a/9.flac', true]]);
  const playable = (x: PlaylistEntry) => isPlayable(x, byId, present);

  it.each([
    [e('a', 1), true],
    [e('a', 2), false], // not on this computer
    [e('a', 3), false], // never asked
    [e('a', 9), false], // no longer listed by its item
    [e('gone', 1), false], // item removed
  ])('%o playable: %s', (x, want) => {
    expect(playable(x)).toBe(want);
  });

  it('a playlist plays its playable entries, from the chosen one or else the first', () => {
    const p = pl(e('a', 2), e('gone', 1), e('b', 1), e('a', 1));
    expect(playlistQueue(p, playable, 3)).toEqual({ queue: [e('b', 1), e('a', 1)], index: 1 });
    // The third entry is not here: it starts at the first playable one.
    expect(playlistQueue(p, playable, 2)?.index).toBe(0);
    expect(playlistQueue(p, playable, 1)?.index).toBe(0);
    expect(playlistQueue(pl(e('a', 2)), playable)).toBeNull();
    const q = playlistQueue(p, playable)!;
    expect(q.queue[0]).not.toBe(p.items[2]);
  });
});

describe('tracks and audio order', () => {
  const vinyl: CdRecord = {
    id: 'v', title: 'LP', medium: 'vinyl', sides: [{ id: 'a', name: '', letter: 'A' }, { id: 'b', name: 'Side Two', letter: 'B' }],
    works: [
      { title: 'Sonata', composer: '', side: 'a', tracks: [{ title: 'I', duration: '3:00' }, { title: '', duration: '' }] },
      { title: 'Etude', composer: '', side: 'b', tracks: [] },
    ],
    audio: [
      { file: 'v/x10.flac', name: 'x10.flac', size: 1, track: 0 },
      { file: 'v/x9.flac', name: 'x9.flac', size: 1, track: 0 },
      { file: 'v/c.flac', name: 'c.flac', size: 1, track: 3 },
      { file: 'v/a.flac', name: 'a.flac', size: 1, track: 1 },
    ],
  };

  it('numbers tracks across the item with side positions', () => {
    expect(discTracks(vinyl).map((t) => [t.no, t.position, t.title])).toEqual([[1, 'A · 1', 'I'], [2, 'A · 2', 'Sonata'], [3, 'Side Two · 1', 'Etude']]);
  });

  it('orders audio by track, then by name with numbers by value, and titles it', () => {
    const sorted = audioSorted(vinyl);
    expect(sorted.map((a) => a.name)).toEqual(['a.flac', 'c.flac', 'x9.flac', 'x10.flac']);
    expect(sorted.map((a) => audioTitle(vinyl, a))).toEqual(['A · 1. I', 'Side Two · 1. Etude', 'x9.flac', 'x10.flac']);
  });
});
