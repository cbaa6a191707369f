// Scheduled drawing: any number of redraw requests in one burst run once, in the next animation
// frame. A redraw keeps the keyboard focus (found again by element id when its element was drawn
// anew) and the scroll positions of the page and of elements marked `data-keep-scroll`.
import type { Unsubscribe } from '../core/events';

const renderers = new Set<() => void>();
const jobs = new Set<() => void>();
let everything = false;
let frame: number | null = null;

const raf: (fn: () => void) => number =
  typeof requestAnimationFrame === 'function' ? (fn) => requestAnimationFrame(fn) : (fn) => setTimeout(fn, 16) as unknown as number;
const cancel: (id: number) => void =
  typeof cancelAnimationFrame === 'function' ? (id) => cancelAnimationFrame(id) : (id) => clearTimeout(id);

// A part of the full redraw (shelf, side bar, account corner...).
export function addRenderer(fn: () => void): Unsubscribe {
  renderers.add(fn);
  return () => renderers.delete(fn);
}

function request(): void {
  if (frame === null) frame = raf(flush);
}

// The full redraw, in the next frame.
export function renderAll(): void {
  everything = true;
  request();
}

// A partial redraw, in the next frame; the same function asked for twice runs once.
export function schedule(job: () => void): void {
  jobs.add(job);
  request();
}

// Runs what is pending (and, with `all`, the full redraw) at once.
export function renderNow(all = true): void {
  if (all) everything = true;
  flush();
}

function run(fn: () => void): void {
  try {
    fn();
  } catch (e) {
    console.warn(e);
  }
}

function flush(): void {
  if (frame !== null) cancel(frame);
  frame = null;
  const list = everything ? [...renderers] : [];
  const partial = [...jobs].filter((j) => !renderers.has(j) || !everything);
  everything = false;
  jobs.clear();
  if (!list.length && !partial.length) return;
  const keep = typeof document === 'undefined' ? null : remember();
  for (const fn of list) run(fn);
  for (const fn of partial) run(fn);
  if (keep) keep();
}

function remember(): () => void {
  const active = document.activeElement as HTMLElement | null;
  const focusId = active && active !== document.body ? active.id : '';
  const x = window.scrollX;
  const y = window.scrollY;
  const scrolled = [...document.querySelectorAll<HTMLElement>('[data-keep-scroll][id]')].map((e) => [e.id, e.scrollTop] as const);
  return () => {
    for (const [id, top] of scrolled) {
      const e = document.getElementById(id);
      if (e && e.scrollTop !== top) e.scrollTop = top;
    }
    if (window.scrollX !== x || window.scrollY !== y) window.scrollTo(x, y);
    if (focusId && (!active!.isConnected || document.activeElement === document.body)) {
      const again = document.getElementById(focusId);
      if (again && !again.closest('[hidden]')) again.focus({ preventScroll: true });
    }
  };
}
