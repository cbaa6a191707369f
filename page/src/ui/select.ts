// The page's own drop-down list for a select: the native select stays (hidden) and keeps the
// value; a button shows the choice and opens a list of options. The outside listeners (pointer
// presses, resizing, scrolling) exist only while the list is open.
import { Disposables } from '../core/disposables';
import { el } from './dom';

const GAP = 4;
const MARGIN = 8;

interface Dropdown {
  select: HTMLSelectElement;
  trigger: HTMLButtonElement;
  list: HTMLElement;
  open: boolean;
  scope: Disposables; // the drop-down's lifetime
  whileOpen: Disposables | null;
}

const dropdowns = new Map<string, Dropdown>();

function optionButtons(d: Dropdown): HTMLButtonElement[] {
  return [...d.list.querySelectorAll<HTMLButtonElement>('button[role="option"]')];
}

function place(d: Dropdown): void {
  if (!d.open) return;
  const r = d.trigger.getBoundingClientRect();
  const list = d.list;
  list.style.minWidth = '';
  list.style.width = r.width + 'px';
  const h = list.offsetHeight;
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const below = vh - r.bottom - GAP - MARGIN;
  const above = r.top - GAP - MARGIN;
  let top = r.bottom + GAP;
  if (h > below && above >= h) top = r.top - GAP - h;
  let left = Math.min(r.left, vw - MARGIN - r.width);
  left = Math.max(MARGIN, left);
  list.style.left = left + 'px';
  list.style.top = top + 'px';
}

function close(d: Dropdown, focusTrigger: boolean): void {
  if (!d.open) return;
  d.open = false;
  d.whileOpen?.dispose();
  d.whileOpen = null;
  d.list.hidden = true;
  d.trigger.setAttribute('aria-expanded', 'false');
  if (focusTrigger) d.trigger.focus();
}

function openList(d: Dropdown): void {
  for (const other of dropdowns.values()) if (other !== d) close(other, false);
  d.open = true;
  const w = (d.whileOpen = d.scope.child());
  w.listen(document, 'pointerdown', (e) => {
    const t = e.target as Node;
    if (!d.list.contains(t) && !d.trigger.contains(t)) close(d, false);
  });
  w.listen(window, 'resize', () => place(d));
  w.listen(window, 'scroll', () => place(d), true);
  d.list.hidden = false;
  d.trigger.setAttribute('aria-expanded', 'true');
  place(d);
  const buttons = optionButtons(d);
  (buttons[d.select.selectedIndex] ?? buttons[0])?.focus();
}

function choose(d: Dropdown, index: number): void {
  if (index < 0 || index >= d.select.options.length) return;
  if (d.select.selectedIndex !== index) {
    d.select.selectedIndex = index;
    d.select.dispatchEvent(new Event('change', { bubbles: true }));
  }
  syncAnimatedSelect(d.select.id);
  close(d, true);
}

function moveFocus(d: Dropdown, to: (i: number, n: number) => number): void {
  const buttons = optionButtons(d);
  if (!buttons.length) return;
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  buttons[to(at < 0 ? d.select.selectedIndex : at, buttons.length)]?.focus();
}

export function syncAnimatedSelect(selectId: string): void {
  const d = dropdowns.get(selectId);
  if (!d) return;
  const { select, trigger, list } = d;
  const chosen = select.options[select.selectedIndex];
  trigger.textContent = chosen ? chosen.text : '';
  const buttons = [...select.options].map((opt, i) =>
    el('button', {
      type: 'button',
      role: 'option',
      text: opt.text,
      dataset: { value: opt.value, index: String(i) },
      'aria-selected': String(i === select.selectedIndex),
      props: { tabIndex: -1 },
    }),
  );
  list.replaceChildren(...buttons);
  if (d.open) place(d);
}

export function initAnimatedSelect(selectId: string, kind: string, labelId?: string): void {
  const select = document.getElementById(selectId) as HTMLSelectElement | null;
  if (!select || dropdowns.has(selectId)) return;
  select.hidden = true;
  select.tabIndex = -1;
  const trigger = el('button', {
    type: 'button',
    id: selectId + '-trigger',
    class: 'dd-trigger dd-' + kind,
    'aria-haspopup': 'listbox',
    'aria-expanded': 'false',
    'aria-labelledby': labelId ? labelId + ' ' + selectId + '-trigger' : undefined,
  });
  const list = el('div', {
    id: selectId + '-options',
    class: 'dd-list dd-' + kind,
    role: 'listbox',
    'aria-labelledby': labelId,
    props: { hidden: true },
  });
  select.after(trigger);
  document.body.append(list);
  const scope = new Disposables();
  const d: Dropdown = { select, trigger, list, open: false, scope, whileOpen: null };
  dropdowns.set(selectId, d);
  scope.add(() => {
    dropdowns.delete(selectId);
    trigger.remove();
    list.remove();
    select.hidden = false;
    select.removeAttribute('tabindex');
  });

  scope.listen(trigger, 'click', () => (d.open ? close(d, true) : openList(d)));
  scope.listen(trigger, 'keydown', (e) => {
    if (!['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(e.key)) return;
    e.preventDefault();
    if (!d.open) openList(d);
    else moveFocus(d, e.key === 'ArrowUp' ? (i, n) => (i - 1 + n) % n : (i, n) => (i + 1) % n);
  });
  scope.listen(list, 'click', (e) => {
    const b = (e.target as Element).closest<HTMLButtonElement>('button[role="option"]');
    if (b) choose(d, Number(b.dataset.index));
  });
  scope.listen(list, 'keydown', (e) => {
    switch (e.key) {
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        close(d, true);
        return;
      case 'ArrowDown':
        e.preventDefault();
        moveFocus(d, (i, n) => (i + 1) % n);
        return;
      case 'ArrowUp':
        e.preventDefault();
        moveFocus(d, (i, n) => (i - 1 + n) % n);
        return;
      case 'Home':
        e.preventDefault();
        moveFocus(d, () => 0);
        return;
      case 'End':
        e.preventDefault();
        moveFocus(d, (_i, n) => n - 1);
        return;
      case 'Tab':
        close(d, false);
        return;
    }
  });
  syncAnimatedSelect(selectId);
}

// Gives the select back its own look and removes every listener of the drop-down.
export function disposeAnimatedSelect(selectId: string): void {
  const d = dropdowns.get(selectId);
  if (!d) return;
  close(d, false);
  d.scope.dispose();
}

export function refreshAllSelects(): void {
  for (const id of dropdowns.keys()) syncAnimatedSelect(id);
}
