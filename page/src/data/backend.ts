// The operations a storage backend offers. The browser-local backend has only the first ones.
import type { CdRecord, Meta } from '../core/doc';

export interface FavoriteChoice {
  id: string; // an item id
  ids: string[]; // the favorites it should be in
}

export interface Snapshot {
  cds: CdRecord[];
  meta: Meta;
  deleted: Record<string, number>;
  metaAt: number;
  account: string;
}

export interface RemoteMeta {
  data: unknown;
  at: number;
}

export interface SyncResult {
  changed: boolean;
  removed: string[];
}

export interface Backend {
  kind: 'desktop' | 'local';
  start(): Promise<void>;
  add(item: CdRecord, prospectiveId?: string): Promise<string>;
  update(id: string, item: CdRecord): Promise<void>;
  remove(id: string): Promise<void>;
  saveMeta(): Promise<void>;
  changeDiscs?(changes: CdRecord[], removed: string[]): Promise<void>;
  restore?(item: CdRecord): Promise<void>;
  retry?(): Promise<void>;
  saveRelease?(changes: CdRecord[], removed: string[], choices: FavoriteChoice[]): Promise<void>;
  importDoc?(list: unknown[], rawMeta: unknown, replace: boolean): Promise<number>;
  snapshot?(): Snapshot;
  applySync?(
    snap: Snapshot,
    got: CdRecord[],
    gone: string[],
    sent: string[],
    remoteMeta: RemoteMeta | null,
    account: string | null,
  ): Promise<SyncResult>;
}

// A failure that carries a code (and the item it concerns), like "local_full".
export class StorageError extends Error {
  constructor(
    public code: string,
    public id?: string,
  ) {
    super(code);
  }
}

// The stamp of an item: its change time, else its adding time, else 0.
export function stampOf(item: CdRecord | undefined): number {
  if (!item) return 0;
  if (typeof item.updatedAt === 'number') return item.updatedAt;
  if (typeof item.addedAt === 'number') return item.addedAt;
  return 0;
}

// Newest first by adding time; a stable sort keeps equal ones in their order.
export function sortByAdded(list: CdRecord[]): void {
  list.sort((a, b) => (typeof b.addedAt === 'number' ? b.addedAt : 0) - (typeof a.addedAt === 'number' ? a.addedAt : 0));
}
