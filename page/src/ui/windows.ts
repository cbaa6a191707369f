// Floating windows: the stack of open windows, focus memory and return, refusals, clean-up,
// backdrop clicks. Each open window has a lifetime (`winScope`): what its content set up is undone
// when it closes.
import { Disposables } from '../core/disposables';
import { Emitter, Guards, type Unsubscribe } from '../core/events';
import { reducedMotion } from './motion';

export const WIN_CLOSE_MS = 180;

export const stack: string[] = [];
const focusMemory = new Map<string, { el: Element | null; id: string }>();
const hideTimers = new Map<string, ReturnType<typeof setTimeout>>();
const closing = new Set<string>();

const refusals = new Map<string, Guards<[force: boolean]>>();
const cleanups = new Map<string, Emitter<void>>();
const scopes = new Map<string, Disposables>();

export const windowEvents = {
  opened: new Emitter<string>(),
  closed: new Emitter<string>(),
};

// A refusal or detour of an area (answer true to keep the window open).
export function refuseClose(name: string, refuse: (force: boolean) => boolean): Unsubscribe {
  let g = refusals.get(name);
  if (!g) refusals.set(name, (g = new Guards<[force: boolean]>()));
  return g.add(refuse);
}

// An area's clean-up, run each time the window closes.
export function onWinClose(name: string, fn: () => void): Unsubscribe {
  let e = cleanups.get(name);
  if (!e) cleanups.set(name, (e = new Emitter<void>()));
  return e.on(fn);
}

// The lifetime of the window's current opening: listeners, timers and views of its content go on
// it and are disposed when the window closes.
export function winScope(name: string): Disposables {
  let s = scopes.get(name);
  if (!s || s.disposed) scopes.set(name, (s = new Disposables()));
  return s;
}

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
  windowEvents.opened.emit(name);
}

function returnFocus(name: string): void {
  const mem = focusMemory.get(name);
  focusMemory.delete(name);
  let target: HTMLElement | null = null;
  if (mem?.el instanceof HTMLElement && mem.el.isConnected && mem.el !== document.body) target = mem.el;
  else if (mem?.id) target = document.getElementById(mem.id);
  if (!target || target.closest('[hidden]')) {
    const add = document.getElementById('open-add');
    target = add && !add.hidden && add.getClientRects().length > 0 ? add : document.getElementById('search');
  }
  target?.focus();
}

// Answers whether the window started closing.
export function closeWin(name: string, force = false): boolean {
  const w = win(name);
  if (!w || w.hidden || closing.has(name)) return false;
  if (name === 'recovery' && !force) return false;
  if (refusals.get(name)?.any(force)) return false;
  cleanups.get(name)?.emit();
  scopes.get(name)?.dispose();
  scopes.delete(name);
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
  windowEvents.closed.emit(name);
  return true;
}

// A click whose press and release both land on the overlay outside its panel closes it.
export function initBackdrops(scope: Disposables): void {
  let pressed: EventTarget | null = null;
  scope.listen(document, 'mousedown', (e) => (pressed = e.target), true);
  scope.listen(document, 'click', (e) => {
    const target = e.target as HTMLElement | null;
    if (!target || target !== pressed || !target.classList?.contains('win') || !target.id.startsWith('win-')) return;
    closeWin(target.id.slice(4));
  });
}
