// The short message at the bottom of the page, with at most one action button. Each message has
// its own lifetime (its timer and its button's listener), ended when it hides or is replaced.
import { Disposables } from '../core/disposables';
import { el } from './dom';

export const UNDO_MS = 9000;
export const TOAST_MS = 3800;

export interface ToastAction {
  label: string;
  run: () => void;
}

let current: Disposables | null = null;

export function hideToast(): void {
  current?.dispose();
  current = null;
  const box = document.getElementById('toast');
  if (box) {
    box.hidden = true;
    box.replaceChildren();
  }
}

export function toast(message: string, action?: ToastAction): void {
  const box = document.getElementById('toast');
  if (!box) return;
  current?.dispose();
  const scope = (current = new Disposables());
  box.replaceChildren(el('span', { class: 'toast-text', text: message }));
  if (action) {
    const run = () => {
      hideToast();
      action.run();
    };
    box.append(el('button', { type: 'button', id: 'toast-action', text: action.label, on: { click: run }, scope }));
  }
  box.hidden = false;
  scope.timeout(hideToast, action ? UNDO_MS : TOAST_MS);
}
