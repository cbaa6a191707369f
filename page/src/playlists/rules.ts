// Saved playlists as data: membership, adding and toggling entries, pruning removed ones, what is
// playable here and where a playlist starts. Changes are made on the copy `commitMeta` hands over.
import type { CdRecord, Meta, Playlist, PlaylistEntry } from '../core/doc';
import { entryKey, sameEntry } from '../player/queue';

export function findPlaylist(meta: Meta, id: string): Playlist | null {
  return meta.playlists.find((p) => p.id === id) ?? null;
}

export function inPlaylist(pl: Playlist, e: PlaylistEntry): boolean {
  return pl.items.some((x) => sameEntry(x, e));
}

/** Appends the pair unless the playlist has it; answers whether it was added. */
export function addEntry(pl: Playlist, e: PlaylistEntry): boolean {
  if (inPlaylist(pl, e)) return false;
  pl.items = [...pl.items, { cdId: e.cdId, file: e.file }];
  return true;
}

/** Whether the playlist holds every one of the entries (false for none). */
export function holdsEvery(pl: Playlist, entries: readonly PlaylistEntry[]): boolean {
  if (!entries.length) return false;
  const have = new Set(pl.items.map(entryKey));
  return entries.every((e) => have.has(entryKey(e)));
}

export type Toggle = { kind: 'none' } | { kind: 'removed' } | { kind: 'added'; n: number };

/** All in the playlist: take them out; otherwise append the missing ones in the given order. */
export function toggleEntries(pl: Playlist, entries: readonly PlaylistEntry[]): Toggle {
  if (!entries.length) return { kind: 'none' };
  if (holdsEvery(pl, entries)) {
    const gone = new Set(entries.map(entryKey));
    pl.items = pl.items.filter((e) => !gone.has(entryKey(e)));
    return { kind: 'removed' };
  }
  const have = new Set(pl.items.map(entryKey));
  const add: PlaylistEntry[] = [];
  for (const e of entries) {
    const k = entryKey(e);
    if (have.has(k)) continue;
    have.add(k);
    add.push({ cdId: e.cdId, file: e.file });
  }
  pl.items = [...pl.items, ...add];
  return { kind: 'added', n: add.length };
}

/** Whether any playlist has an entry passing the test. */
export function anyToPrune(meta: Meta, test: (e: PlaylistEntry) => boolean): boolean {
  return meta.playlists.some((p) => p.items.some(test));
}

/** Removes the entries passing the test from every playlist. */
export function pruneEntries(meta: Meta, test: (e: PlaylistEntry) => boolean): void {
  for (const p of meta.playlists) if (p.items.some(test)) p.items = p.items.filter((e) => !test(e));
}

/** The item exists, still lists the file, and the file is known to be here. */
export function isPlayable(e: PlaylistEntry, byId: ReadonlyMap<string, CdRecord>, present: ReadonlyMap<string, boolean>): boolean {
  const item = byId.get(e.cdId);
  if (!item || !Array.isArray(item.audio)) return false;
  return item.audio.some((a) => a && a.file === e.file) && present.get(e.file) === true;
}

/** The queue a playlist gives (copies of its playable entries) and where it starts; null when none plays. */
export function playlistQueue(pl: Playlist, playable: (e: PlaylistEntry) => boolean, start = 0): { queue: PlaylistEntry[]; index: number } | null {
  const queue: PlaylistEntry[] = [];
  let index = 0;
  const wanted = pl.items[start];
  pl.items.forEach((e, i) => {
    if (!playable(e)) return;
    if (i === start && wanted) index = queue.length;
    queue.push({ cdId: e.cdId, file: e.file });
  });
  return queue.length ? { queue, index } : null;
}
