// The shelf's page state (in memory; sort, view mode and fold states also on this computer).
import { readLocal, writeLocal } from '../data/prefs';
import { SORT_KEYS, noFilters, type Filters, type SortKey } from './rules';

export const KEYS = { sort: 'zem.sort', view: 'zem.view', media: 'zem.mediaopen', fav: 'zem.favopen', pl: 'zem.plopen' } as const;

export interface ShelfModel {
  view: string; // currentAlbum
  query: string;
  sortKey: SortKey;
  viewMode: 'cards' | 'list';
  filters: Filters;
  filterRole: string;
  filterOpen: boolean;
  selecting: boolean;
  selected: Set<string>;
  selAsk: boolean;
  mediaOpen: boolean;
  favOpen: boolean;
  plOpen: boolean;
}

export function loadModel(): ShelfModel {
  const sort = readLocal(KEYS.sort);
  return {
    view: 'all',
    query: '',
    sortKey: (SORT_KEYS as readonly string[]).includes(sort ?? '') ? (sort as SortKey) : 'custom',
    viewMode: readLocal(KEYS.view) === 'list' ? 'list' : 'cards',
    filters: noFilters(),
    filterRole: '',
    filterOpen: false,
    selecting: false,
    selected: new Set(),
    selAsk: false,
    mediaOpen: readLocal(KEYS.media) !== '0',
    favOpen: readLocal(KEYS.fav) === '1',
    plOpen: readLocal(KEYS.pl) === '1',
  };
}

export const model: ShelfModel = loadModel();

export function storeFold(which: 'media' | 'fav' | 'pl', open: boolean): void {
  if (which === 'media') model.mediaOpen = open;
  else if (which === 'fav') model.favOpen = open;
  else model.plOpen = open;
  writeLocal(KEYS[which], open ? '1' : '0');
}
