// Page start-up: choose the storage, load the collection, draw the shelf.
import { IS_SHELL, download } from './core/shell';
import { normMeta, normSync, type CollectionDoc } from './core/doc';
import { Store, isUnreadable } from './data/store';
import { applyTexts, t, tn } from './i18n/texts';
import { el } from './ui/dom';

declare global {
  interface Window {
    ZEM_DOWNLOAD?: (data: Blob, fileName: string) => void;
  }
}

let doc: CollectionDoc | null = null;

function render(): void {
  const grid = document.getElementById('grid')!;
  const count = document.getElementById('count')!;
  const empty = document.getElementById('empty')!;
  const cds = doc?.cds ?? [];
  grid.replaceChildren(
    ...cds.map((cd) => el('article', { class: 'card', id: 'card-' + String(cd.id) }, el('h3', {}, String(cd.title ?? '')))),
  );
  count.textContent = tn('shelf.count', cds.length);
  empty.hidden = cds.length > 0;
}

function showError(key: string): void {
  const status = document.getElementById('status')!;
  status.textContent = t(key);
  status.hidden = false;
}

async function startDesktop(): Promise<void> {
  window.ZEM_DESKTOP = true;
  window.ZEM_DOWNLOAD = download;
  try {
    doc = await Store.load();
    doc.meta = normMeta(doc.meta);
    doc.sync = normSync(doc.sync);
  } catch (e) {
    showError(isUnreadable(e) ? 'load.unreadable' : 'load.failed');
    document.body.dataset.state = 'error';
    return;
  }
  render();
  document.body.dataset.state = 'ready';
}

function startBrowser(): void {
  doc = { cds: [] };
  render();
  document.body.dataset.state = 'ready';
}

applyTexts();
if (IS_SHELL || window.ZEM_DESKTOP) void startDesktop();
else startBrowser();
