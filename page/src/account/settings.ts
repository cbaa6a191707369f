// Where the account service is: the build settings handed to the page by the desktop program (its
// page API, or serve mode's start-up script). Empty settings, or a plain browser, leave accounts off.
import { shell } from '../core/shell';
import type { AccountSettings } from './cloud';

declare global {
  interface Window {
    ZEM_SETTINGS?: Record<string, unknown>;
  }
}

export function accountSettings(): AccountSettings | null {
  if (typeof window === 'undefined') return null;
  const api = shell();
  if (!api && window.ZEM_DESKTOP !== true) return null;
  const s = api?.settings ?? window.ZEM_SETTINGS ?? {};
  const url = String(s.accountUrl ?? '').trim().replace(/\/+$/, '');
  const key = String(s.accountKey ?? '').trim();
  return url && key ? { url, key } : null;
}
