// The page side of the cover store (with a host: the desktop program or serve mode).
import { WITH_HOST, fileUrl, joinPath } from '../core/shell';
import type { AnswerOf, ArgList, CommandName } from '../core/commands';
import { host } from './host';
import { clone, type CdRecord } from '../core/doc';

export interface CoversApi {
  ready: boolean;
  root: string | null;
  rootDir(): Promise<string>;
  call<N extends CommandName>(name: N, ...args: ArgList<N>): Promise<AnswerOf<N>>;
  url(file: string): string;
  save(dataUrl: string): Promise<string>;
  data(file: string): Promise<string>;
}

export const Covers: CoversApi = {
  ready: WITH_HOST,
  root: null,
  async rootDir() {
    if (this.root === null) this.root = String(await host('covers_root_dir'));
    return this.root;
  },
  call: (name, ...args) => host(name, ...args),
  url(file) {
    return this.root === null ? '' : fileUrl(joinPath(this.root, file));
  },
  save: async (dataUrl) => String(await host('save_cover', { data: dataUrl })),
  data: async (file) => String(await host('cover_data', { file })),
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// What an image element shows for the item's cover.
export function coverSrc(item: CdRecord | null | undefined, covers: CoversApi = Covers): string {
  if (!item) return '';
  if (typeof item.photo === 'string' && item.photo) return item.photo;
  if (typeof item.photoFile === 'string' && item.photoFile && covers.root !== null) return covers.url(item.photoFile);
  return '';
}

// A copy whose cover is a picture again (for sync and export). The file name is dropped even
// when the file cannot be read.
export async function withCoverData(item: CdRecord, covers: CoversApi = Covers, inShell = WITH_HOST): Promise<CdRecord> {
  if (!inShell) return item;
  const copy = clone(item);
  const fill = async (o: Record<string, unknown>) => {
    if (typeof o.photoFile !== 'string') return;
    const file = o.photoFile;
    delete o.photoFile;
    if (!file) return;
    try {
      o.photo = await covers.data(file);
    } catch {
      /* the picture is lost for this copy only */
    }
  };
  await fill(copy);
  if (isObject(copy.set) && isObject(copy.set.cover)) await fill(copy.set.cover);
  return copy;
}
