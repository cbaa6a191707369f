// The page's collection state, filled and replaced by the storage layer only.
import { emptyMeta, type CdRecord, type Meta } from '../core/doc';
import type { Backend } from './backend';
import { hooks, renderAll } from './hooks';
import { t } from '../i18n/texts';

export interface DownloadsApi {
  download(data: Blob, fileName: string): void;
}

export const state = {
  cds: [] as CdRecord[],
  loaded: false,
  backend: null as Backend | null,
  meta: emptyMeta() as Meta,
  acct: { loading: true } as Record<string, unknown>,
  downloadsApi: null as DownloadsApi | null,
};

// Makes the list the page's items and redraws. An editor open on an item that is gone closes.
export function setCds(list: CdRecord[]): void {
  state.cds = list;
  state.loaded = true;
  renderAll();
  const open = hooks.editorItemId();
  if (open !== null && !list.some((c) => c.id === open)) {
    hooks.closeEditor();
    hooks.toast(t('toastGone'));
  }
}
