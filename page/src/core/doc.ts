// The collection document: its shape, the meta normalisation and the id makers.

export type Json = null | boolean | number | string | Json[] | { [k: string]: Json };

export interface Performer { role: string; name: string }
export interface Track { title: string; duration: string; position?: string }
export interface Work {
  title: string;
  composer: string;
  tracks: Track[];
  side?: string;
  type?: string;
  performers?: Performer[];
  performersMode?: 'additional';
  duration?: string;
  position?: string;
}
export interface Side { id: string; name: string; letter: string }
export interface SetInfo {
  id: string;
  title: string;
  disc?: number;
  total?: number;
  subtitle?: string;
  overrides?: string[];
  cover?: { photo?: string; photoFile?: string };
  shared?: Record<string, unknown>;
  sharedAt?: number;
}
export interface AudioEntry { file: string; name: string; size: number; track: number }

// A record is carried as it is: unknown fields and fields of unexpected types survive.
export interface CdRecord {
  id: string;
  title: string;
  composer?: string;
  performers?: Performer[];
  label?: string;
  issuer?: string;
  recordingYear?: string;
  releaseYear?: string;
  addedAt?: number;
  updatedAt?: number;
  works?: Work[];
  sides?: Side[];
  medium?: string;
  photo?: string;
  photoFile?: string;
  set?: SetInfo;
  audio?: AudioEntry[];
  year?: string;
  [key: string]: unknown;
}

export interface Favorite { id: string; name: string; cdIds: string[] }
export interface PlaylistEntry { cdId: string; file: string }
export interface Playlist { id: string; name: string; items: PlaylistEntry[] }
export interface Meta {
  albums: Favorite[];
  playlists: Playlist[];
  order: { all: string[]; music: string[] };
  settings: Record<string, unknown>;
}
export interface SyncInfo { metaAt: number; deleted: Record<string, number>; account: string }
export interface CollectionDoc { cds: CdRecord[]; meta?: unknown; sync?: unknown; [key: string]: unknown }

export const MEDIA = ['cd', 'vinyl', 'cassette', 'sacd', 'dvd', 'bluray', 'other'] as const;
export type Medium = (typeof MEDIA)[number];

export const WORK_TYPES = [
  'Symphony', 'Concerto', 'PianoConcerto', 'ViolinConcerto', 'CelloConcerto', 'Sonata', 'Chamber',
  'Opera', 'Ballet', 'Choral', 'Overture', 'Suite', 'ThemeVariations', 'Other',
] as const;

export const ROLES = ['Conductor', 'Orchestra', 'Ensemble', 'Singer', 'Pianist', 'Violinist', 'Cellist', 'Other'] as const;

export const SET_SHARED = ['composer', 'type', 'performers', 'label', 'issuer', 'releaseYear', 'catalogNo', 'barcode'] as const;

// Medium fields and the media on which each is offered (`matrixRunout` on all).
export const MEDIUM_FIELDS: ReadonlyArray<{ key: string; media: ReadonlyArray<string> }> = [
  { key: 'recordSize', media: ['vinyl'] },
  { key: 'recordSpeed', media: ['vinyl'] },
  { key: 'recordColour', media: ['vinyl'] },
  { key: 'matrixRunout', media: MEDIA },
  { key: 'tapeType', media: ['cassette'] },
  { key: 'noiseReduction', media: ['cassette'] },
  { key: 'sacdHybrid', media: ['sacd'] },
  { key: 'audioPrograms', media: ['sacd', 'dvd', 'bluray'] },
];

export const DETAIL_FIELDS: ReadonlyArray<string> = [
  'medium', 'mediumName', ...MEDIUM_FIELDS.map((f) => f.key),
  'catalogNo', 'manufacturer', 'madeIn', 'recordingVenue', 'spars', 'barcode', 'ifpiMastering', 'ifpiMould', 'hub', 'type',
];

// Minutes and seconds ("13:17", up to three digits of minutes) or hours, minutes and seconds.
export const DURATION = /^(?:\d{1,3}:[0-5]\d|\d{1,2}:[0-5]\d:[0-5]\d)$/;

export function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function emptyMeta(): Meta {
  return { albums: [], playlists: [], order: { all: [], music: [] }, settings: {} };
}

export function normMeta(raw: unknown): Meta {
  const meta = emptyMeta();
  if (!isObject(raw)) return meta;
  const order = raw.order;
  if (isObject(order)) {
    if (Array.isArray(order.all)) meta.order.all = order.all.map(String);
    if (Array.isArray(order.music)) meta.order.music = order.music.map(String);
  }
  if (Array.isArray(raw.playlists)) {
    for (const p of raw.playlists) {
      if (!isObject(p) || !p.id || !p.name) continue;
      const items = Array.isArray(p.items) ? p.items : [];
      meta.playlists.push({
        id: String(p.id),
        name: String(p.name),
        items: items
          .filter((e): e is Record<string, unknown> => isObject(e) && !!e.cdId && !!e.file)
          .map((e) => ({ cdId: String(e.cdId), file: String(e.file) })),
      });
    }
  }
  if (Array.isArray(raw.albums)) {
    for (const a of raw.albums) {
      if (!isObject(a) || !a.id || !a.name) continue;
      meta.albums.push({ id: String(a.id), name: String(a.name), cdIds: Array.isArray(a.cdIds) ? a.cdIds.map(String) : [] });
    }
  }
  if (isObject(raw.settings)) meta.settings = { ...raw.settings };
  return meta;
}

export function mergeLists(base: unknown, add: unknown): Meta {
  const out = normMeta(clone(base));
  const extra = normMeta(add);
  for (const fav of extra.albums) {
    const mine = out.albums.find((a) => a.id === fav.id);
    if (!mine) out.albums.push(clone(fav));
    else for (const id of fav.cdIds) if (!mine.cdIds.includes(id)) mine.cdIds.push(id);
  }
  for (const pl of extra.playlists) {
    const mine = out.playlists.find((p) => p.id === pl.id);
    if (!mine) out.playlists.push(clone(pl));
    else
      for (const e of pl.items)
        if (!mine.items.some((m) => m.cdId === e.cdId && m.file === e.file)) mine.items.push({ cdId: e.cdId, file: e.file });
  }
  return out;
}

export function normSync(raw: unknown): SyncInfo {
  const s = isObject(raw) ? raw : {};
  const metaAt = typeof s.metaAt === 'number' && Number.isFinite(s.metaAt) ? s.metaAt : 0;
  const deleted: Record<string, number> = {};
  if (isObject(s.deleted))
    for (const [id, at] of Object.entries(s.deleted)) if (typeof at === 'number' && Number.isFinite(at)) deleted[id] = at;
  return { metaAt, deleted, account: typeof s.account === 'string' ? s.account : '' };
}

// A document accepted for import: an object whose `cds` is an array. Its meta is its `meta` when
// that is an object (a collection or backup file), else one made of the top-level lists (an export).
export function readZemDoc(doc: unknown): { cds: CdRecord[]; meta: Meta } | null {
  if (!isObject(doc) || !Array.isArray(doc.cds)) return null;
  const meta = isObject(doc.meta)
    ? normMeta(doc.meta)
    : normMeta({ albums: doc.albums, playlists: doc.playlists, order: doc.order, settings: {} });
  return { cds: doc.cds as CdRecord[], meta };
}

// True for what the host accepts and the page may load.
export function isCollectionDoc(doc: unknown): doc is CollectionDoc {
  return isObject(doc) && Array.isArray(doc.cds);
}

export function releaseSet(item: CdRecord | null | undefined): SetInfo | null {
  const s = item?.set;
  return isObject(s) && s.id && s.title ? (s as SetInfo) : null;
}

export function mediumOf(item: CdRecord | null | undefined): string {
  return (item?.medium as string) || 'cd';
}

function randomPart(len: number): string {
  return Math.random().toString(36).slice(2, 2 + len);
}

const stamp = () => Date.now().toString(36);
export const newItemId = () => 'd' + stamp() + randomPart(8);
export const newImportedItemId = () => 'd' + stamp() + randomPart(4);
export const newLocalItemId = () => 'l' + stamp() + randomPart(4);
export const newSetId = () => 's' + stamp() + randomPart(6);
export const newFavoriteId = () => 'a' + stamp() + randomPart(3);
export const newPlaylistId = () => 'p' + stamp() + randomPart(3);
