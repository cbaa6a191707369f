// Floating windows: the stack of open windows, focus memory and return, refusals, clean-up,
// backdrop clicks.
import { reducedMotion } from './motion';

export const WIN_CLOSE_MS = 180;

export const stack: string[] = [];
const focusMemory = new Map<string, { el: Element | null; id: string }>();
const hideTimers = new Map<string, ReturnType<typeof setTimeout>>();
const closing = new Set<string>();

// Other areas add their refusals and detours (answer true to keep the window open) and their
// clean-up (run when the window closes).
export const winHooks = {
  refuse: new Map<string, (force: boolean) => boolean>(),
  cleanup: new Map<string, () => void>(),
};

const FOCUSABLE = 'button, input, select, textarea, summary, a[href]';

function win(name: string): HTMLElement | null {
  return document.getElementById('win-' + name);
}

export function isOpen(name: string): boolean {
  const w = win(name);
  return !!w && !w.hidden && !closing.has(name);
}

export function topWindow(): string | null {
  return stack.length ? stack[stack.length - 1] : null;
}

export function panelOf(name: string): HTMLElement | null {
  const w = win(name);
  return w ? (w.querySelector<HTMLElement>('.panel') ?? w) : null;
}

// Enabled, not hidden and laid out.
export function focusables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && !el.closest('[hidden]') && el.getClientRects().length > 0,
  );
}

export function openWin(name: string): void {
  const w = win(name);
  if (!w) return;
  if (!w.hidden && !closing.has(name)) return;
  const timer = hideTimers.get(name);
  if (timer !== undefined) {
    clearTimeout(timer);
    hideTimers.delete(name);
  }
  const active = document.activeElement;
  focusMemory.set(name, { el: active, id: active instanceof HTMLElement ? active.id : '' });
  closing.delete(name);
  w.classList.remove('closing');
  w.hidden = false;
  const at = stack.indexOf(name);
  if (at >= 0) stack.splice(at, 1);
  stack.push(name);
  document.body.classList.add('win-open');
  const panel = panelOf(name)!;
  panel.scrollTop = 0;
  const target = panel.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(panel)[0] ?? null;
  target?.focus();
}

function returnFocus(name: string): void {
  const mem = focusMemory.get(name);
  focusMemory.delete(name);
  let target: HTMLElement | null = null;
  if (mem?.el instanceof HTMLElement && mem.el.isConnected && mem.el !== document.body) target = mem.el;
  else if (mem?.id) target = document.getElementById(mem.id);
  if (!target || target.closest('[hidden]')) {
    const add = document.getElementById('add-btn');
    target = add && !add.hidden && add.getClientRects().length > 0 ? add : document.getElementById('search');
  }
  target?.focus();
}

// Answers whether the window started closing.
export function closeWin(name: string, force = false): boolean {
  const w = win(name);
  if (!w || w.hidden || closing.has(name)) return false;
  if (name === 'recovery' && !force) return false;
  const refuse = winHooks.refuse.get(name);
  if (refuse && refuse(force)) return false;
  try {
    winHooks.cleanup.get(name)?.();
  } catch (e) {
    console.warn(e);
  }
  closing.add(name);
  w.classList.add('closing');
  const at = stack.indexOf(name);
  if (at >= 0) stack.splice(at, 1);
  if (!stack.length) document.body.classList.remove('win-open');
  returnFocus(name);
  const hide = () => {
    hideTimers.delete(name);
    if (!closing.has(name)) return;
    closing.delete(name);
    w.classList.remove('closing');
    w.hidden = true;
  };
  if (reducedMotion()) hide();
  else hideTimers.set(name, setTimeout(hide, WIN_CLOSE_MS));
  return true;
}

// A click whose press and release both land on the overlay outside its panel closes it.
export function initBackdrops(): void {
  let pressed: EventTarget | null = null;
  document.addEventListener('mousedown', (e) => (pressed = e.target), true);
  document.addEventListener('click', (e) => {
    const target = e.target as HTMLElement | null;
    if (!target || target !== pressed || !target.classList?.contains('win') || !target.id.startsWith('win-')) return;
    closeWin(target.id.slice(4));
  });
}
