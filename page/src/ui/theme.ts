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

export function applyTheme(value: unknown): void {
  const theme = norm(value);
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  writeLocal(THEME_KEY, theme);
  tellNative(theme);
  for (const v of ['system', 'light', 'dark'] as const) {
    document.getElementById('theme-' + v)?.setAttribute('aria-pressed', String(v === theme));
  }
}
