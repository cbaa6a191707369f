// The works area of the item editor: work rows with their track rows, numbering, reading back into
// records, and the side tabs of a vinyl record with renaming and removing a side.
import { WORK_TYPES, type AudioEntry, type Side, type Work } from '../../core/doc';
import { Emitter, Provider } from '../../core/events';
import { i18nEvents, lang, t } from '../../i18n/texts';
import { areaScope, once } from './scope';
import { el } from '../../ui/dom';
import {
  buildWorks, defaultSides, numberRows, remapAudio, secondSide, showsTrackPosition, showsWorkPosition, sideText,
  slotNumbers, vinylLayout, type SlotRow, type WorkRowValues,
} from '../layout';
import { listOf, str } from '../values';
import { Disposables } from '../../core/disposables';
import { FILLED, PERF_CHANGE, addPerformerButton, linkPerformerButton, readPerformers, resetRows, rowsOf as perfRowsOf } from './performers';

// What the item editor tells the works area: each provided by the editor while it is open.
export const worksContext = {
  /** The medium chosen in the editor right now. */
  medium: new Provider<() => string>(() => 'cd'),
  /** Whether the editor is busy (saving, importing): side controls are disabled (redraw with `updateSideEditor`). */
  busy: new Provider<() => boolean>(() => false),
  /** The editor's audio entries, kept on their tracks when a side goes. */
  audio: new Provider<() => AudioEntry[]>(() => []),
  setAudio: new Provider<(list: AudioEntry[]) => void>(() => {}),
};

export const worksEvents = {
  /** Something in the works changed (a field, a row, a side). */
  changed: new Emitter<void>(),
};

/** The id of the composer suggestions list the editor provides. */
export const COMPOSER_LIST_ID = 'composer-suggestions';

export const TYPE_LIST_ID = 'work-type-list';
const NAME_MAX = 80;

interface WorkState {
  n: number;
  side: string;
  additional: boolean;
  cleanup: Disposables;
}

const works = new WeakMap<HTMLElement, WorkState>();
let counter = 0;

const area = {
  sides: [] as Side[],
  shown: '',
  editing: null as null | { id: string; former: string },
  asking: null as string | null,
};

const medium = (): string => worksContext.medium.current() || 'cd';
const workList = (): HTMLElement | null => document.getElementById('work-list');
export const workRows = (): HTMLElement[] =>
  [...(workList()?.children ?? [])].filter((c): c is HTMLElement => c instanceof HTMLElement && c.classList.contains('work-row'));
const trackRowsOf = (row: HTMLElement): HTMLElement[] => [...row.querySelector('.track-list')!.children] as HTMLElement[];
const field = (root: HTMLElement, cls: string): HTMLInputElement => root.querySelector<HTMLInputElement>('.' + cls)!;
const perfListOf = (row: HTMLElement): HTMLElement => row.querySelector<HTMLElement>('.work-perf .perf-rows')!;
const hasText = (root: HTMLElement): boolean =>
  [...root.querySelectorAll<HTMLInputElement>('input[type=text]')].some((i) => i.value.trim() !== '');
const domId = (sideId: string) => sideId.replace(/[^a-z0-9-]/gi, '_');

function changed(): void {
  renumberTracks();
  worksEvents.changed.emit();
}

/** The work-type suggestions in the page language. */
export function fillTypeList(): HTMLDataListElement {
  let list = document.getElementById(TYPE_LIST_ID) as HTMLDataListElement | null;
  if (!list) list = el('datalist', { id: TYPE_LIST_ID });
  list.replaceChildren(...WORK_TYPES.map((c) => el('option', { value: t('workType.' + c) })));
  return list;
}

/** The works section as the editor shows it: `works-set`, `vinyl-sides`, `work-list`, `add-work`, `works-err`. */
export function buildWorksSection(): HTMLDetailsElement {
  followLanguage();
  const add = el('button', { type: 'button', id: 'add-work', class: 'link', i18n: 'addWork' });
  add.addEventListener('click', () => {
    const row = addWork();
    field(row, 'work-title').focus();
  });
  return el('details', { id: 'works-set', class: 'works-set' },
    el('summary', { i18n: 'works' }),
    el('p', { class: 'hint', i18n: 'workInheritHint' }),
    el('div', { id: 'vinyl-sides', class: 'vinyl-sides', hidden: true }),
    el('div', { id: 'work-list', class: 'work-list' }),
    add,
    el('p', { id: 'works-err', class: 'err', role: 'alert' }),
    fillTypeList(),
  );
}

function input(cls: string, id: string | undefined, key: { ph?: string; aria: string }, max?: number, value = ''): HTMLInputElement {
  const i = el('input', {
    type: 'text', id, class: cls, maxlength: max, autocomplete: 'off',
    i18nPh: key.ph, i18nAria: key.aria,
  });
  i.value = value;
  return i;
}

// ---- track rows ---------------------------------------------------------------------------------

function removeTrack(row: HTMLElement, track: HTMLElement): void {
  const rows = trackRowsOf(row);
  const at = rows.indexOf(track);
  if (rows.length === 1) {
    field(row, 'work-duration').value = field(track, 'track-len').value;
    field(row, 'work-position').value = field(track, 'track-position').value;
  }
  track.remove();
  const next = rows[at + 1] ?? rows[at - 1];
  changed();
  if (next) field(next, 'track-title').focus();
  else row.querySelector<HTMLElement>('.add-track')?.focus();
}

/** Adds a track row to a work row and returns its title field. */
export function addTrack(row: HTMLElement, title = '', duration = '', position = ''): HTMLInputElement {
  const field = makeTrack(row, title, duration, position);
  renumberTracks();
  return field;
}

// Track and work rows are alike but for their ids, values and listeners: one of each, built in the
// page language, is copied for every row (a whole record's rows are drawn at once).
const templates = new Map<string, { lang: string; node: HTMLElement }>();
function copyOf(name: string, build: () => HTMLElement): HTMLElement {
  let kept = templates.get(name);
  if (kept?.lang !== lang()) {
    kept = { lang: lang(), node: build() };
    templates.set(name, kept);
  }
  return kept.node.cloneNode(true) as HTMLElement;
}

const trackTemplate = (): HTMLElement =>
  el('div', { class: 'track-row', role: 'listitem' },
    el('span', { class: 'track-no', 'aria-hidden': 'true' }),
    input('track-position', undefined, { ph: 'trackPositionPh', aria: 'trackPosition' }, 24),
    input('track-title', undefined, { ph: 'trackTitlePh', aria: 'trackTitleAria' }),
    input('track-len', undefined, { ph: 'durationPh', aria: 'durationAria' }, 8),
    el('button', { type: 'button', class: 'icon track-remove', i18nAria: 'removeTrack', title: t('removeTrack') }, '×'));

// A track row without renumbering (a whole record is numbered once when loaded).
function makeTrack(row: HTMLElement, title: string, duration: string, position: string, into?: Node): HTMLInputElement {
  const n = ++counter;
  const track = copyOf('track', trackTemplate);
  const [, pos, titleField, len, remove] = track.children as unknown as [HTMLElement, HTMLInputElement, HTMLInputElement, HTMLInputElement, HTMLButtonElement];
  titleField.id = `track-title-${n}`;
  titleField.value = title;
  len.id = `track-len-${n}`;
  len.value = duration;
  pos.id = `track-position-${n}`;
  pos.value = position;
  remove.addEventListener('click', () => removeTrack(row, track));
  len.addEventListener('input', () => len.removeAttribute('aria-invalid'));
  (into ?? row.querySelector('.track-list')!).appendChild(track);
  return titleField;
}

// ---- work rows ----------------------------------------------------------------------------------

function workTemplate(): HTMLElement {
  const composer = input('work-composer', undefined, { ph: 'workComposerPh', aria: 'workComposerAria' });
  composer.setAttribute('list', COMPOSER_LIST_ID);
  const type = input('work-type', undefined, { ph: 'workType', aria: 'workType' });
  type.setAttribute('list', TYPE_LIST_ID);
  const perfList = el('div', { class: 'perf-rows', role: 'list' });
  return el('div', { class: 'work-row' },
    el('div', { class: 'work-head' },
      el('span', { class: 'work-no', 'aria-hidden': 'true' }),
      input('work-position', undefined, { ph: 'trackPositionPh', aria: 'trackPosition' }, 24),
      input('work-title', undefined, { ph: 'workTitlePh', aria: 'workTitleAria' }),
      input('work-duration', undefined, { ph: 'durationPh', aria: 'workDuration' }, 8),
      el('button', { type: 'button', class: 'icon work-remove', i18nAria: 'removeWork', title: t('removeWork') }, '×')),
    el('div', { class: 'track-list', role: 'list' }),
    el('button', { type: 'button', class: 'link add-track', i18n: 'addTrack' }),
    el('details', { class: 'work-details' },
      el('summary', { i18n: 'workDetails' }),
      el('div', { class: 'work-detail-fields' }, composer, type),
      el('fieldset', { class: 'work-perf' },
        el('legend', { i18n: 'performers' }),
        perfList,
        addPerformerButton(perfList),
        el('p', { class: 'hint', i18n: 'performerOrderHint' }))),
  );
}

function buildWorkRow(work: Work | null, side: string): HTMLElement {
  const n = ++counter;
  const w = work ?? ({ title: '', composer: '', tracks: [] } as Work);
  const hasTracks = Array.isArray(w.tracks) && w.tracks.length > 0;
  const row = copyOf('work', workTemplate);
  row.setAttribute('data-side', side);
  const [head, , addTrackBtn, more] = row.children as unknown as [HTMLElement, HTMLElement, HTMLButtonElement, HTMLDetailsElement];
  const [, pos, title, duration, remove] = head.children as unknown as [HTMLElement, HTMLInputElement, HTMLInputElement, HTMLInputElement, HTMLButtonElement];
  const [composer, type] = more.children[1].children as unknown as [HTMLInputElement, HTMLInputElement];
  const perfList = more.querySelector<HTMLElement>('.work-perf .perf-rows')!;
  const value = (i: HTMLInputElement, id: string, v: string) => {
    i.id = `${id}-${n}`;
    i.value = v;
  };
  value(pos, 'work-position', hasTracks ? '' : str(w.position));
  value(title, 'work-title', str(w.title));
  value(duration, 'work-duration', hasTracks ? '' : str(w.duration));
  value(composer, 'work-composer', str(w.composer));
  value(type, 'work-type', w.type ? workTypeShown(str(w.type)) : '');
  linkPerformerButton(perfList, perfList.nextElementSibling as HTMLButtonElement);
  works.set(row, { n, side, additional: w.performersMode === 'additional', cleanup: new Disposables() });
  remove.addEventListener('click', () => removeWork(row));
  title.addEventListener('input', () => title.classList.remove(FILLED));
  duration.addEventListener('input', () => duration.removeAttribute('aria-invalid'));
  row.addEventListener('input', () => changed());
  row.addEventListener(PERF_CHANGE, () => changed());
  addTrackBtn.addEventListener('click', () => {
    let d = '';
    let p = '';
    if (!trackRowsOf(row).length) {
      d = duration.value;
      p = pos.value;
      duration.value = '';
      pos.value = '';
    }
    addTrack(row, '', d, p).focus();
    changed();
  });
  if (hasTracks) for (const tr of w.tracks) makeTrack(row, str(tr?.title), str(tr?.duration), str(tr?.position));
  else if (!work) makeTrack(row, '', '', '');
  resetRows(listOf(w.performers), false, perfList);
  return row;
}

/** Gives a drawn work row what building it anew for `work` would (its ids keep their numbers). */
function refillWorkRow(row: HTMLElement, work: Work, side: string): void {
  const st = works.get(row);
  if (st) {
    st.side = side;
    st.additional = work.performersMode === 'additional';
  }
  row.setAttribute('data-side', side);
  const hasTracks = Array.isArray(work.tracks) && work.tracks.length > 0;
  // Only what differs is written: a drawn row changed in place costs the browser for each write.
  const set = (root: HTMLElement, cls: string, v: string) => {
    const i = field(root, cls);
    if (i.value !== v) i.value = v;
    if (i.classList.contains(FILLED)) i.classList.remove(FILLED);
    if (i.hasAttribute('aria-invalid')) i.removeAttribute('aria-invalid');
  };
  const title = (b: HTMLElement, text: string) => {
    if (b.title !== text) b.title = text;
  };
  set(row, 'work-position', hasTracks ? '' : str(work.position));
  set(row, 'work-title', str(work.title));
  set(row, 'work-duration', hasTracks ? '' : str(work.duration));
  set(row, 'work-composer', str(work.composer));
  set(row, 'work-type', work.type ? workTypeShown(str(work.type)) : '');
  title(row.querySelector<HTMLButtonElement>('.work-remove')!, t('removeWork'));
  row.querySelector<HTMLDetailsElement>('.work-details')!.open = false;
  const tracks = hasTracks ? work.tracks : [];
  const drawn = trackRowsOf(row);
  for (const tr of drawn.slice(tracks.length)) tr.remove();
  // Tracks beyond the drawn ones are put together first and go into the row at once.
  const more = tracks.length > drawn.length ? document.createDocumentFragment() : null;
  tracks.forEach((tr, j) => {
    const at = drawn[j];
    if (!at) {
      makeTrack(row, str(tr?.title), str(tr?.duration), str(tr?.position), more!);
      return;
    }
    set(at, 'track-title', str(tr?.title));
    set(at, 'track-len', str(tr?.duration));
    set(at, 'track-position', str(tr?.position));
    title(at.querySelector<HTMLButtonElement>('.track-remove')!, t('removeTrack'));
  });
  if (more) row.querySelector('.track-list')!.appendChild(more);
  resetRows(listOf(work.performers), false, row.querySelector<HTMLElement>('.work-perf .perf-rows'));
}

// A stored work-type code shows by its name; other text as it is.
function workTypeShown(type: string): string {
  return (WORK_TYPES as readonly string[]).includes(type) ? t('workType.' + type) : type;
}

function removeWork(row: HTMLElement): void {
  const rows = workRows();
  const at = rows.indexOf(row);
  works.get(row)?.cleanup.dispose();
  row.remove();
  changed();
  const next = rows.slice(at + 1).find((r) => !r.hidden) ?? rows.slice(0, at).reverse().find((r) => !r.hidden);
  (next ? field(next, 'work-title') : document.getElementById('add-work'))?.focus();
}

/**
 * Adds a work row: from a record, or a new work with one empty track. On a vinyl record the row
 * belongs to the side being shown and goes before the first work of a later side.
 */
export function addWork(work?: Work | null): HTMLElement {
  const list = workList();
  if (!list) throw new Error('no work list');
  const vinyl = medium() === 'vinyl';
  const side = vinyl ? area.shown || area.sides[0]?.id || 'a' : str(work?.side);
  const row = buildWorkRow(work ?? null, side);
  let before: HTMLElement | null = null;
  if (vinyl) {
    const order = area.sides.map((s) => s.id);
    const mine = order.indexOf(side);
    before = workRows().find((r) => order.indexOf(works.get(r)?.side ?? '') > mine) ?? null;
  }
  list.insertBefore(row, before);
  changed();
  return row;
}

/** Fills the works area from a record's works and sides (spread over the sides on vinyl). */
export function resetWorks(list: unknown, sides: unknown): void {
  followLanguage();
  let items = listOf<Work>(list);
  if (medium() === 'vinyl') {
    const layout = vinylLayout(items, sides);
    items = layout.works;
    area.sides = layout.sides;
  } else area.sides = listOf<Side>(sides).map((s) => ({ id: str(s.id), name: str(s.name), letter: str(s.letter) }));
  area.shown = area.sides[0]?.id ?? '';
  area.editing = null;
  area.asking = null;
  // Rows already drawn are given the new works in place (taking a drawn row out costs more than
  // changing it), unless one holds the focus; the rest go.
  const target = workList();
  const old = workRows();
  const reuse = target?.contains(document.activeElement) ? 0 : Math.min(old.length, items.length);
  for (const row of old.slice(reuse)) {
    works.get(row)?.cleanup.dispose();
    row.remove();
  }
  // New rows are put together first and go into the list at once.
  const added = document.createDocumentFragment();
  items.forEach((w, i) => {
    if (i < reuse) refillWorkRow(old[i], w, str(w.side) || area.shown);
    else added.appendChild(buildWorkRow(w, str(w.side) || area.shown));
  });
  if (added.firstChild) target?.appendChild(added);
  const set = document.getElementById('works-set');
  if (set instanceof HTMLDetailsElement) set.open = items.length > 0;
  updateSideEditor();
}

// ---- numbering ----------------------------------------------------------------------------------

function workFilled(row: HTMLElement): boolean {
  for (const cls of ['work-title', 'work-position', 'work-duration', 'work-composer', 'work-type'])
    if (field(row, cls).value.trim()) return true;
  return perfRowsOf(perfListOf(row)).some((r) => field(r, 'perf-name').value.trim() !== '');
}

/** Refreshes track numbers, which position and length fields show, and which side's works show. */
export function renumberTracks(): void {
  const m = medium();
  const vinyl = m === 'vinyl';
  const rows = workRows();
  const nums = numberRows(rows.map((r) => ({ side: works.get(r)?.side ?? '', tracks: trackRowsOf(r).length, filled: workFilled(r) })), vinyl);
  // Numbering runs after every change of the works: only what differs is written.
  const hide = (node: HTMLElement, on: boolean) => {
    if (node.hidden !== on) node.hidden = on;
  };
  const text = (node: HTMLElement, v: string) => {
    if (node.textContent !== v) node.textContent = v;
  };
  rows.forEach((row, i) => {
    const tracks = trackRowsOf(row);
    tracks.forEach((tr, j) => {
      const pos = field(tr, 'track-position');
      const show = showsTrackPosition(m, pos.value);
      hide(pos, !show);
      const no = tr.querySelector<HTMLElement>('.track-no')!;
      hide(no, show);
      text(no, String(nums[i].tracks[j]));
    });
    hide(field(row, 'work-duration'), tracks.length > 0);
    const showPos = showsWorkPosition(m, tracks.length);
    hide(field(row, 'work-position'), !showPos);
    const no = row.querySelector<HTMLElement>('.work-no')!;
    hide(no, showPos || nums[i].work === null);
    text(no, nums[i].work === null ? '' : String(nums[i].work));
    hide(row, vinyl && (works.get(row)?.side ?? '') !== area.shown);
  });
}

// ---- reading ------------------------------------------------------------------------------------

/** The works as records, or the first field holding a length that is not valid (all such are marked). */
export function readWorks(): Work[] | HTMLInputElement {
  const rows = workRows();
  const values: WorkRowValues[] = rows.map((row) => ({
    title: field(row, 'work-title').value,
    composer: field(row, 'work-composer').value,
    type: field(row, 'work-type').value,
    duration: field(row, 'work-duration').value,
    position: field(row, 'work-position').value,
    performers: readPerformers(perfListOf(row)),
    additional: works.get(row)?.additional ?? false,
    side: works.get(row)?.side ?? '',
    tracks: trackRowsOf(row).map((tr) => ({
      title: field(tr, 'track-title').value,
      duration: field(tr, 'track-len').value,
      position: field(tr, 'track-position').value,
    })),
  }));
  const { works: out, faults } = buildWorks(values, medium());
  for (const row of rows) row.querySelectorAll('.track-len, .work-duration').forEach((f) => f.removeAttribute('aria-invalid'));
  const bad = faults.map((f) => (f.track === null ? field(rows[f.work], 'work-duration') : field(trackRowsOf(rows[f.work])[f.track], 'track-len')));
  for (const f of bad) f.setAttribute('aria-invalid', 'true');
  return bad.length ? bad[0] : out;
}

/** The sides to store with a vinyl record. */
export function readSides(): Side[] {
  return area.sides.map((s) => ({ id: s.id, name: s.name.trim().slice(0, NAME_MAX), letter: s.letter || s.id.toUpperCase() }));
}

export function shownSide(): string {
  return area.shown;
}

/** Whether a work row's performers are in addition to the item's (kept when the editor switches items). */
export const workAdditional = (row: HTMLElement): boolean => works.get(row)?.additional ?? false;

// ---- vinyl sides --------------------------------------------------------------------------------

function trackSlots(rows: HTMLElement[]): Map<HTMLElement, number> {
  const slots: SlotRow<HTMLElement>[] = [];
  for (const row of rows) {
    const filled = trackRowsOf(row).filter(hasText);
    if (filled.length) for (const tr of filled) slots.push({ key: tr, filled: true });
    else slots.push({ key: row, filled: workFilled(row) });
  }
  return slotNumbers(slots);
}

function removeSide(id: string): void {
  const before = trackSlots(workRows());
  for (const row of workRows())
    if (works.get(row)?.side === id) {
      works.get(row)?.cleanup.dispose();
      row.remove();
    }
  const audio = worksContext.audio.current();
  if (audio.length) worksContext.setAudio.current(remapAudio(audio, before, trackSlots(workRows())));
  area.sides = area.sides.filter((s) => s.id !== id);
  area.asking = null;
  area.editing = null;
  area.shown = area.sides[0]?.id ?? '';
  updateSideEditor();
  worksEvents.changed.emit();
  document.getElementById('side-tab-' + domId(area.shown))?.focus();
}

function askRemoveSide(id: string): void {
  const has = workRows().some((r) => works.get(r)?.side === id && hasText(r));
  if (!has) {
    removeSide(id);
    return;
  }
  area.asking = id;
  updateSideEditor();
  document.getElementById('side-ask-no')?.focus();
}

function showSide(id: string, focus = true): void {
  area.shown = id;
  area.editing = null;
  updateSideEditor();
  if (focus) document.getElementById('side-tab-' + domId(id))?.focus();
}

function sideLabel(s: Side): string {
  return sideText(s);
}

/** Draws the side tabs of a vinyl record (and hides them on any other medium). */
export function updateSideEditor(): void {
  const box = document.getElementById('vinyl-sides');
  if (!box) {
    renumberTracks();
    return;
  }
  if (medium() !== 'vinyl') {
    if (!box.hidden) box.hidden = true;
    if (box.firstChild) box.replaceChildren();
    renumberTracks();
    return;
  }
  const focusId = box.contains(document.activeElement) ? document.activeElement?.id ?? '' : '';
  if (!area.sides.length) area.sides = defaultSides();
  if (!area.sides.some((s) => s.id === area.shown)) area.shown = area.sides[0].id;
  const known = new Set(area.sides.map((s) => s.id));
  for (const row of workRows()) {
    const st = works.get(row);
    if (st && !known.has(st.side)) {
      st.side = area.sides[0].id;
      row.dataset.side = st.side;
    }
  }
  const busy = worksContext.busy.current();
  const tabs = el('div', { class: 'side-tabs', role: 'group', 'aria-label': t('sideName') });
  const ids = area.sides.map((s) => s.id);
  for (const s of area.sides) {
    const key = domId(s.id);
    const text = sideLabel(s);
    const tab = el('button', { type: 'button', id: 'side-tab-' + key, class: 'side-btn', 'aria-pressed': String(s.id === area.shown), disabled: busy }, text);
    tab.addEventListener('click', () => showSide(s.id));
    tab.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      const at = ids.indexOf(s.id);
      showSide(ids[(at + (e.key === 'ArrowRight' ? 1 : ids.length - 1)) % ids.length]);
    });
    const editLabel = `${t('editSide')}: ${text}`;
    const edit = el('button', {
      type: 'button', id: 'side-edit-' + key, class: 'icon side-edit', 'aria-label': editLabel, title: editLabel,
      'aria-expanded': String(area.editing?.id === s.id), disabled: busy,
    }, '✎');
    edit.addEventListener('click', () => {
      area.editing = area.editing?.id === s.id ? null : { id: s.id, former: s.name };
      area.shown = s.id;
      updateSideEditor();
      (document.getElementById('side-name-input') ?? edit).focus();
    });
    const remove = el('button', {
      type: 'button', id: 'side-remove-' + key, class: 'icon side-remove', 'aria-label': t('removeSide'), title: t('removeSide'),
      disabled: busy || area.sides.length < 2,
    }, '×');
    remove.addEventListener('click', () => askRemoveSide(s.id));
    tabs.append(el('span', { class: 'side-tab' + (s.id === area.shown ? ' shown' : '') }, tab, edit, remove));
  }
  if (area.sides.length === 1) {
    const add = el('button', { type: 'button', id: 'side-add', class: 'link', disabled: busy }, t('addSide'));
    add.addEventListener('click', () => {
      const s = secondSide(area.sides);
      area.sides.push(s);
      showSide(s.id);
      worksEvents.changed.emit();
    });
    tabs.append(add);
  }
  const parts: HTMLElement[] = [tabs];
  const editing = area.editing && area.sides.find((s) => s.id === area.editing!.id);
  if (editing && area.editing) {
    const former = area.editing.former;
    const name = el('input', {
      type: 'text', id: 'side-name-input', maxlength: NAME_MAX, autocomplete: 'off', disabled: busy,
      placeholder: sideText({ ...editing, name: '' }), 'aria-label': t('sideName'),
    });
    name.value = editing.name;
    const done = el('button', { type: 'button', id: 'side-name-done', disabled: busy }, t('done'));
    const close = (restore: boolean) => {
      if (restore) editing.name = former;
      area.editing = null;
      updateSideEditor();
      document.getElementById('side-edit-' + domId(editing.id))?.focus();
      worksEvents.changed.emit();
    };
    name.addEventListener('input', () => {
      editing.name = name.value.slice(0, NAME_MAX);
      const tab = document.getElementById('side-tab-' + domId(editing.id));
      if (tab) tab.textContent = sideLabel(editing);
      const edit = document.getElementById('side-edit-' + domId(editing.id));
      if (edit) {
        edit.setAttribute('aria-label', `${t('editSide')}: ${sideLabel(editing)}`);
        edit.title = edit.getAttribute('aria-label') ?? '';
      }
    });
    name.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        close(false);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close(true);
      }
    });
    done.addEventListener('click', () => close(false));
    parts.push(el('div', { class: 'side-name-edit' },
      el('label', { for: 'side-name-input' }, t('sideName')), name, done));
  }
  const asking = area.asking && area.sides.find((s) => s.id === area.asking);
  if (asking) {
    const yes = el('button', { type: 'button', id: 'side-ask-yes', class: 'danger', disabled: busy }, t('remove'));
    const no = el('button', { type: 'button', id: 'side-ask-no' }, t('keep'));
    yes.addEventListener('click', () => removeSide(asking.id));
    no.addEventListener('click', () => {
      area.asking = null;
      updateSideEditor();
      document.getElementById('side-remove-' + domId(asking.id))?.focus();
    });
    parts.push(el('div', { class: 'side-ask confirm', role: 'alert' },
      el('p', { id: 'side-ask-text' }, `${sideLabel(asking)} · ${t('removeSideAsk')}`), el('div', { class: 'actions' }, yes, no)));
  }
  box.hidden = false;
  box.replaceChildren(...parts);
  renumberTracks();
  if (focusId) document.getElementById(focusId)?.focus();
}

// The suggestions and the side tabs follow the page language (for the page's whole life).
function followLanguage(): void {
  once('works', () =>
    areaScope.add(
      i18nEvents.everything.on(() => {
        if (document.getElementById(TYPE_LIST_ID)) fillTypeList();
        if (document.getElementById('vinyl-sides')) updateSideEditor();
      }),
    ),
  );
}
