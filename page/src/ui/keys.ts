// Keyboard rules at document level.
import type { Disposables } from '../core/disposables';
import { Emitter, Guards } from '../core/events';
import { closeWin, focusables, panelOf, stack, topWindow } from './windows';

export const keyEvents = {
  submitEditor: new Emitter<void>(), // Ctrl+S with the editor on top
  find: new Emitter<void>(), // Ctrl+F with no window open
  newItem: new Emitter<void>(), // Ctrl+N with no window open
  space: new Emitter<KeyboardEvent>(), // Space with no window open
};

// Reasons to swallow Ctrl+N, F and S (the audio folder being moved); the recovery window is one.
export const blockShortcuts = new Guards();

export function onKeyDown(e: KeyboardEvent): void {
  const mod = e.ctrlKey || e.metaKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (mod && (k === 'n' || k === 'f' || k === 's') && (stack.includes('recovery') || blockShortcuts.any())) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  if (mod && k === 's' && topWindow() === 'cd') {
    e.preventDefault();
    keyEvents.submitEditor.emit();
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
  const plain = !e.altKey && !e.shiftKey;
  if (mod && plain && k === 'f') {
    e.preventDefault();
    keyEvents.find.emit();
  } else if (mod && plain && k === 'n') {
    e.preventDefault();
    keyEvents.newItem.emit();
  } else if (e.key === ' ' && !mod) {
    keyEvents.space.emit(e);
  }
}

export function initKeys(scope: Disposables): void {
  scope.listen(document, 'keydown', onKeyDown);
}
