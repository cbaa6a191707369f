// What changed between the document last saved and the one to save, told as a change the host can
// apply to its own copy (the save_changes command): items added or replaced, ids removed, where the
// new items go, and meta and sync when they changed. Records are compared by identity: the storage
// layer replaces a record when it changes and shares the others.
import type { CdRecord, Meta, SyncInfo } from './doc';

export interface DocState {
  cds: readonly CdRecord[];
  meta: Meta;
  sync: SyncInfo;
}

export interface DocChange {
  put: CdRecord[];
  removed: string[];
  // How many of the new items (in `put` order) go first; the others go last.
  front: number;
  // Every id in order, when the order changed in another way.
  order: string[] | null;
  count: number;
  meta: Meta | null;
  sync: SyncInfo | null;
}

// Null when a change cannot say it (an id that is not a text, or two items with one id): the
// whole document is saved then. With `full`, meta and sync are sent even when unchanged.
export function docChange(prev: DocState, next: DocState, full: boolean): DocChange | null {
  const meta = full || next.meta !== prev.meta ? next.meta : null;
  const sync = full || next.sync !== prev.sync ? next.sync : null;
  // The common case, an edit of items in place: the same ids at the same places.
  if (!full && prev.cds.length === next.cds.length) {
    const put: CdRecord[] = [];
    let same = true;
    for (let i = 0; i < next.cds.length && same; i++) {
      const a = prev.cds[i];
      const b = next.cds[i];
      if (a === b) continue;
      same = typeof b.id === 'string' && b.id === a.id;
      put.push(b);
    }
    if (same) return { put, removed: [], front: 0, order: null, count: next.cds.length, meta, sync };
  }
  const before = new Map<string, CdRecord>();
  for (const c of prev.cds) {
    if (typeof c.id !== 'string' || before.has(c.id)) return null;
    before.set(c.id, c);
  }
  const seen = new Set<string>();
  const put: CdRecord[] = [];
  const isNew: boolean[] = [];
  for (const c of next.cds) {
    if (typeof c.id !== 'string' || seen.has(c.id)) return null;
    seen.add(c.id);
    const old = before.get(c.id);
    isNew.push(old === undefined);
    if (old !== c) put.push(c);
  }
  const removed = prev.cds.filter((c) => !seen.has(c.id)).map((c) => c.id);

  // The kept items must be in their former order, and the new ones at the front or at the end.
  let front = 0;
  while (front < isNew.length && isNew[front]) front++;
  let back = isNew.length;
  while (back > front && isNew[back - 1]) back--;
  let inPlace = true;
  let p = 0;
  for (let i = front; i < back && inPlace; i++) {
    if (isNew[i]) {
      inPlace = false;
      break;
    }
    const id = next.cds[i].id;
    while (p < prev.cds.length && !seen.has(prev.cds[p].id)) p++;
    inPlace = p < prev.cds.length && prev.cds[p].id === id;
    p++;
  }
  // New items are sent first-ones-first, so `front` counts the leading ones among them.
  const order = inPlace ? null : next.cds.map((c) => c.id);
  return {
    put,
    removed,
    front: inPlace ? front : 0,
    order,
    count: next.cds.length,
    meta,
    sync,
  };
}

// The records a list replaced in another in place (same length, the same ids at the same places),
// as pairs of the earlier record and its replacement; null for any other change, or for more than
// `limit` records (sorting again is cheaper then).
// Several readers ask about the same two lists after an edit: the last answer is kept.
interface Replaced {
  pairs: Array<[CdRecord, CdRecord]>;
  places: number[];
}
let lastAsked: { prev: readonly CdRecord[]; next: readonly CdRecord[]; limit: number; found: Replaced | null } | null = null;

function replaced(prev: readonly CdRecord[], next: readonly CdRecord[], limit: number): Replaced | null {
  const last = lastAsked;
  if (last && last.prev === prev && last.next === next && last.limit === limit) return last.found;
  const found = findReplaced(prev, next, limit);
  lastAsked = { prev, next, limit, found };
  return found;
}

export function replacedInPlace(prev: readonly CdRecord[], next: readonly CdRecord[], limit = 64): Array<[CdRecord, CdRecord]> | null {
  const found = replaced(prev, next, limit);
  return found && found.pairs.slice();
}

// The same, as the places of the replaced records in the list.
export function replacedPlaces(prev: readonly CdRecord[], next: readonly CdRecord[], limit = 64): number[] | null {
  const found = replaced(prev, next, limit);
  return found && found.places.slice();
}

function findReplaced(prev: readonly CdRecord[], next: readonly CdRecord[], limit: number): Replaced | null {
  if (prev.length !== next.length) return null;
  const out: Replaced = { pairs: [], places: [] };
  for (let i = 0; i < next.length; i++) {
    const a = prev[i];
    const b = next[i];
    if (a === b) continue;
    if (!a || !b || a.id !== b.id || out.places.length >= limit) return null;
    out.pairs.push([a, b]);
    out.places.push(i);
  }
  return out;
}
