// The shelf: side bar, tool row, filter panel, selection bar and the grid of releases, with
// arranging by hand, removal with Undo and the statistics window. One entry: `initShelf(app)`.
import type { CdRecord, Meta } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { nameLink } from '../catalogue/ui';
import { albumEvents, openAlbumDlg } from '../catalogue/ui/favorites';
import { openEditor } from '../data/events';
import { host } from '../data/host';
import { commitMeta } from '../data/meta';
import { writeLocal } from '../data/prefs';
import { state } from '../data/state';
import { i18nEvents, lang, t } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { setFoldVisibility } from '../ui/fold';
import { keyEvents } from '../ui/keys';
import { addRenderer, schedule } from '../ui/render';
import { syncAnimatedSelect } from '../ui/select';
import { UNDO_MS, toast } from '../ui/toast';
import { closeWin, isOpen, openWin, topWindow } from '../ui/windows';
import type { CardContext } from './cards';
import { sampleCard } from './cards';
import { drawFilters, wireFilters, type FilterCategory } from './filter-panel';
import { ShelfGrid, cardWidthOf } from './grid';
import { shelfApi, shelfHooks, type FilterKind } from './hooks';
import { KEYS, model, storeFold } from './model';
import {
  addToFavorite, allTicked, moveCard, moveChip, neighbour, pruneSelection, removalPlaces, restorePlaces, selectAll, toggleRelease,
} from './order';
import {
  SORT_KEYS, ShelfCache, baseList, countText, emptyReleases, filterCount, isPlaylistView, memberIds, noFilters, pairsNamed, searchReady, shelfRows,
  splitPair, viewMedium, warmSearchIndex, type Release, type ReleaseList, type SortKey,
} from './rules';
import { drawSide } from './side';
import { openStats } from './stats';

export { fieldPicker, newFieldPickerState, capFields, cardFields, fieldsFor, CARD_FIELDS, CARD_FIELD_MAX, FAV_TAGS_OFF } from './fields';
export { shelfApi, shelfHooks } from './hooks';

const AUDIO_DELETE_MS = UNDO_MS + 1000;

let shown: ReleaseList = emptyReleases();
const cache = new ShelfCache();
let musicStamp = 0;
let grid: ShelfGrid | null = null;
let stamp = 0;
let lastKey: unknown[] = [];
let playlistScope: Disposables | null = null;
let altDown = false;
let page: Disposables;

// ---- reading other areas ----

function audio() {
  const a = shelfHooks.audio.get();
  return a && a.available() ? a : null;
}
const hasMusic = (item: CdRecord): boolean => (audio()?.presentCount(item) ?? 0) > 0;

function editingId(): string | null {
  return openEditor.current()?.id ?? null;
}

function query(): string {
  return model.query.trim();
}

const filtersOn = (): boolean => filterCount(model.filters, model.view) > 0;

function arranging(): boolean {
  return model.sortKey === 'custom' && !query() && !filtersOn() && !model.selecting && shown.length > 1 && !isPlaylistView(model.view);
}

function context(): CardContext {
  const player = shelfHooks.player.get();
  const playing = player?.current() ?? null;
  const key = [state.meta, model.view, model.selecting, model.selected, editingId(), playing?.cdId, playing?.paused, lang(), arranging(), model.view === 'music' ? musicStamp : 0];
  if (key.length !== lastKey.length || key.some((v, i) => v !== lastKey[i])) {
    stamp++;
    lastKey = key;
  }
  const a = audio();
  return {
    stamp,
    view: model.view,
    meta: state.meta,
    selecting: model.selecting,
    selected: model.selected,
    editing: editingId(),
    playing,
    presentCount: a ? (item) => a.presentCount(item) : null,
    canPlaylist: !!shelfHooks.playlists.get(),
    arranging: arranging(),
  };
}

// ---- views and tools ----

function validView(): void {
  const v = model.view;
  const meta = state.meta;
  if (v === 'all' || viewMedium(v)) return;
  if (v === 'music' ? !audio() : isPlaylistView(v) ? !audio() || !meta.playlists.some((p) => 'pl:' + p.id === v) : !meta.albums.some((a) => a.id === v))
    model.view = 'all';
}

function endSelect(): void {
  model.selecting = false;
  model.selected = new Set();
  model.selAsk = false;
}

function resetShelfTools(): void {
  model.filters = noFilters();
  model.filterRole = '';
  model.filterOpen = false;
  endSelect();
  setFoldVisibility($('filters'), false);
  setFoldVisibility($('selbar'), false);
}

function setView(view: string): void {
  resetShelfTools();
  model.view = view;
  if (state.meta.albums.some((a) => a.id === view) && !model.favOpen) storeFold('fav', true);
  if (isPlaylistView(view) && !model.plOpen) storeFold('pl', true);
  window.scrollTo(0, 0);
  redraw(undefined, true);
}

// Redraws come in the next frame (never from inside a handler); a focus move follows the drawing.
function redraw(focusId?: string, all = false, after?: () => void): void {
  schedule(all ? drawEverything : drawGrid);
  if (focusId || after)
    schedule(() => {
      if (focusId) $(focusId)?.focus();
      after?.();
    });
}

function drawEverything(): void {
  musicStamp++; // answers about audio files arrive with a full redraw
  drawAlbums();
  drawGrid();
  warmSearch();
}

// The search index of a new collection (or language) is made in slices between frames, so the
// first keystroke finds it ready (after an edit of a few items only theirs are made again).
let warmTimer: (() => void) | null = null;
function warmSearch(): void {
  if (warmTimer || !state.loaded || !state.cds.length) return;
  const step = () => {
    warmTimer = null;
    const end = performance.now() + 8;
    if (!warmSearchIndex(state.cds, () => performance.now() < end)) warmTimer = page.timeout(step, 16);
  };
  warmTimer = page.timeout(step, 60);
}

// ---- the side bar ----

function drawAlbums(): void {
  const nav = $('albums');
  if (!nav) return;
  if (!state.loaded) {
    nav.replaceChildren();
    return;
  }
  validView();
  const a = audio();
  // Counted in one pass without a list (this runs on every redraw, also of one edit).
  let musicCount = 0;
  if (a) for (const c of state.cds) if (a.presentCount(c) > 0) musicCount++;
  drawSide(nav, model, { cds: state.cds, meta: state.meta, audio: !!a, musicCount }, true);
}

function wireSide(nav: HTMLElement): void {
  page.listen(nav, 'click', (e) => {
    const target = e.target as HTMLElement;
    const fold = target.closest<HTMLElement>('[data-fold]');
    const button = target.closest<HTMLElement>('button');
    if (!button) return;
    if (button.dataset.edit) {
      const pls = shelfHooks.playlists.get();
      if (button.dataset.edit === 'fav') openAlbumDlg('edit', button.dataset.key!, 'favorite');
      else if (pls) pls.openEdit(button.dataset.key!);
      else openAlbumDlg('edit', button.dataset.key!, 'playlist');
      return;
    }
    if (button.dataset.create) {
      const pls = shelfHooks.playlists.get();
      if (button.dataset.create === 'fav') openAlbumDlg('new', '', 'favorite');
      else if (pls) pls.openCreate();
      else openAlbumDlg('new', '', 'playlist');
      return;
    }
    if (button.id === 'fav-head' || button.id === 'pl-head') {
      const which = button.id === 'fav-head' ? 'fav' : 'pl';
      storeFold(which, !(which === 'fav' ? model.favOpen : model.plOpen));
      schedule(drawAlbums);
      return;
    }
    const view = button.dataset.view;
    if (!view) return;
    if (view === 'all' && (fold || model.view === 'all')) {
      storeFold('media', !model.mediaOpen);
      schedule(drawAlbums);
      return;
    }
    if (view === 'all') storeFold('media', true);
    setView(view);
  });
  page.listen(nav, 'keydown', (e) => {
    const b = (e.target as HTMLElement).closest<HTMLElement>('button');
    if (!b) return;
    if (b.id === 'chip-all' && !e.altKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      storeFold('media', e.key === 'ArrowRight');
      schedule(drawAlbums);
      return;
    }
    const kind = b.dataset.kind as 'fav' | 'pl' | undefined;
    if (!kind || !e.altKey || !['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'].includes(e.key)) return;
    e.preventDefault();
    const list = kind === 'fav' ? state.meta.albums : state.meta.playlists;
    const i = list.findIndex((x) => x.id === b.dataset.key);
    const forward = e.key === 'ArrowDown' || e.key === 'ArrowRight';
    const j = forward ? i + 1 : i - 1;
    if (i < 0 || j < 0 || j >= list.length) return;
    void commitMeta((m) => moveChip(m, kind, b.dataset.key!, list[j].id, !forward));
  });
  // Dragging favorites and playlists among their own kind.
  let dragged: { kind: string; key: string } | null = null;
  let mark: { el: HTMLElement; before: boolean } | null = null;
  const clearMark = () => {
    mark?.el.classList.remove('drop-before', 'drop-after');
    mark = null;
  };
  page.listen(nav, 'dragstart', (e) => {
    const b = (e.target as HTMLElement).closest<HTMLElement>('[data-kind]');
    if (!b) return;
    dragged = { kind: b.dataset.kind!, key: b.dataset.key! };
    e.dataTransfer?.setData('text/plain', b.dataset.key!);
    if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
    b.classList.add('dragging');
  });
  page.listen(nav, 'dragover', (e) => {
    const b = (e.target as HTMLElement).closest<HTMLElement>('[data-kind]');
    if (!dragged || !b || b.dataset.kind !== dragged.kind || b.dataset.key === dragged.key) return;
    e.preventDefault();
    const r = b.getBoundingClientRect();
    const row = getComputedStyle(b.parentElement!.parentElement!).flexDirection === 'row';
    const before = row ? e.clientX < r.left + r.width / 2 : e.clientY < r.top + r.height / 2;
    clearMark();
    mark = { el: b, before };
    b.classList.add(before ? 'drop-before' : 'drop-after');
  });
  page.listen(nav, 'drop', (e) => {
    e.preventDefault();
    if (dragged && mark) {
      const { kind, key } = dragged;
      const target = mark.el.dataset.key!;
      const before = mark.before;
      void commitMeta((m) => moveChip(m, kind as 'fav' | 'pl', key, target, before));
    }
  });
  page.listen(nav, 'dragend', () => {
    clearMark();
    nav.querySelector('.dragging')?.classList.remove('dragging');
    dragged = null;
  });
}

// ---- the tool row and the grid ----

function setHidden(id: string, hidden: boolean): void {
  const e = $(id);
  if (e && e.hidden !== hidden) e.hidden = hidden;
}

function gridMessage(text: string): void {
  grid!.release();
  $('grid')!.replaceChildren(el('p', { class: 'grid-msg', text }));
}

function drawAddButton(): void {
  const add = $('open-add');
  const text = $('fab-text');
  if (!add || !text) return;
  const v = model.view;
  if (isPlaylistView(v)) {
    setHidden('open-add', !shelfHooks.playlists.get());
    setTextOf('fab-text', t('plAddMusic'));
    return;
  }
  setHidden('open-add', v === 'music' || !shelfHooks.openAdd.get() || !state.loaded);
  const medium = viewMedium(v);
  setTextOf('fab-text', medium && medium !== 'other' ? t('addMedium.' + medium) : t('addRelease'));
}

function pressAdd(): void {
  const v = model.view;
  if (isPlaylistView(v)) shelfHooks.playlists.get()?.openAddMusic(v.slice(3));
  else shelfHooks.openAdd.get()?.();
}

// The tools the grid shows or hides: each drawing says which it shows, and only those whose state
// changed are written (before the grid is placed, which measures the page, and at the end).
const GRID_TOOLS = ['filter-btn', 'viewsw', 'select-btn', 'drag-hint', 'empty-note'];
let toolsShown = new Set<string>();
function showTool(id: string): void {
  toolsShown.add(id);
}
function writeTools(): void {
  for (const id of GRID_TOOLS) setHidden(id, !toolsShown.has(id));
}

function drawGrid(): void {
  toolsShown = new Set();
  try {
    drawGridNow();
  } finally {
    writeTools();
  }
}

function drawGridNow(): void {
  const gridEl = $('grid');
  const count = $('count');
  if (!gridEl || !count || !grid) return;
  drawAddButton();
  playlistScope?.dispose();
  playlistScope = null;
  const cw = cardWidthOf(state.meta.settings);
  if (!state.loaded) {
    setHidden('search', true);
    setHidden('sort-wrap', true);
    count.textContent = t('loading');
    gridMessage(t('loading'));
    return;
  }
  validView();
  const v = model.view;
  if (isPlaylistView(v)) {
    setHidden('search', true);
    setHidden('sort-wrap', true);
    count.textContent = '';
    shown = emptyReleases();
    grid.release();
    const pls = shelfHooks.playlists.get();
    if (pls) {
      playlistScope = page.child();
      writeTools();
      const n = pls.drawView(gridEl, v.slice(3), playlistScope);
      if (n > 1) {
        setTextOf('drag-hint', t('dragRows'));
        showTool('drag-hint');
      }
    }
    return;
  }
  if (!state.cds.length) {
    resetShelfTools();
    setHidden('search', true);
    setHidden('sort-wrap', true);
    setHidden('filters', true);
    setHidden('selbar', true);
    shown = emptyReleases();
    count.textContent = countText(0, 0, 'all');
    grid.release();
    gridEl.replaceChildren(el('div', { class: 'card-grid sample-grid' }, sampleCard()));
    gridEl.style.setProperty('--card-w', cw + 'px');
    showTool('empty-note');
    return;
  }
  setHidden('search', false);
  setHidden('sort-wrap', false);
  showTool('filter-btn');
  showTool('viewsw');
  showTool('select-btn');
  shown = shelfRows(state.cds, state.meta, { view: v, query: model.query, sortKey: model.sortKey, filters: model.filters, hasMusic, musicStamp, cache });
  if (model.selecting) {
    const pruned = pruneSelection(model.selected, shown.toArray());
    if (pruned.size !== model.selected.size) model.selected = pruned;
  }
  setTextOf('count', countText(shown.length, shown.items, v));
  drawToolState();
  drawFilterPanel();
  drawSelBar();
  if (model.sortKey === 'custom' && !model.selecting && shown.length >= 2) {
    setTextOf('drag-hint', t(query() || filtersOn() ? 'dragNoSearch' : 'dragCards'));
    showTool('drag-hint');
  }
  if (!shown.length) {
    let msg: string;
    if (query()) msg = t('noMatch', { q: query() });
    else if (filtersOn()) msg = t('fNoMatch');
    else if (v === 'music') msg = t('musicEmpty');
    else if (v === 'all' || viewMedium(v)) msg = t('mediaEmpty');
    else msg = t('albumEmpty');
    gridMessage(msg);
    return;
  }
  writeTools();
  grid.show(shown, model.viewMode, cw);
}

// Writes only what changed: every keystroke draws the tool row again.
function setAttr(id: string, name: string, value: string): void {
  const e = $(id);
  if (e && e.getAttribute(name) !== value) e.setAttribute(name, value);
}
function setTextOf(id: string, text: string): void {
  const e = $(id);
  if (e && e.textContent !== text) e.textContent = text;
}

function drawToolState(): void {
  const n = filterCount(model.filters, model.view);
  setTextOf('filter-count', n ? ' · ' + n : '');
  setAttr('filter-btn', 'aria-pressed', String(model.filterOpen || n > 0));
  setAttr('filter-btn', 'aria-expanded', String(model.filterOpen));
  setAttr('view-cards', 'aria-pressed', String(model.viewMode === 'cards'));
  setAttr('view-list', 'aria-pressed', String(model.viewMode === 'list'));
  setAttr('select-btn', 'aria-pressed', String(model.selecting));
  const sort = $<HTMLSelectElement>('sort');
  if (sort && sort.value !== model.sortKey) {
    sort.value = model.sortKey;
    syncAnimatedSelect('sort');
  }
}

// ---- filters ----

// The panel is drawn again only when what it shows changed (not on each keystroke in the search).
let filtersDrawn: unknown[] = [];
function drawFilterPanel(): void {
  const box = $('filters');
  if (!box) return;
  if (!model.filterOpen) {
    filtersDrawn = [];
    setFoldVisibility(box, false);
    return;
  }
  const key = [state.cds, state.meta, model.view, JSON.stringify(model.filters), model.filterRole, lang(), model.view === 'music' ? musicStamp : 0];
  if (key.length !== filtersDrawn.length || key.some((v, i) => v !== filtersDrawn[i]) || !box.firstChild) {
    filtersDrawn = key;
    drawFilters(box, model, baseList(state.cds, state.meta, model.view, hasMusic));
  }
  setFoldVisibility(box, true);
}

function toggleFilterPanel(): void {
  model.filterOpen = !model.filterOpen;
  redraw(model.filterOpen ? 'f-composer' : undefined);
}

// ---- narrowing to one name ----

function closeSideWindows(): void {
  if (isOpen('detail')) closeWin('detail');
  if (isOpen('stats')) closeWin('stats');
}

function showFiltered(kind: FilterKind, value: string, role?: string): void {
  resetShelfTools();
  model.query = '';
  const search = $<HTMLInputElement>('search');
  if (search) search.value = '';
  if (kind === 'medium') {
    model.view = 'media:' + value;
    storeFold('media', true);
    closeSideWindows();
    redraw('chip-media:' + value, true);
    return;
  }
  if (kind === 'performer') {
    const pairs = pairsNamed(state.cds, value, role);
    model.filters.performer = pairs;
    model.filterRole = pairs.length ? splitPair(pairs[0]).role : role ?? '';
  } else model.filters[kind] = [value];
  model.filterOpen = true;
  model.view = 'all';
  closeSideWindows();
  redraw('f-' + kind, true, () => $('filters')?.scrollIntoView({ block: 'nearest' }));
}

function makeNameLink(name: string, kind: 'composer' | 'performer'): HTMLElement {
  return el('button', {
    type: 'button',
    class: 'link name-link',
    title: t('fShowAll', { name }),
    text: name,
    onclick: (e: Event) => {
      e.stopPropagation();
      showFiltered(kind, name);
    },
  });
}

// ---- selection ----

function drawSelBar(): void {
  const bar = $('selbar');
  if (!bar) return;
  if (!model.selecting) {
    setFoldVisibility(bar, false);
    return;
  }
  const n = model.selected.size;
  const all = allTicked(model.selected, shown.toArray());
  const fav = el(
    'select',
    { id: 'sel-fav', 'aria-label': t('selAddFav'), props: { disabled: !n } },
    el('option', { props: { value: '' }, text: t('selAddFav') }),
    ...state.meta.albums.map((a) => el('option', { props: { value: a.id }, text: a.name })),
    el('option', { props: { value: '+new' }, text: t('selNewFav') }),
  );
  const parts: HTMLElement[] = [
    el('span', { id: 'sel-count', class: 'sel-count', text: t(n === 1 ? 'selCount.one' : 'selCount.other', { n }) }),
    el('button', { type: 'button', id: 'sel-all', text: t(all ? 'selNone' : 'selAll') }),
    fav,
  ];
  if (model.selAsk)
    parts.push(
      el(
        'span',
        { id: 'sel-ask', class: 'sel-ask', role: 'group' },
        el('span', { id: 'sel-ask-text', text: t(n === 1 ? 'selRemoveAsk.one' : 'selRemoveAsk.other', { n }) }),
        el('button', { type: 'button', id: 'sel-remove-yes', class: 'danger', text: t('remove') }),
        el('button', { type: 'button', id: 'sel-remove-no', text: t('keep') }),
      ),
    );
  else parts.push(el('button', { type: 'button', id: 'sel-remove', class: 'danger', text: t('remove'), props: { disabled: !n } }));
  parts.push(el('button', { type: 'button', id: 'sel-done', class: 'primary', text: t('done') }));
  bar.replaceChildren(...parts);
  setFoldVisibility(bar, true);
}

function redrawTools(focusId?: string): void {
  redraw(focusId);
}

function wireSelBar(bar: HTMLElement): void {
  page.listen(bar, 'click', (e) => {
    const id = (e.target as HTMLElement).closest('button')?.id;
    if (id === 'sel-all') {
      model.selected = selectAll(model.selected, shown.toArray());
      redrawTools('sel-all');
    } else if (id === 'sel-remove') {
      model.selAsk = true;
      redrawTools('sel-remove-no');
    } else if (id === 'sel-remove-no') {
      model.selAsk = false;
      redrawTools('sel-remove');
    } else if (id === 'sel-remove-yes') {
      const ids = new Set(model.selected);
      const items = state.cds.filter((c) => ids.has(c.id));
      endSelect();
      redrawTools('select-btn');
      void removeCds(items);
    } else if (id === 'sel-done') {
      endSelect();
      redrawTools('select-btn');
    }
  });
  page.listen(bar, 'change', (e) => {
    const select = e.target as HTMLSelectElement;
    if (select.id !== 'sel-fav') return;
    const value = select.value;
    const ids = [...model.selected];
    select.value = '';
    if (value === '+new') {
      openAlbumDlg('new', '', 'favorite', ids);
      return;
    }
    if (!value) return;
    const fav = state.meta.albums.find((a) => a.id === value);
    let added = 0;
    void commitMeta((m) => {
      added = addToFavorite(m, value, ids);
    }).then((ok) => {
      if (ok && fav) toast(t('selAdded', { n: added, name: fav.name }));
      $('sel-fav')?.focus();
    });
  });
}

// ---- removal and Undo ----

async function removeCds(items: readonly CdRecord[]): Promise<boolean> {
  const backend = state.backend;
  if (!backend || !items.length) return false;
  const before = state.meta;
  const ids = items.map((c) => c.id);
  try {
    if (backend.saveRelease) await backend.saveRelease([], ids, []);
    else for (const id of ids) await backend.remove(id);
  } catch {
    toast(t('toastRemoveFail'));
    return false;
  }
  finishDiscRemoval(items, before);
  return true;
}

function finishDiscRemoval(items: readonly CdRecord[], before: Meta, message?: string): void {
  const copies = items.slice();
  const ids = copies.map((c) => c.id);
  const gone = new Set(ids);
  const places = removalPlaces(before, ids);
  const m = state.meta;
  if (m.albums.some((a) => a.cdIds.some((id) => gone.has(id))) || m.playlists.some((p) => p.items.some((e) => gone.has(e.cdId))))
    void commitMeta((meta) => {
      meta.albums = meta.albums.map((a) => ({ ...a, cdIds: a.cdIds.filter((id) => !gone.has(id)) }));
      meta.playlists = meta.playlists.map((p) => ({ ...p, items: p.items.filter((e) => !gone.has(e.cdId)) }));
    });
  shelfHooks.player.get()?.dropItems(ids);
  const backend = state.backend;
  const canUndo = !!backend?.restore;
  let cancelAudio: (() => void) | null = null;
  if (audio()) {
    const drop = () => {
      for (const id of ids) void host('remove_cd_audio', { cdId: id }).catch(() => {});
    };
    if (canUndo) cancelAudio = page.timeout(drop, AUDIO_DELETE_MS);
    else drop();
  }
  const text = message ?? (copies.length === 1 ? t('toastRemoved', { title: copies[0].title }) : t('toastRemovedN', { n: copies.length }));
  if (!canUndo) {
    toast(text);
    return;
  }
  const undo = async (): Promise<void> => {
    cancelAudio?.();
    cancelAudio = null;
    let failed = false;
    for (const copy of copies) {
      try {
        await backend!.restore!(copy);
      } catch {
        failed = true;
      }
    }
    const back = copies.filter((c) => state.cds.some((x) => x.id === c.id)).map((c) => c.id);
    if (!(await commitMeta((meta) => restorePlaces(meta, places, back)))) failed = true;
    if (failed) toast(t('toastSaveFail'), { label: t('retrySave'), run: () => void undo() });
    else toast(copies.length === 1 ? t('toastRestored', { title: copies[0].title }) : t('toastRestoredN', { n: copies.length }));
  };
  toast(text, { label: t('undo'), run: () => void undo() });
}

// ---- cards: actions, keys, arranging ----

function releaseOf(id: string | undefined): Release | undefined {
  const i = id ? shown.indexOf(id) : -1;
  return i >= 0 ? shown.at(i) : undefined;
}

function runAction(r: Release): void {
  if (model.selecting) {
    model.selected = toggleRelease(model.selected, r);
    model.selAsk = false;
    redraw();
    return;
  }
  if (model.view === 'music') {
    shelfHooks.player.get()?.play(memberIds(r));
    return;
  }
  shelfHooks.openDetail.get()?.(r.id, !r._members);
}

function moveBy(id: string, forward: boolean): void {
  const n = neighbour(shown.toArray(), id, forward);
  if (!n) return;
  void move(id, n.target, n.before);
}

async function move(id: string, target: string, before: boolean): Promise<void> {
  const view = model.view;
  const list = shown.toArray();
  await commitMeta((m) => {
    moveCard(m, state.cds, view, list, id, target, before);
  });
}

function wireGrid(gridEl: HTMLElement): void {
  const cardOf = (e: Event) => (e.target as HTMLElement).closest<HTMLElement>('[data-id]');
  page.listen(gridEl, 'click', (e) => {
    const card = cardOf(e);
    if (!card) return;
    const r = releaseOf(card.dataset.id);
    if (!r) return;
    const act = (e.target as HTMLElement).closest<HTMLElement>('[data-act]');
    if (act) {
      e.stopPropagation();
      if (act.dataset.act === 'info') shelfHooks.openDetail.get()?.(r.id, !r._members);
      else shelfHooks.playlists.get()?.toggleCardMenu(act, memberIds(r));
      return;
    }
    if ((e.target as HTMLElement).closest('button, a, input, select, .work-info-panel')) return;
    runAction(r);
  });
  page.listen(gridEl, 'keydown', (e) => {
    const card = cardOf(e);
    if (!card || e.target !== card) return;
    const r = releaseOf(card.dataset.id);
    if (!r) return;
    if ((e.key === 'Enter' || e.key === ' ') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      runAction(r);
      return;
    }
    if (!e.altKey || !arranging()) return;
    const isRow = card.tagName === 'TR';
    const back = e.key === 'ArrowUp' || (!isRow && e.key === 'ArrowLeft');
    const fwd = e.key === 'ArrowDown' || (!isRow && e.key === 'ArrowRight');
    if (!back && !fwd) return;
    e.preventDefault();
    moveBy(r.id, fwd);
  });
  // Alt-drag while arranging.
  page.listen(gridEl, 'pointerdown', (e) => (altDown = e.altKey), true);
  let dragged: string | null = null;
  let mark: { el: HTMLElement; before: boolean } | null = null;
  const clearMark = () => {
    mark?.el.classList.remove('drop-before', 'drop-after');
    mark = null;
  };
  page.listen(gridEl, 'dragstart', (e) => {
    const card = cardOf(e);
    if (!card || !arranging() || !(altDown || e.altKey)) {
      e.preventDefault();
      return;
    }
    dragged = card.dataset.id!;
    e.dataTransfer?.setData('text/plain', dragged);
    if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
    card.classList.add('dragging');
  });
  page.listen(gridEl, 'dragover', (e) => {
    if (!dragged) return;
    const card = cardOf(e);
    e.preventDefault();
    if (!card || card.dataset.id === dragged) return;
    const r = card.getBoundingClientRect();
    const before = card.tagName === 'TR' ? e.clientY < r.top + r.height / 2 : e.clientX < r.left + r.width / 2;
    if (mark?.el === card && mark.before === before) return;
    clearMark();
    mark = { el: card, before };
    card.classList.add(before ? 'drop-before' : 'drop-after');
  });
  page.listen(gridEl, 'drop', (e) => {
    if (!dragged) return;
    e.preventDefault();
    const card = cardOf(e);
    const target = card && card.dataset.id !== dragged ? card : mark?.el;
    if (target) {
      const r = target.getBoundingClientRect();
      const before = card === target ? (target.tagName === 'TR' ? e.clientY < r.top + r.height / 2 : e.clientX < r.left + r.width / 2) : mark!.before;
      void move(dragged, target.dataset.id!, before);
    }
  });
  page.listen(gridEl, 'dragend', () => {
    clearMark();
    gridEl.querySelector('.dragging')?.classList.remove('dragging');
    dragged = null;
  });
}

// ---- start ----

function wireTools(): void {
  const search = $<HTMLInputElement>('search');
  if (search)
    page.listen(search, 'input', () => {
      model.query = search.value;
      schedule(drawGrid);
    });
  const sort = $<HTMLSelectElement>('sort');
  if (sort)
    page.listen(sort, 'change', () => {
      if (!(SORT_KEYS as readonly string[]).includes(sort.value)) return;
      model.sortKey = sort.value as SortKey;
      writeLocal(KEYS.sort, model.sortKey);
      schedule(drawGrid);
    });
  for (const mode of ['cards', 'list'] as const) {
    const b = $('view-' + mode);
    if (b)
      page.listen(b, 'click', () => {
        model.viewMode = mode;
        writeLocal(KEYS.view, mode === 'list' ? 'list' : 'cards');
        redraw('view-' + mode);
      });
  }
  const sel = $('select-btn');
  if (sel)
    page.listen(sel, 'click', () => {
      const on = !model.selecting;
      endSelect();
      model.selecting = on;
      redraw();
    });
  const fb = $('filter-btn');
  if (fb) page.listen(fb, 'click', toggleFilterPanel);
  const filters = $('filters');
  if (filters)
    wireFilters(filters, page, {
      toggle(cat: FilterCategory, value, on) {
        const list = model.filters[cat].filter((v) => v !== value);
        if (on) list.push(value);
        model.filters = { ...model.filters, [cat]: list };
        redraw();
      },
      role(role) {
        model.filterRole = role;
        redraw();
      },
      clear() {
        model.filters = noFilters();
        model.filterRole = '';
        redraw('filter-btn');
      },
      done() {
        model.filterOpen = false;
        redraw('filter-btn');
      },
    });
  const bar = $('selbar');
  if (bar) wireSelBar(bar);
  const add = $('open-add');
  if (add) page.listen(add, 'click', pressAdd);
  const stats = $('open-stats');
  if (stats) page.listen(stats, 'click', () => openStats());
  const closeStats = $('close-stats');
  if (closeStats) page.listen(closeStats, 'click', () => closeWin('stats'));
  const settings = $('open-settings');
  if (settings) page.listen(settings, 'click', () => openWin('settings'));
  page.add(
    keyEvents.find.on(() => {
      const s = $<HTMLInputElement>('search');
      if (!s || s.hidden || topWindow()) return;
      s.focus();
      s.select();
    }),
  );
  page.add(
    keyEvents.newItem.on(() => {
      const a = $('open-add');
      if (a && !a.hidden && !topWindow()) a.click();
    }),
  );
}

export function initShelf(app: Disposables): void {
  page = app;
  const gridEl = $('grid');
  const nav = $('albums');
  if (!gridEl || !nav) return;
  grid = new ShelfGrid(gridEl, context);
  app.add(() => grid?.dispose());
  wireSide(nav);
  wireGrid(gridEl);
  wireTools();
  app.add(addRenderer(drawEverything));
  app.add(i18nEvents.afterFixed.on(drawAddButton));
  app.add(nameLink.provide(makeNameLink));
  app.add(shelfApi.currentView.provide(() => model.view));
  app.add(shelfApi.showFiltered.provide(showFiltered));
  app.add(shelfApi.removeCds.provide(removeCds));
  app.add(shelfApi.finishDiscRemoval.provide(finishDiscRemoval));
  app.add(shelfApi.resetShelfTools.provide(resetShelfTools));
  app.add(
    albumEvents.created.on(({ kind, id, itemCount }) => {
      if (kind === 'favorite' && itemCount > 0) endSelect();
      setView(kind === 'favorite' ? id : 'pl:' + id);
    }),
  );
  app.add(
    albumEvents.deleted.on(({ kind, id }) => {
      if (model.view === (kind === 'favorite' ? id : 'pl:' + id)) setView('all');
    }),
  );
  // The test hook of the page (serve and static mode only read it).
  window.__ORBO_PAGE__ = { ...(window.__ORBO_PAGE__ ?? {}), shelf: { model, shown: () => shown.toArray(), searchReady: () => searchReady(state.cds), showFiltered, hooks: shelfHooks } };
}
