// The recovery window: opened when the collection cannot be read; closed only by a successful load.
import type { BackupEntry } from '../core/commands';
import type { Disposables } from '../core/disposables';
import { WITH_HOST } from '../core/shell';
import { host } from '../data/host';
import { state } from '../data/state';
import { t, tnv } from '../i18n/texts';
import { $, el } from './dom';
import { closeWin, openWin } from './windows';

export function backupLabel(entry: BackupEntry): string {
  const values = { date: entry.date, n: entry.cds };
  return entry.kind === 'previous' ? tnv('backupPrevious', values) : tnv('backupDaily', values);
}

let listRun = 0;

function controls(): Array<HTMLButtonElement | HTMLSelectElement> {
  return ['recovery-retry', 'recovery-new', 'recovery-restore', 'recovery-backup', 'recovery-new-yes', 'recovery-new-cancel']
    .map((id) => $<HTMLButtonElement | HTMLSelectElement>(id))
    .filter((x): x is HTMLButtonElement | HTMLSelectElement => x !== null);
}

function setBusy(busy: boolean): void {
  for (const c of controls()) c.disabled = busy;
}

export async function openRecovery(): Promise<void> {
  const err = $('recovery-err');
  if (err) err.textContent = '';
  const confirm = $('recovery-confirm');
  if (confirm) confirm.hidden = true;
  const choice = $('recovery-backups');
  if (choice) choice.hidden = true;
  const newBtn = $('recovery-new');
  if (newBtn) newBtn.hidden = !WITH_HOST;
  openWin('recovery');
  if (!WITH_HOST) return;
  const run = ++listRun;
  let list: BackupEntry[];
  try {
    list = await host('list_backups');
  } catch {
    return; // no choice offered
  }
  if (run !== listRun || !Array.isArray(list) || !list.length) return;
  const select = $<HTMLSelectElement>('recovery-backup');
  if (!select || !choice) return;
  select.replaceChildren(...list.map((entry) => el('option', { props: { value: String(entry.name) }, text: backupLabel(entry) })));
  choice.hidden = false;
}

export function closeRecovery(): void {
  closeWin('recovery', true);
}

async function startAgain(): Promise<void> {
  const backend = state.backend;
  if (!backend) throw new Error('no storage');
  await backend.start();
}

async function recover(backup: string | null): Promise<void> {
  const err = $('recovery-err');
  setBusy(true);
  if (err) err.textContent = '';
  try {
    await host('recover_collection', { backup });
    await startAgain();
  } catch {
    if (err) err.textContent = t('recoveryFailed');
  } finally {
    setBusy(false);
  }
}

export function initRecovery(scope: Disposables): void {
  const on = (id: string, fn: () => void) => {
    const b = $(id);
    if (b) scope.listen(b, 'click', fn);
  };
  on('recovery-retry', async () => {
    setBusy(true);
    try {
      await startAgain();
    } catch {
      /* the window stays open */
    } finally {
      setBusy(false);
    }
  });
  on('recovery-restore', () => {
    const select = $<HTMLSelectElement>('recovery-backup');
    if (select && select.value) void recover(select.value);
  });
  on('recovery-new', () => {
    const confirm = $('recovery-confirm');
    if (!confirm) return;
    confirm.hidden = false;
    $('recovery-new-cancel')?.focus();
  });
  on('recovery-new-cancel', () => {
    const confirm = $('recovery-confirm');
    if (confirm) confirm.hidden = true;
    $('recovery-new')?.focus();
  });
  on('recovery-new-yes', () => void recover(null));
}
