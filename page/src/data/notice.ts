// The storage notice ("Changes are not saved...") with "Retry save", and the question before
// the page is closed while something is not saved.
import { state } from './state';

const leaveGuards: Array<() => boolean> = [];
let shown = false;

export function noticeShown(): boolean {
  return shown;
}

export function showNotice(): void {
  shown = true;
  const bar = typeof document !== 'undefined' ? document.getElementById('storage-notice') : null;
  if (bar) bar.hidden = false;
}

export function hideNotice(): void {
  shown = false;
  const bar = typeof document !== 'undefined' ? document.getElementById('storage-notice') : null;
  if (bar) bar.hidden = true;
}

// Another area adds its own reason to ask before leaving (audio folder move, unsaved editor).
export function addLeaveGuard(guard: () => boolean): void {
  leaveGuards.push(guard);
}

export function mustAskBeforeLeaving(): boolean {
  return shown || leaveGuards.some((g) => {
    try {
      return g();
    } catch {
      return false;
    }
  });
}

export async function retrySave(): Promise<boolean> {
  const backend = state.backend;
  if (!backend) return false;
  try {
    if (backend.retry) await backend.retry();
    else await backend.saveMeta();
    hideNotice();
    return true;
  } catch {
    return false;
  }
}

export function initNotice(): void {
  const button = document.getElementById('retry-save') as HTMLButtonElement | null;
  button?.addEventListener('click', async () => {
    button.disabled = true;
    try {
      await retrySave();
    } finally {
      button.disabled = false;
    }
  });
  window.addEventListener('beforeunload', (event) => {
    if (!mustAskBeforeLeaving()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
