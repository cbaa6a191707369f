// The "Your data" section: export to JSON and CSV, import of an ORBO file, and going back to one of
// the daily backups (taken in through the page's import, so that sync sends the restored state).
import type { BackupEntry } from '../core/commands';
import type { Disposables } from '../core/disposables';
import { readZemDoc, type CdRecord, type Meta } from '../core/doc';
import { Provider } from '../core/events';
import { readLocal } from '../data/prefs';
import { SORT_KEYS, orderOf, sortList, type SortKey } from '../shelf/rules';
import { Covers, withCoverData } from '../data/covers';
import { state } from '../data/state';
import { i18nEvents, t, tn } from '../i18n/texts';
import { el, setText } from '../ui/dom';
import { disposeAnimatedSelect, initAnimatedSelect, syncAnimatedSelect } from '../ui/select';
import { toast } from '../ui/toast';
import { EXPORT_CSV_NAME, EXPORT_JSON_NAME, backupLabel, csvText, exportJsonText, readImportText, type ImportFile } from './rules';

// The items in the order of the shelf's current sort applied to the "All" view.
function allViewOrder(items: readonly CdRecord[]): readonly CdRecord[] {
  const stored = readLocal('zem.sort');
  const key: SortKey = (SORT_KEYS as readonly string[]).includes(stored ?? '') ? (stored as SortKey) : 'custom';
  return sortList(items, key, orderOf('all', state.meta));
}
export const exportOrder = new Provider<(items: readonly CdRecord[]) => readonly CdRecord[]>(allViewOrder);

// `doExport`: the whole collection as JSON (covers embedded) or the list as CSV, handed to the
// download facility.
export async function doExport(kind: 'json' | 'csv'): Promise<void> {
  const api = state.downloadsApi;
  if (!api) return;
  if (!state.cds.length) {
    toast(t('exportEmpty'));
    return;
  }
  try {
    let blob: Blob;
    let name: string;
    if (kind === 'json') {
      const items: CdRecord[] = [];
      for (const item of state.cds) items.push(await withCoverData(item));
      blob = new Blob([exportJsonText(items, state.meta, new Date())], { type: 'application/json' });
      name = EXPORT_JSON_NAME;
    } else {
      blob = new Blob([csvText(exportOrder.current(state.cds), state.meta)], { type: 'text/csv;charset=utf-8' });
      name = EXPORT_CSV_NAME;
    }
    const saved = await api.download(blob, name);
    if (saved === false) return; // the person declined
    toast(t('toastExported'));
  } catch {
    toast(t('toastExportFail'));
  }
}

interface PendingImport {
  name: string;
  list: unknown[];
  meta: Meta;
}

export interface DataSection {
  root: HTMLElement;
  render(): void;
  // Called once the section is in the document.
  attached(): void;
}

export function yourDataSection(scope: Disposables): DataSection {
  const on = <K extends keyof HTMLElementEventMap>(node: HTMLElement, type: K, fn: (e: HTMLElementEventMap[K]) => void) =>
    scope.listen(node, type, fn);

  // Export.
  const exportJson = el('button', { type: 'button', id: 'export-json', i18n: 'exportJson' });
  const exportCsv = el('button', { type: 'button', id: 'export-csv', i18n: 'exportCsv' });
  const exportBox = el('div', { id: 'export-tools' }, el('div', { class: 'actions' }, exportJson, exportCsv), el('p', { class: 'hint', i18n: 'exportNote' }));
  on(exportJson, 'click', () => void doExport('json'));
  on(exportCsv, 'click', () => void doExport('csv'));

  // Import.
  const file = el('input', { type: 'file', id: 'import-file', accept: '.json,application/json', class: 'sr-only', tabindex: -1, 'aria-hidden': 'true' });
  const importBtn = el('button', { type: 'button', id: 'import-btn', i18n: 'importBtn' });
  const askText = el('p', { id: 'import-ask-text' });
  const merge = el('button', { type: 'button', id: 'import-merge', class: 'primary', i18n: 'importMerge' });
  const replace = el('button', { type: 'button', id: 'import-replace', i18n: 'importReplace' });
  const cancel = el('button', { type: 'button', id: 'import-cancel', i18n: 'cancel' });
  const ask = el('div', { id: 'import-ask', class: 'confirm', role: 'group', props: { hidden: true } }, askText, el('div', { class: 'actions' }, merge, replace, cancel));
  const importBox = el('div', { id: 'import-tools', class: 'tool-block' }, el('div', { class: 'actions' }, importBtn), file, ask);

  // Backups.
  const choice = el('select', { id: 'backup-choice', 'aria-labelledby': 'backup-label' });
  const restore = el('button', { type: 'button', id: 'backup-restore', i18n: 'backupRestore' });
  const backupAskText = el('p', { id: 'backup-ask-text' });
  const restoreYes = el('button', { type: 'button', id: 'backup-restore-yes', class: 'danger', i18n: 'backupRestoreYes' });
  const keep = el('button', { type: 'button', id: 'backup-keep', i18n: 'keep' });
  const backupAsk = el('div', { id: 'backup-ask', class: 'confirm', role: 'group', props: { hidden: true } }, backupAskText, el('div', { class: 'actions' }, restoreYes, keep));
  const backupBox = el(
    'div',
    { id: 'backup-tools', class: 'tool-block', props: { hidden: true } },
    el('label', { id: 'backup-label', for: 'backup-choice', i18n: 'backupsHead' }),
    el('div', { class: 'backup-row' }, choice, restore),
    backupAsk,
  );
  const note = el('p', { id: 'backup-note', class: 'hint', i18n: 'backupNote' });
  const deskTools = el('div', { id: 'data-tools', props: { hidden: true } }, importBox, backupBox, note);

  const root = el(
    'section',
    { id: 'settings-data', class: 'set-section', 'aria-labelledby': 'data-head' },
    el('h3', { id: 'data-head', i18n: 'dataSection' }),
    exportBox,
    deskTools,
  );

  // Shown through the page's own drop-down once the section is in the document.
  const dropdown = () => {
    if (!choice.isConnected) return;
    initAnimatedSelect('backup-choice', 'backup', 'backup-label');
    scope.add(() => disposeAnimatedSelect('backup-choice'));
  };

  let pending: PendingImport | null = null;
  let backups: BackupEntry[] = [];
  let listRun = 0;

  const fillChoice = () => {
    const kept = choice.value;
    choice.replaceChildren(...backups.map((b) => el('option', { props: { value: b.name }, dataset: { date: b.date, count: String(b.cds) } }, backupLabel(b))));
    if (backups.some((b) => b.name === kept)) choice.value = kept;
    syncAnimatedSelect('backup-choice');
  };
  scope.add(i18nEvents.afterFixed.on(fillChoice));

  const drawBackups = () => {
    const mine = ++listRun;
    if (!Covers.ready) {
      backupBox.hidden = true;
      return;
    }
    Covers.call('list_backups').then(
      (list) => {
        if (mine !== listRun) return;
        backups = Array.isArray(list) ? list : [];
        fillChoice();
        backupBox.hidden = backups.length === 0;
        if (backupBox.hidden) backupAsk.hidden = true;
      },
      () => {
        if (mine !== listRun) return;
        backups = [];
        backupBox.hidden = true;
        backupAsk.hidden = true;
      },
    );
  };

  // Draws the import and backup tools; an import waiting for its answer is forgotten.
  const render = () => {
    exportBox.hidden = !state.downloadsApi;
    const importDoc = state.backend?.importDoc;
    deskTools.hidden = !importDoc;
    // In a browser on its own storage nothing here applies.
    root.hidden = exportBox.hidden && deskTools.hidden;
    pending = null;
    ask.hidden = true;
    merge.disabled = replace.disabled = false;
    if (!importDoc) return;
    drawBackups();
  };

  on(importBtn, 'click', () => file.click());
  on(file, 'change', async () => {
    const chosen = file.files?.[0];
    file.value = '';
    if (!chosen) return;
    let read: ImportFile | null = null;
    try {
      read = readImportText(await chosen.text());
    } catch {
      read = null;
    }
    if (!read) {
      toast(t('importBad'));
      return;
    }
    pending = { name: chosen.name, list: read.list, meta: read.meta };
    setText(askText, { key: 'importAsk', values: { name: chosen.name, n: read.count } });
    ask.hidden = false;
    merge.focus();
  });

  const runImport = async (replacing: boolean) => {
    const importDoc = state.backend?.importDoc;
    if (!pending || !importDoc) return;
    merge.disabled = replace.disabled = true;
    try {
      const n = await importDoc(pending.list, pending.meta, replacing);
      pending = null;
      ask.hidden = true;
      toast(tn(replacing ? 'importReplaced' : 'importAdded', n));
    } catch {
      toast(t('toastSaveFail'));
    } finally {
      merge.disabled = replace.disabled = false;
    }
    render();
  };
  on(merge, 'click', () => void runImport(false));
  on(replace, 'click', () => void runImport(true));
  on(cancel, 'click', () => {
    pending = null;
    ask.hidden = true;
    importBtn.focus();
  });

  const chosenBackup = (): BackupEntry | null => backups.find((b) => b.name === choice.value) ?? null;
  on(restore, 'click', () => {
    const b = chosenBackup();
    if (!b) return;
    setText(backupAskText, { key: 'backupAsk', values: { date: b.date, n: b.cds } });
    backupAsk.hidden = false;
    keep.focus();
  });
  on(keep, 'click', () => {
    backupAsk.hidden = true;
    restore.focus();
  });
  on(restoreYes, 'click', async () => {
    const b = chosenBackup();
    const importDoc = state.backend?.importDoc;
    if (!b || !importDoc || restoreYes.disabled) return;
    restoreYes.disabled = true;
    try {
      const doc = readZemDoc(await Covers.call('read_backup', { name: b.name }));
      if (!doc) throw new Error('not a collection');
      await importDoc(doc.cds, doc.meta, true);
      backupAsk.hidden = true;
      toast(t('backupRestored'));
      drawBackups();
    } catch {
      toast(t('backupFail'));
    } finally {
      restoreYes.disabled = false;
    }
  });

  return { root, render, attached: dropdown };
}
