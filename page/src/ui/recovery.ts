// The recovery window: opened when the collection cannot be read; closed only by a successful load.
import { IS_SHELL } from '../core/shell';
import { Covers, type CoversApi } from '../data/covers';
import { state } from '../data/state';
import { t, tnv } from '../i18n/texts';
import { closeWin, openWin } from './windows';

interface BackupEntry {
  name: string;
  date: string;
  kind: string;
  cds: number;
}

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T | null;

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

export async function openRecovery(covers: CoversApi = Covers): Promise<void> {
  const err = $('recovery-err');
  if (err) err.textContent = '';
  const confirm = $('recovery-confirm');
  if (confirm) confirm.hidden = true;
  const choice = $('recovery-backups');
  if (choice) choice.hidden = true;
  const newBtn = $('recovery-new');
  if (newBtn) newBtn.hidden = !IS_SHELL;
  openWin('recovery');
  if (!IS_SHELL) return;
  const run = ++listRun;
  let list: unknown;
  try {
    list = await covers.call('list_backups');
  } catch {
    return; // no choice offered
  }
  if (run !== listRun || !Array.isArray(list) || !list.length) return;
  const select = $<HTMLSelectElement>('recovery-backup');
  if (!select || !choice) return;
  select.replaceChildren(
    ...(list as BackupEntry[]).map((entry) => {
      const o = document.createElement('option');
      o.value = String(entry.name);
      o.textContent = backupLabel(entry);
      return o;
    }),
  );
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

async function recover(backup: string | null, covers: CoversApi = Covers): Promise<void> {
  const err = $('recovery-err');
  setBusy(true);
  if (err) err.textContent = '';
  try {
    await covers.call('recover_collection', { backup });
    await startAgain();
  } catch {
    if (err) err.textContent = t('recoveryFailed');
  } finally {
    setBusy(false);
  }
}

export function initRecovery(): void {
  $('recovery-retry')?.addEventListener('click', async () => {
    setBusy(true);
    try {
      await startAgain();
    } catch {
      /* the window stays open */
    } finally {
      setBusy(false);
    }
  });
  $('recovery-restore')?.addEventListener('click', () => {
    const select = $<HTMLSelectElement>('recovery-backup');
    if (select && select.value) void recover(select.value);
  });
  $('recovery-new')?.addEventListener('click', () => {
    const confirm = $('recovery-confirm');
    if (!confirm) return;
    confirm.hidden = false;
    $('recovery-new-cancel')?.focus();
  });
  $('recovery-new-cancel')?.addEventListener('click', () => {
    const confirm = $('recovery-confirm');
    if (confirm) confirm.hidden = true;
    $('recovery-new')?.focus();
  });
  $('recovery-new-yes')?.addEventListener('click', () => void recover(null));
}
