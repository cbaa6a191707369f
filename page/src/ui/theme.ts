// Light and dark colours: the root's data-theme, the choice remembered on this computer, and the
// native window told in step.
import { shell } from '../core/shell';
import { readLocal, writeLocal } from '../data/prefs';
import { state } from '../data/state';

export type Theme = 'system' | 'light' | 'dark';
export const THEME_KEY = 'zem.theme';

const norm = (v: unknown): Theme => (v === 'light' || v === 'dark' ? v : 'system');

export function currentTheme(): Theme {
  if (state.loaded) return norm(state.meta.settings.theme);
  return norm(readLocal(THEME_KEY));
}

// One native call after another, so quick changes finish in order; a failed call is tried again
// at the next redraw.
let chain: Promise<void> = Promise.resolve();
let told: Theme | null = null;

function tellNative(value: Theme): void {
  const api = shell();
  if (!api || told === value) return;
  told = value;
  chain = chain.then(async () => {
    try {
      await api.setTheme(value === 'system' ? null : value);
    } catch (e) {
      console.warn('Could not apply the native window theme', e);
      if (told === value) told = null;
    }
  });
}

// Runs on every redraw: only what differs is written (the root's attribute restyles the page).
export function applyTheme(value: unknown): void {
  const theme = norm(value);
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else if (root.getAttribute('data-theme') !== theme) root.setAttribute('data-theme', theme);
  if (readLocal(THEME_KEY) !== theme) writeLocal(THEME_KEY, theme);
  tellNative(theme);
  for (const v of ['system', 'light', 'dark'] as const) {
    const button = document.getElementById('theme-' + v);
    if (button && button.getAttribute('aria-pressed') !== String(v === theme)) button.setAttribute('aria-pressed', String(v === theme));
  }
}
