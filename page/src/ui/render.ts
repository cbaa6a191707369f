// Scheduled drawing, at most once per animation frame. The first request after a quiet frame draws
// at once (in a task of its own, right after the one that asked, so that the handler and whatever
// it started run to their end first); requests made after a draw wait for the next frame and are
// drawn together there. A redraw keeps the keyboard focus (found again by element id when its
// element was drawn anew) and the scroll positions of the page and of elements marked
// `data-keep-scroll`.
import type { Unsubscribe } from '../core/events';

const renderers = new Set<() => void>();
const jobs = new Set<() => void>();
let everything = false;
// The frame asked for (to draw what waits, or to end the frame a draw happened in).
let frame: number | null = null;
// A draw at once is on its way.
let soon = false;
// Something was drawn since the last frame began.
let drewInFrame = false;

const raf: (fn: () => void) => number =
  typeof requestAnimationFrame === 'function' ? (fn) => requestAnimationFrame(fn) : (fn) => setTimeout(fn, 16) as unknown as number;

// A task of its own, as soon as the event loop gets to it. (A message the window posts to itself
// would be quicker to arrive, but in the window it held up script calls made from outside, and a
// MessageChannel's port goes through another process there.)
const nextTask = (fn: () => void): void => void setTimeout(fn, 0);

// A part of the full redraw (shelf, side bar, account corner...).
export function addRenderer(fn: () => void): Unsubscribe {
  renderers.add(fn);
  return () => renderers.delete(fn);
}

function request(): void {
  if (soon) return;
  if (!drewInFrame) {
    soon = true;
    nextTask(atOnce);
  } else if (frame === null) frame = raf(onFrame);
}

function atOnce(): void {
  soon = false;
  // A frame that began meanwhile has drawn what waited, or there is nothing to draw.
  flush();
}

function onFrame(): void {
  frame = null;
  drewInFrame = false;
  flush();
}

// The full redraw, at once or in the next frame.
export function renderAll(): void {
  everything = true;
  request();
}

// A partial redraw, at once or in the next frame; the same function asked for twice runs once.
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
  const list = everything ? [...renderers] : [];
  const partial = [...jobs].filter((j) => !renderers.has(j) || !everything);
  everything = false;
  jobs.clear();
  if (!list.length && !partial.length) return;
  // The frame this draw happens in ends before anything else is drawn.
  drewInFrame = true;
  frame ??= raf(onFrame);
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
