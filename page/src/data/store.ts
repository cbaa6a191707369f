// The collection's way to the disk: the host's commands in the desktop program.
import { invoke } from '../core/shell';
import { clone, isCollectionDoc, type CollectionDoc } from '../core/doc';

export const UNREADABLE = 'collection_unreadable';

export const Store = {
  async load(): Promise<CollectionDoc> {
    const doc = await invoke<unknown>('load_data');
    // The page applies the host's rule to whatever it receives.
    if (!isCollectionDoc(doc)) throw new Error(UNREADABLE);
    return doc;
  },
  async save(doc: CollectionDoc): Promise<void> {
    await invoke('save_data', { data: clone({ cds: doc.cds, meta: doc.meta, sync: doc.sync }) });
  },
};

export function isUnreadable(error: unknown): boolean {
  return String(error instanceof Error ? error.message : error).includes(UNREADABLE);
}
