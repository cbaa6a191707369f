// Favorites: finding them, membership of one item, and membership kept in step with removals.
import { newFavoriteId, type CdRecord, type Favorite, type Meta } from '../core/doc';

export { newFavoriteId };

export const FAV_NAME_MAX = 60;

export function findAlbum(id: string, meta: Meta): Favorite | null {
  return meta.albums.find((a) => a.id === id) ?? null;
}

export function albumsOf(itemId: string, meta: Meta): Favorite[] {
  return meta.albums.filter((a) => a.cdIds.includes(itemId));
}

/** Whether making the item a member of exactly these favorites changes anything. */
export function membershipChanges(meta: Meta, itemId: string, favIds: readonly string[]): boolean {
  const want = new Set(favIds);
  return meta.albums.some((a) => a.cdIds.includes(itemId) !== want.has(a.id));
}

/** Makes the item a member of exactly these favorites: appended where it is new, removed where it goes. */
export function applyMembership(meta: Meta, itemId: string, favIds: readonly string[]): void {
  const want = new Set(favIds);
  for (const a of meta.albums) {
    const has = a.cdIds.includes(itemId);
    if (want.has(a.id) && !has) a.cdIds = [...a.cdIds, itemId];
    else if (!want.has(a.id) && has) a.cdIds = a.cdIds.filter((id) => id !== itemId);
  }
}

/** A favorite counts as chosen for a set only when it holds every member. */
export function holdsAll(fav: Favorite, ids: readonly string[]): boolean {
  return ids.length > 0 && ids.every((id) => fav.cdIds.includes(id));
}

/** Takes every member out of the favorite and, when switching on, appends them all. */
export function toggleAll(fav: Favorite, ids: readonly string[], on: boolean): void {
  const out = fav.cdIds.filter((id) => !ids.includes(id));
  fav.cdIds = on ? [...out, ...ids] : out;
}

/** Where a removed id stood in a favorite, so that Undo can put it back. */
export interface FavoritePlace {
  favId: string;
  id: string;
  index: number;
}

/** Removes the ids from every favorite and answers where they were. */
export function dropFromFavorites(meta: Meta, ids: readonly string[]): FavoritePlace[] {
  const gone = new Set(ids);
  const places: FavoritePlace[] = [];
  for (const a of meta.albums) {
    if (!a.cdIds.some((id) => gone.has(id))) continue;
    a.cdIds.forEach((id, index) => {
      if (gone.has(id)) places.push({ favId: a.id, id, index });
    });
    a.cdIds = a.cdIds.filter((id) => !gone.has(id));
  }
  return places;
}

/** Puts ids back at their former places (favorites since deleted are skipped, ids already back too). */
export function restoreToFavorites(meta: Meta, places: readonly FavoritePlace[]): void {
  const sorted = [...places].sort((x, y) => x.index - y.index);
  for (const p of sorted) {
    const a = meta.albums.find((f) => f.id === p.favId);
    if (!a || a.cdIds.includes(p.id)) continue;
    const list = a.cdIds.slice();
    list.splice(Math.min(p.index, list.length), 0, p.id);
    a.cdIds = list;
  }
}

/** The favorite's items that exist here, in its order: ids of items gone are not shown or counted. */
export function favoriteItems(fav: Favorite, byId: ReadonlyMap<string, CdRecord>): CdRecord[] {
  const out: CdRecord[] = [];
  for (const id of fav.cdIds) {
    const c = byId.get(id);
    if (c) out.push(c);
  }
  return out;
}
