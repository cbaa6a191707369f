// The short message at the bottom of the page, with at most one action button.
export const UNDO_MS = 9000;
export const TOAST_MS = 3800;

export interface ToastAction {
  label: string;
  run: () => void;
}

let timer: ReturnType<typeof setTimeout> | null = null;

export function hideToast(): void {
  const box = document.getElementById('toast');
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (box) {
    box.hidden = true;
    box.replaceChildren();
  }
}

export function toast(message: string, action?: ToastAction): void {
  const box = document.getElementById('toast');
  if (!box) return;
  const text = document.createElement('span');
  text.className = 'toast-text';
  text.textContent = message;
  box.replaceChildren(text);
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'toast-action';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      hideToast();
      action.run();
    });
    box.append(button);
  }
  box.hidden = false;
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(hideToast, action ? UNDO_MS : TOAST_MS);
}
