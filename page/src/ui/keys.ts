// Keyboard rules at document level.
import { closeWin, focusables, panelOf, stack, topWindow } from './windows';

export const keyHooks = {
  audioMoving: (): boolean => false,
  submitEditor: (): void => {},
  find: (): void => {}, // Ctrl+F with no window open
  newItem: (): void => {}, // Ctrl+N with no window open
  space: (_e: KeyboardEvent): void => {}, // Space with no window open
};

export function onKeyDown(e: KeyboardEvent): void {
  const mod = e.ctrlKey || e.metaKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (mod && (k === 'n' || k === 'f' || k === 's') && (stack.includes('recovery') || keyHooks.audioMoving())) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  if (mod && k === 's' && topWindow() === 'cd') {
    e.preventDefault();
    keyHooks.submitEditor();
    return;
  }
  const top = topWindow();
  if (top) {
    if (e.key === 'Escape') {
      if (e.defaultPrevented) return;
      e.preventDefault();
      closeWin(top);
      return;
    }
    if (e.key === 'Tab') {
      const panel = panelOf(top);
      if (!panel) return;
      const list = focusables(panel);
      if (!list.length) {
        e.preventDefault();
        return;
      }
      const first = list[0];
      const last = list[list.length - 1];
      const active = document.activeElement as HTMLElement | null;
      const inside = !!active && panel.contains(active);
      if (e.shiftKey && (active === first || !inside)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !inside)) {
        e.preventDefault();
        first.focus();
      }
    }
    return;
  }
  if (mod && k === 'f') {
    e.preventDefault();
    keyHooks.find();
  } else if (mod && k === 'n') {
    e.preventDefault();
    keyHooks.newItem();
  } else if (e.key === ' ' && !mod) {
    keyHooks.space(e);
  }
}

export function initKeys(): void {
  document.addEventListener('keydown', onKeyDown);
}
