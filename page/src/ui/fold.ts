// Folding panels: a short animation when a panel is shown or hidden.
import { reducedMotion } from './motion';

export const FOLD_ANIM_MS = 150;
const pending = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();
const marks = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

export function setFoldVisibility(el: HTMLElement | null, open: boolean): void {
  if (!el) return;
  const hideTimer = pending.get(el);
  if (open) {
    const wasFolded = el.hidden || el.classList.contains('folding');
    if (hideTimer !== undefined) {
      clearTimeout(hideTimer);
      pending.delete(el);
    }
    el.classList.remove('folding');
    el.hidden = false;
    if (!wasFolded || reducedMotion()) return;
    el.classList.add('unfolding');
    const old = marks.get(el);
    if (old !== undefined) clearTimeout(old);
    marks.set(
      el,
      setTimeout(() => {
        el.classList.remove('unfolding');
        marks.delete(el);
      }, FOLD_ANIM_MS + 30),
    );
    return;
  }
  if (el.hidden || hideTimer !== undefined) return;
  el.classList.remove('unfolding');
  if (reducedMotion()) {
    el.hidden = true;
    return;
  }
  el.classList.add('folding');
  pending.set(
    el,
    setTimeout(() => {
      pending.delete(el);
      el.classList.remove('folding');
      el.hidden = true;
    }, FOLD_ANIM_MS),
  );
}
