// Arranging by hand: how a move rewrites the order of a view, moving favorites and playlists in the
// side bar, and where removed items stood so that Undo puts them back. All on a copy of `meta`.
import type { CdRecord, Meta } from '../core/doc';
import { dropFromFavorites, restoreToFavorites, type FavoritePlace } from '../catalogue';
import { memberIds, orderOf, sortList, viewMedium, type Release } from './rules';

// Moves a release before or after another of the shown releases and writes the view's new order
// into `meta` (a copy the caller commits). Answers false when nothing moves.
export function moveCard(
  meta: Meta,
  cds: readonly CdRecord[],
  view: string,
  shown: readonly Release[],
  id: string,
  targetId: string,
  before: boolean,
): boolean {
  if (id === targetId) return false;
  const moved = shown.find((r) => r.id === id);
  const target = shown.find((r) => r.id === targetId);
  if (!moved || !target) return false;
  if (viewMedium(view)) {
    const all = sortList(cds, 'custom', meta.order.all).map((c) => c.id);
    const block = memberIds(moved);
    const rest = all.filter((x) => !block.includes(x));
    const tIds = memberIds(target);
    let at: number;
    if (before) at = rest.indexOf(tIds[0]);
    else {
      const last = rest.indexOf(tIds[tIds.length - 1]);
      at = last < 0 ? -1 : last + 1;
    }
    if (at < 0) at = 0;
    rest.splice(at, 0, ...block);
    meta.order = { ...meta.order, all: rest };
    return true;
  }
  const ids = shown.filter((r) => r !== moved);
  const ti = ids.indexOf(target);
  ids.splice(before ? ti : ti + 1, 0, moved);
  const list = ids.flatMap(memberIds);
  if (view === 'all') meta.order = { ...meta.order, all: list };
  else if (view === 'music') {
    const exists = new Set(cds.map((c) => c.id));
    const inList = new Set(list);
    meta.order = { ...meta.order, music: [...list, ...meta.order.music.filter((x) => !inList.has(x) && exists.has(x))] };
  } else {
    const fav = meta.albums.find((a) => a.id === view);
    if (!fav) return false;
    const inList = new Set(list);
    const cdIds = [...list, ...fav.cdIds.filter((x) => !inList.has(x))];
    meta.albums = meta.albums.map((a) => (a === fav ? { ...a, cdIds } : a));
  }
  return true;
}

// The neighbour a key move goes to: one place back (before it) or forward (after it); null at the ends.
export function neighbour(shown: readonly Release[], id: string, forward: boolean): { target: string; before: boolean } | null {
  const i = shown.findIndex((r) => r.id === id);
  const j = forward ? i + 1 : i - 1;
  if (i < 0 || j < 0 || j >= shown.length) return null;
  return { target: shown[j].id, before: !forward };
}

// Moves a favorite ("fav") or playlist ("pl") before or after another of its kind. A target that
// cannot be found puts it back where it was.
export function moveChip(meta: Meta, kind: 'fav' | 'pl', key: string, targetKey: string, before: boolean): boolean {
  const list: Array<{ id: string }> = kind === 'fav' ? meta.albums : meta.playlists;
  const from = list.findIndex((e) => e.id === key);
  if (from < 0 || key === targetKey) return false;
  const rest = list.filter((_, i) => i !== from);
  const ti = rest.findIndex((e) => e.id === targetKey);
  if (ti < 0) return false;
  rest.splice(before ? ti : ti + 1, 0, list[from]);
  if (kind === 'fav') meta.albums = rest as Meta['albums'];
  else meta.playlists = rest as Meta['playlists'];
  return true;
}

// ---- removal and Undo ----

export interface RemovalPlaces {
  favorites: FavoritePlace[];
  playlists: Array<{ plId: string; index: number; cdId: string; file: string }>;
  order: Array<{ list: 'all' | 'music'; id: string; index: number }>;
}

// Where the ids stood in `before` (favorites, playlists, both orders).
export function removalPlaces(before: Meta, ids: readonly string[]): RemovalPlaces {
  const gone = new Set(ids);
  const copy: Meta = { ...before, albums: before.albums.map((a) => ({ ...a })) };
  const favorites = dropFromFavorites(copy, ids);
  const playlists: RemovalPlaces['playlists'] = [];
  for (const p of before.playlists)
    p.items.forEach((e, index) => {
      if (gone.has(e.cdId)) playlists.push({ plId: p.id, index, cdId: e.cdId, file: e.file });
    });
  const order: RemovalPlaces['order'] = [];
  for (const list of ['all', 'music'] as const)
    before.order[list].forEach((id, index) => {
      if (gone.has(id)) order.push({ list, id, index });
    });
  return { favorites, playlists, order };
}

const insertAt = <T>(list: readonly T[], index: number, value: T): T[] => {
  const out = list.slice();
  out.splice(Math.min(index, out.length), 0, value);
  return out;
};

// Puts restored ids back at their former places in `meta` (a copy); entries already back stay once.
export function restorePlaces(meta: Meta, places: RemovalPlaces, ids: readonly string[]): void {
  const want = new Set(ids);
  meta.albums = meta.albums.map((a) => ({ ...a }));
  restoreToFavorites(meta, places.favorites.filter((p) => want.has(p.id)));
  const pl = places.playlists.filter((p) => want.has(p.cdId)).sort((a, b) => a.index - b.index);
  meta.playlists = meta.playlists.map((p) => {
    let items = p.items;
    for (const e of pl) {
      if (e.plId !== p.id || items.some((x) => x.cdId === e.cdId && x.file === e.file)) continue;
      items = insertAt(items, e.index, { cdId: e.cdId, file: e.file });
    }
    return items === p.items ? p : { ...p, items };
  });
  const order = { all: meta.order.all, music: meta.order.music };
  for (const o of places.order.filter((p) => want.has(p.id)).sort((a, b) => a.index - b.index))
    if (!order[o.list].includes(o.id)) order[o.list] = insertAt(order[o.list], o.index, o.id);
  meta.order = order;
}

// ---- selection ----

export const shelfSelected = (release: Release, selected: ReadonlySet<string>): boolean =>
  memberIds(release).every((id) => selected.has(id));

// Ticks on items the shelf no longer shows are dropped.
export function pruneSelection(selected: ReadonlySet<string>, shown: readonly Release[]): Set<string> {
  const visible = new Set(shown.flatMap(memberIds));
  return new Set([...selected].filter((id) => visible.has(id)));
}

// "Select all": every member of every shown release, or none when all are ticked already.
export function allTicked(selected: ReadonlySet<string>, shown: readonly Release[]): boolean {
  const ids = shown.flatMap(memberIds);
  return ids.length > 0 && selected.size > 0 && ids.every((id) => selected.has(id));
}

export function selectAll(selected: ReadonlySet<string>, shown: readonly Release[]): Set<string> {
  return allTicked(selected, shown) ? new Set() : new Set(shown.flatMap(memberIds));
}

// A card's tick: all its members together (ticking when not all are ticked).
export function toggleRelease(selected: ReadonlySet<string>, release: Release): Set<string> {
  const out = new Set(selected);
  const ids = memberIds(release);
  const on = !ids.every((id) => out.has(id));
  for (const id of ids) {
    if (on) out.add(id);
    else out.delete(id);
  }
  return out;
}

// Adds the ticked ids the favorite does not hold yet; answers how many were added.
export function addToFavorite(meta: Meta, favId: string, ids: readonly string[]): number {
  const fav = meta.albums.find((a) => a.id === favId);
  if (!fav) return 0;
  const add = ids.filter((id, i) => !fav.cdIds.includes(id) && ids.indexOf(id) === i);
  if (add.length) meta.albums = meta.albums.map((a) => (a === fav ? { ...a, cdIds: [...a.cdIds, ...add] } : a));
  return add.length;
}

export { orderOf };
