// Performer rows: a role menu with tick boxes and custom roles, the name and a remove button;
// reordering by Alt-drag or Alt+Up/Down inside one list.
import { ROLES, type Performer } from '../../core/doc';
import { Emitter, Provider } from '../../core/events';
import { i18nEvents, lang, t } from '../../i18n/texts';
import { areaScope, once } from './scope';
import { el } from '../../ui/dom';
import { performersFromRows, rowsFromPerformers } from '../performers';
import { defaultRole, roleText } from '../vocab';
import { Disposables } from '../../core/disposables';

export const performerContext = {
  /** Whether the item editor is busy: rows do not move then. */
  busy: new Provider<() => boolean>(() => false),
};

export const performerEvents = {
  /** A row of this list was added, edited, removed or moved. */
  changed: new Emitter<HTMLElement>(),
};

export const ITEM_LIST_ID = 'perf-rows';
export const FILLED = 'lookup-filled';
const DRAG_START_PX = 5;
const CLICK_AFTER_DRAG_MS = 250;

interface RowState {
  n: number;
  cleanup: Disposables;
  lastDragEnd: number;
}

const rowState = new WeakMap<HTMLElement, RowState>();
let counter = 0;

export const rowsOf = (list: Element): HTMLElement[] =>
  [...list.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c.classList.contains('perf-row'));

const part = <T extends HTMLElement>(row: HTMLElement, cls: string): T => row.querySelector<T>('.' + cls)!;
const boxesOf = (row: HTMLElement): HTMLInputElement[] => [...row.querySelectorAll<HTMLInputElement>('.perf-box input')];
const isKnownRole = (r: string): boolean => (ROLES as readonly string[]).includes(r);

/** Tells the editor, and the work row around the list, that a list changed. */
function notify(list: HTMLElement): void {
  performerEvents.changed.emit(list);
  list.dispatchEvent(new CustomEvent(PERF_CHANGE, { bubbles: true }));
}

export const PERF_CHANGE = 'perf-change';

function itemList(): HTMLElement | null {
  return document.getElementById(ITEM_LIST_ID);
}

/** Takes away the lookup marks of a row's name and of its work's title. */
export function clearLookupMarks(row: HTMLElement): void {
  part(row, 'perf-name')?.classList.remove(FILLED);
  row.closest('.work-row')?.querySelector('.work-title')?.classList.remove(FILLED);
}

// ---- the role menu ------------------------------------------------------------------------------

let openMenu: { row: HTMLElement; cleanup: Disposables } | null = null;

/** Closes the open role menu (the editor calls it when it closes). */
export function closeRoleMenu(focusButton = false): void {
  const m = openMenu;
  if (!m) return;
  openMenu = null;
  m.cleanup.dispose();
  const btn = part<HTMLButtonElement>(m.row, 'perf-role-btn');
  part(m.row, 'perf-options').hidden = true;
  btn?.setAttribute('aria-expanded', 'false');
  if (focusButton) btn?.focus();
}

function openMenuOf(row: HTMLElement, focusFirst: boolean): void {
  if (openMenu?.row === row) return;
  closeRoleMenu();
  const wrap = part(row, 'perf-role');
  const panel = part(row, 'perf-options');
  panel.hidden = false;
  part(row, 'perf-role-btn').setAttribute('aria-expanded', 'true');
  const cleanup = new Disposables();
  openMenu = { row, cleanup };
  // A press outside closes the menu; a press inside may finish its click first.
  let pressInside = false;
  cleanup.listen(document, 'pointerdown', (e: Event) => {
    if (wrap.contains(e.target as Node)) pressInside = true;
    else closeRoleMenu();
  }, true);
  cleanup.listen(wrap, 'click', (e: Event) => {
    // Only a press made while the menu was open (not the click that opened it).
    if (!pressInside) return;
    pressInside = false;
    const box = (e.target as Element).closest('.perf-box')?.querySelector('input');
    setTimeout(() => {
      if (openMenu?.row !== row || wrap.contains(document.activeElement)) return;
      if (box && !box.disabled) box.focus();
      else closeRoleMenu();
    }, 0);
  });
  cleanup.listen(wrap, 'focusout', (e: Event) => {
    const next = (e as FocusEvent).relatedTarget as Node | null;
    if (next && wrap.contains(next)) return;
    if (!pressInside) closeRoleMenu();
  });
  if (focusFirst) (boxesOf(row).find((b) => !b.disabled) ?? part<HTMLInputElement>(row, 'perf-custom'))?.focus();
}

function toggleMenu(row: HTMLElement): void {
  if (openMenu?.row === row) closeRoleMenu();
  else openMenuOf(row, false);
}

const boxElement = (role: string): HTMLLabelElement =>
  el('label', { class: 'perf-box' + (isKnownRole(role) ? '' : ' custom') }, el('input', { type: 'checkbox', value: role }), el('span', { class: 'perf-box-text' }, roleText(role)));

function linkBox(row: HTMLElement, box: HTMLInputElement, role: string, checked: boolean): void {
  box.checked = checked;
  box.addEventListener('change', () => {
    const custom = part(row, 'perf-custom-box');
    if (role === 'Other' && !box.checked) custom.hidden = true;
    rowEdited(row);
  });
}

function makeBox(row: HTMLElement, role: string, checked: boolean): HTMLLabelElement {
  const label = boxElement(role);
  linkBox(row, label.querySelector('input')!, role, checked);
  return label;
}

function rowEdited(row: HTMLElement): void {
  clearLookupMarks(row);
  syncPerformerRoles(row);
  const list = row.parentElement;
  if (list) notify(list);
}

function addCustomRole(row: HTMLElement): void {
  const field = part<HTMLInputElement>(row, 'perf-custom');
  const text = field.value.trim();
  if (!text) return;
  const boxes = boxesOf(row);
  let box = boxes.find((b) => b.value === text);
  if (box) box.checked = true;
  else {
    const label = makeBox(row, text, true);
    part(row, 'perf-boxes').append(label);
    box = label.querySelector('input')!;
  }
  if (text !== 'Other') {
    const other = boxes.find((b) => b.value === 'Other');
    if (other) other.checked = false;
  }
  field.value = '';
  rowEdited(row);
  part<HTMLButtonElement>(row, 'perf-role-btn').focus();
  if (!box.disabled) box.focus();
}

/** Refreshes a row's texts, its menu button and which boxes may change (never the last ticked one). */
export function syncPerformerRoles(row: HTMLElement): void {
  syncRowTexts(row);
  syncRowState(row);
}

/** The texts of a row in the page language. */
function syncRowTexts(row: HTMLElement): void {
  for (const b of boxesOf(row)) {
    const text = b.parentElement?.querySelector('.perf-box-text');
    if (text) text.textContent = roleText(b.value);
  }
  part<HTMLButtonElement>(row, 'perf-add-role').textContent = t('addRole');
  part(row, 'perf-custom-label').textContent = t('customRole');
  part<HTMLInputElement>(row, 'perf-custom').placeholder = t('customRolePh');
  part(row, 'perf-options').setAttribute('aria-label', t('performerRoles'));
  const name = part<HTMLInputElement>(row, 'perf-name');
  name.placeholder = t('performerName');
  name.setAttribute('aria-label', t('performerNameAria'));
  part(row, 'perf-remove').setAttribute('aria-label', t('removePerformer'));
  part(row, 'perf-remove').title = t('removePerformer');
}

/** The menu button's text and which parts of the menu are open to change, after the ticked roles. */
function syncRowState(row: HTMLElement): void {
  const boxes = boxesOf(row);
  const ticked = boxes.filter((b) => b.checked);
  for (const b of boxes) b.disabled = ticked.length === 1 && b.checked;
  const custom = part<HTMLInputElement>(row, 'perf-custom').value.trim();
  part(row, 'perf-custom-box').hidden = !ticked.some((b) => b.value === 'Other');
  part<HTMLButtonElement>(row, 'perf-add-role').disabled = !custom;
  const names = ticked.map((b) => (b.value === 'Other' && custom ? custom : roleText(b.value))).join(', ');
  const btn = part<HTMLButtonElement>(row, 'perf-role-btn');
  btn.textContent = names;
  btn.title = names;
  btn.setAttribute('aria-label', t('performerRoles') + ': ' + names);
}

// A row's elements are the same for every row but for their ids, values and listeners: one row with
// the known roles, built and labelled in the page language, is copied for every row.
let template: { lang: string; row: HTMLElement } | null = null;
function rowCopy(): HTMLElement {
  if (template?.lang !== lang()) {
    const row = el('div', { class: 'perf-row', role: 'listitem' },
      el('div', { class: 'perf-role' },
        el('button', { type: 'button', class: 'perf-role-btn', 'aria-haspopup': 'true', 'aria-expanded': 'false' }),
        el('div', { class: 'perf-options', role: 'group', hidden: true },
          el('div', { class: 'perf-boxes' }, ...ROLES.map(boxElement)),
          el('div', { class: 'perf-custom-box', hidden: true },
            el('label', { class: 'perf-custom-label' }),
            el('div', { class: 'perf-custom-line' },
              el('input', { type: 'text', class: 'perf-custom', autocomplete: 'off' }),
              el('button', { type: 'button', class: 'perf-add-role', disabled: true }))))),
      el('input', { type: 'text', class: 'perf-name', autocomplete: 'off' }),
      el('button', { type: 'button', class: 'perf-remove icon' }, '×'));
    syncRowTexts(row);
    template = { lang: lang(), row };
  }
  return template.row.cloneNode(true) as HTMLElement;
}

/** Re-labels every performer row (after a change of language). */
export function refreshRows(root: ParentNode = document): void {
  root.querySelectorAll<HTMLElement>('.perf-row').forEach(syncPerformerRoles);
}

// ---- rows ---------------------------------------------------------------------------------------

function removeRow(row: HTMLElement): void {
  const list = row.parentElement;
  const rows = list ? rowsOf(list) : [];
  const at = rows.indexOf(row);
  if (openMenu?.row === row) closeRoleMenu();
  rowState.get(row)?.cleanup.dispose();
  row.remove();
  if (!list) return;
  const next = rows[at + 1] ?? rows[at - 1];
  if (next) part<HTMLInputElement>(next, 'perf-name').focus();
  else addButtonOf(list)?.focus();
  notify(list);
}

function moveBy(row: HTMLElement, by: -1 | 1): void {
  const list = row.parentElement;
  if (!list) return;
  const rows = rowsOf(list);
  const at = rows.indexOf(row);
  const target = rows[at + by];
  if (!target) return;
  const focus = document.activeElement as HTMLElement | null;
  list.insertBefore(row, by < 0 ? target : target.nextSibling);
  if (focus && row.contains(focus)) focus.focus();
  clearLookupMarks(row);
  notify(list);
}

/**
 * Adds a row to a list (the item's list when none is given) and returns its name field. `roles`
 * is one role or a list; none gives the default role for the row's place.
 */
export function addRow(roles?: string | readonly string[] | null, name = '', list?: HTMLElement | null): HTMLInputElement {
  const target = list ?? itemList();
  if (!target) throw new Error('no performer list');
  if (!target.getAttribute('role')) target.setAttribute('role', 'list');
  once('performer-rows', () => areaScope.add(i18nEvents.everything.on(() => refreshRows())));
  const n = ++counter;
  const wanted = wantedRoles(roles, rowsOf(target).length);

  const row = rowCopy();
  const cleanup = new Disposables();
  rowState.set(row, { n, cleanup, lastDragEnd: 0 });

  const btn = part<HTMLButtonElement>(row, 'perf-role-btn');
  btn.id = `perf-role-${n}`;
  btn.setAttribute('aria-controls', `perf-options-${n}`);
  const panel = part(row, 'perf-options');
  panel.id = `perf-options-${n}`;
  const boxes = part(row, 'perf-boxes');
  const customField = part<HTMLInputElement>(row, 'perf-custom');
  customField.id = `perf-custom-${n}`;
  part(row, 'perf-custom-label').setAttribute('for', `perf-custom-${n}`);
  const addRole = part<HTMLButtonElement>(row, 'perf-add-role');
  const nameField = part<HTMLInputElement>(row, 'perf-name');
  nameField.id = `perf-name-${n}`;
  nameField.value = name;
  const remove = part<HTMLButtonElement>(row, 'perf-remove');
  remove.id = `perf-remove-${n}`;
  boxesOf(row).forEach((box, i) => linkBox(row, box, ROLES[i], wanted.includes(ROLES[i])));
  for (const role of wanted.filter((r) => !isKnownRole(r))) boxes.append(makeBox(row, role, true));

  btn.addEventListener('click', () => toggleMenu(row));
  btn.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' && !e.altKey) {
      e.preventDefault();
      openMenuOf(row, true);
    }
  });
  panel.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeRoleMenu(true);
    } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.altKey && e.target instanceof HTMLInputElement && e.target.type === 'checkbox') {
      e.preventDefault();
      const list = boxesOf(row).filter((b) => !b.disabled);
      const at = list.indexOf(e.target);
      list[(at + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length]?.focus();
    }
  });
  customField.addEventListener('input', () => rowEdited(row));
  customField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      addCustomRole(row);
    }
  });
  addRole.addEventListener('click', () => addCustomRole(row));
  nameField.addEventListener('input', () => {
    nameField.classList.remove(FILLED);
    notify(target);
  });
  remove.addEventListener('click', () => removeRow(row));
  row.addEventListener('keydown', (e) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
    e.preventDefault();
    e.stopPropagation();
    if (!performerContext.busy.current()) moveBy(row, e.key === 'ArrowUp' ? -1 : 1);
  });
  row.addEventListener('pointerdown', (e) => startDrag(row, e));
  row.addEventListener('click', (e) => {
    const st = rowState.get(row);
    if (st && performance.now() - st.lastDragEnd < CLICK_AFTER_DRAG_MS) {
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);

  target.append(row);
  syncRowState(row);
  return nameField;
}

/** The roles a row is drawn with, in order, without repeats; a row without any gets the default of its place. */
function wantedRoles(roles: string | readonly string[] | null | undefined, index: number): string[] {
  const wanted: string[] = [];
  for (const r of Array.isArray(roles) ? roles : roles ? [roles] : []) {
    const v = String(r).trim() || 'Other';
    if (!wanted.includes(v)) wanted.push(v);
  }
  if (!wanted.length) wanted.push(defaultRole(index));
  return wanted;
}

/** Gives a drawn row (its menu closed) what drawing it anew at `index` would; answers its name field. */
function refillRow(row: HTMLElement, roles: readonly string[], name: string, index: number): HTMLInputElement {
  const wanted = wantedRoles(roles, index);
  for (const label of row.querySelectorAll('.perf-box.custom')) label.remove();
  for (const box of boxesOf(row)) box.checked = wanted.includes(box.value);
  const boxes = part(row, 'perf-boxes');
  for (const role of wanted.filter((r) => !isKnownRole(r))) boxes.append(makeBox(row, role, true));
  const custom = part<HTMLInputElement>(row, 'perf-custom');
  if (custom.value) custom.value = '';
  part(row, 'perf-options').hidden = true;
  const menuBtn = part(row, 'perf-role-btn');
  if (menuBtn.getAttribute('aria-expanded') !== 'false') menuBtn.setAttribute('aria-expanded', 'false');
  const field = part<HTMLInputElement>(row, 'perf-name');
  // Only what differs is written: a drawn row changed in place costs the browser for each write.
  if (field.value !== name) field.value = name;
  field.classList.remove(FILLED);
  const st = rowState.get(row);
  if (st) st.lastDragEnd = 0;
  syncRowState(row);
  return field;
}

/**
 * Rebuilds a list from entries; `filled` marks the names as filled by the online lookup. Rows already
 * drawn take the new entries in place (unless one holds the focus); the rest go.
 */
export function resetRows(performers: readonly Performer[] | null | undefined, filled = false, list?: HTMLElement | null): void {
  const target = list ?? itemList();
  if (!target) return;
  if (openMenu && target.contains(openMenu.row)) closeRoleMenu();
  const rows = rowsFromPerformers(Array.isArray(performers) ? performers : []);
  const old = rowsOf(target);
  const reuse = target.contains(document.activeElement) ? 0 : Math.min(old.length, rows.length);
  for (const row of old.slice(reuse)) {
    rowState.get(row)?.cleanup.dispose();
    row.remove();
  }
  rows.forEach((r, i) => {
    const name = i < reuse ? refillRow(old[i], r.roles, r.name, i) : addRow(r.roles, r.name, target);
    if (filled && r.name) name.classList.add(FILLED);
  });
  if (!rowsOf(target).length && target.id === ITEM_LIST_ID) addRow('Conductor', '', target);
}

/** Reads a list back into entries. */
export function readPerformers(list?: HTMLElement | null): Performer[] {
  const target = list ?? itemList();
  if (!target) return [];
  return performersFromRows(
    rowsOf(target).map((row) => ({
      name: part<HTMLInputElement>(row, 'perf-name').value,
      roles: boxesOf(row).filter((b) => b.checked).map((b) => b.value),
      custom: part<HTMLInputElement>(row, 'perf-custom').value,
    })),
  );
}

const addButtons = new WeakMap<HTMLElement, HTMLButtonElement>();
const addButtonOf = (list: HTMLElement) => addButtons.get(list) ?? null;

/** "+ Add performer" for a list: adds a row with the default role and focuses its name. */
export function addPerformerButton(list: HTMLElement, id?: string): HTMLButtonElement {
  const b = el('button', { type: 'button', class: 'link add-perf', id, i18n: 'addPerformer' });
  linkPerformerButton(list, b);
  return b;
}

/** Makes a copy of an "+ Add performer" button the one of its list. */
export function linkPerformerButton(list: HTMLElement, b: HTMLButtonElement): void {
  b.addEventListener('click', () => {
    addRow(null, '', list).focus();
    notify(list);
  });
  addButtons.set(list, b);
}

// ---- reordering by dragging ---------------------------------------------------------------------

interface Drag {
  row: HTMLElement;
  list: HTMLElement;
  x: number;
  y: number;
  active: boolean;
  focus: HTMLElement | null;
  target: HTMLElement | null;
  before: boolean;
  cleanup: Disposables;
}
let drag: Drag | null = null;

function markTarget(d: Drag, target: HTMLElement | null, before: boolean): void {
  d.target?.classList.remove('drop-before', 'drop-after');
  d.target = target;
  d.before = before;
  target?.classList.add(before ? 'drop-before' : 'drop-after');
}

function startDrag(row: HTMLElement, e: PointerEvent): void {
  if (!e.altKey || e.button !== 0 || drag || performerContext.busy.current()) return;
  if ((e.target as Element).closest('.perf-options')) return;
  const list = row.parentElement;
  if (!list) return;
  e.preventDefault();
  const active = document.activeElement;
  const d: Drag = {
    row, list, x: e.clientX, y: e.clientY, active: false, target: null, before: true, cleanup: new Disposables(),
    focus: active instanceof HTMLElement && row.contains(active) ? active : null,
  };
  drag = d;
  d.cleanup.listen(document, 'pointermove', (ev: Event) => {
    const p = ev as PointerEvent;
    if (!d.active) {
      if (Math.hypot(p.clientX - d.x, p.clientY - d.y) < DRAG_START_PX) return;
      d.active = true;
      row.classList.add('dragging');
    }
    const over = document.elementFromPoint(p.clientX, p.clientY)?.closest<HTMLElement>('.perf-row') ?? null;
    if (!over || over === row || over.parentElement !== list) {
      markTarget(d, null, true);
      return;
    }
    const r = over.getBoundingClientRect();
    markTarget(d, over, p.clientY < r.top + r.height / 2);
  });
  d.cleanup.listen(document, 'pointerup', () => finishPerformerDrag(true));
  d.cleanup.listen(document, 'pointercancel', () => finishPerformerDrag(false));
  d.cleanup.listen(document, 'keydown', (ev: Event) => {
    if ((ev as KeyboardEvent).key !== 'Escape') return;
    ev.preventDefault();
    ev.stopPropagation();
    finishPerformerDrag(false);
  }, true);
}

/** Ends a drag: with `commit` the row moves to the marked place; the editor ends drags with false. */
export function finishPerformerDrag(commit: boolean): void {
  const d = drag;
  if (!d) return;
  drag = null;
  d.cleanup.dispose();
  d.row.classList.remove('dragging');
  const target = d.target;
  markTarget(d, null, true);
  if (!d.active) return;
  const st = rowState.get(d.row);
  if (st) st.lastDragEnd = performance.now();
  if (!commit || !target || !target.isConnected || target.parentElement !== d.list) return;
  d.list.insertBefore(d.row, d.before ? target : target.nextSibling);
  clearLookupMarks(d.row);
  (d.focus?.isConnected ? d.focus : part<HTMLInputElement>(d.row, 'perf-name')).focus();
  notify(d.list);
}

