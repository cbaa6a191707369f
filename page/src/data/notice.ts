// The storage notice's state ("Changes are not saved...") with "Retry save", and the question before
// the page is closed while something is not saved. The bar itself is drawn in ui/notice-bar.ts.
import { Guards } from '../core/events';
import { storageEvents } from './events';
import { state } from './state';

// Other areas add their own reason to ask before leaving (audio folder move, unsaved editor).
export const leaveGuards = new Guards();
let shown = false;

export function noticeShown(): boolean {
  return shown;
}

export function showNotice(): void {
  shown = true;
  storageEvents.notice.emit(true);
}

export function hideNotice(): void {
  shown = false;
  storageEvents.notice.emit(false);
}

export function mustAskBeforeLeaving(): boolean {
  return shown || leaveGuards.any();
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
