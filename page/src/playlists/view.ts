// Saved playlists in the page: changing them (always through `commitMeta`), playing them, the card's
// playlist menu in the music view, the "Add music" window, the playlist view and the side bar's
// music entries.
import type { CdRecord, Playlist, PlaylistEntry } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { Provider } from '../core/events';
import { commitMeta } from '../data/meta';
import { state } from '../data/state';
import { discComposer } from '../catalogue/works';
import { discDisplayTitle } from '../catalogue/sets';
import { fmtSeconds, toSeconds } from '../catalogue/durations';
import { openAlbumDlg } from '../catalogue/ui/favorites';
import { t, tn, tnv } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { addRenderer, renderAll, schedule } from '../ui/render';
import { toast } from '../ui/toast';
import { closeWin, isOpen, onWinClose, openWin, panelOf, winScope } from '../ui/windows';
import { audio, audioSorted, audioTitle, discTracks } from '../player/audio-port';
import { dragRows, rowBlock } from '../player/drag';
import {
  currentEntry, entryText, findItem, isCurrent, isPlaying, listsFile, plItemPlayable, replaceQueue, togglePlay,
} from '../player/player';
import { moveBlock } from '../player/queue';
import { discRuns, rowSpans, stepMove, type Move, type RowSpan, type Run } from '../player/rows';
import { entryId, foldButton, mediumBadge, pairId, thumb } from '../player/widgets';
import { addEntry, anyToPrune, findPlaylist, holdsEvery, inPlaylist, playlistQueue, pruneEntries, toggleEntries } from './rules';

export { findPlaylist, inPlaylist };

/**
 * What the playlists need of the shelf: the current view and switching it, the shelf's search test
 * and the music view's items in its order. The shelf provides it; the fallback serves a page
 * without a shelf.
 */
export interface ShelfLink {
  view(): string;
  setView(view: string): void;
  matches(item: CdRecord, q: string): boolean;
  musicItems(): CdRecord[];
}
export const shelfLink = new Provider<() => ShelfLink>(() => fallbackShelf);

function haystack(item: CdRecord): string {
  const parts: string[] = [String(item.title ?? ''), String(item.set?.title ?? ''), String(item.composer ?? '')];
  for (const w of Array.isArray(item.works) ? item.works : []) {
    parts.push(String(w?.title ?? ''), String(w?.composer ?? ''));
    for (const tr of Array.isArray(w?.tracks) ? w.tracks : []) parts.push(String(tr?.title ?? ''));
  }
  return parts.join(' ').toLowerCase();
}
let fallbackViewValue = 'all';
const fallbackShelf: ShelfLink = {
  view: () => fallbackViewValue,
  setView: (v) => {
    fallbackViewValue = v;
    renderAll();
  },
  matches: (item, q) => haystack(item).includes(q),
  musicItems: () => state.cds.filter((c) => Array.isArray(c.audio) && c.audio.some((a) => a && audio().present.get(a.file) === true)),
};
const shelf = () => shelfLink.current();

// ---- changes ------------------------------------------------------------------------------------------

export function changePlaylist(id: string, change: (pl: Playlist) => void): Promise<boolean> {
  return commitMeta((m) => {
    const p = findPlaylist(m, id);
    if (p) change(p);
  });
}

export async function addToPlaylist(id: string, entry: PlaylistEntry): Promise<void> {
  const pl = findPlaylist(state.meta, id);
  if (!pl) return;
  if (inPlaylist(pl, entry)) {
    toast(t('plAlready', { name: pl.name }));
    return;
  }
  if (await changePlaylist(id, (p) => addEntry(p, entry))) toast(t('plAdded', { name: pl.name }));
}

export async function toggleInPlaylist(pl: Playlist, entries: readonly PlaylistEntry[]): Promise<void> {
  if (!entries.length) return;
  const probe: Playlist = { ...pl, items: pl.items.slice() };
  const r = toggleEntries(probe, entries);
  if (r.kind === 'none') return;
  if (!(await changePlaylist(pl.id, (p) => toggleEntries(p, entries)))) return;
  if (r.kind === 'removed') toast(t('plRemovedFrom', { name: pl.name }));
  else toast(tnv('plAddedTracks', { n: r.n, name: pl.name }));
}

/** Removes the entries passing the test from every playlist, in one meta change. */
export function prunePlaylists(test: (e: PlaylistEntry) => boolean): Promise<boolean> {
  if (!anyToPrune(state.meta, test)) return Promise.resolve(true);
  return commitMeta((m) => pruneEntries(m, test));
}

/** The item's entries in track order, one per audio entry. */
export function discItems(item: CdRecord): PlaylistEntry[] {
  return audioSorted(item).map((a) => ({ cdId: item.id, file: a.file }));
}

/** Replaces the queue with the playlist's playable tracks and plays from `start` (or the first playable). */
export async function playPlaylist(pl: Playlist, start = 0): Promise<void> {
  try {
    await audio().rootDir();
  } catch {
    toast(t('audioPlayError'));
    return;
  }
  try {
    await audio().ensure(pl.items.map((e) => e.file));
  } catch {
    /* unknown files count as not here */
  }
  const q = playlistQueue(pl, plItemPlayable, start);
  if (!q) {
    toast(t('plNothingHere'));
    return;
  }
  replaceQueue(q.queue, q.index);
}

// ---- lengths ------------------------------------------------------------------------------------------

function entryLength(e: PlaylistEntry): number | null {
  const item = findItem(e.cdId);
  const a = item && Array.isArray(item.audio) ? item.audio.find((x) => x && x.file === e.file) : undefined;
  if (!item || !a || !(Number(a.track) > 0)) return null;
  const tr = discTracks(item).find((x) => x.no === Number(a.track));
  return tr ? toSeconds(tr.duration) : null;
}

function sumLength(entries: readonly PlaylistEntry[]): string {
  let total = 0;
  let any = false;
  for (const e of entries) {
    const s = entryLength(e);
    if (s === null) continue;
    any = true;
    total += s;
  }
  return any ? fmtSeconds(total) : '';
}

// ---- the playlist menus: a card's in the music view, a file's in the Audio section -------------------------

interface PlMenu {
  key: string; // the card's item id, or "file:" + the library path
  kind: 'card' | 'file';
  anchor: HTMLElement;
  entries: PlaylistEntry[];
  title: string;
  scope: Disposables;
}
let menu: PlMenu | null = null;
let appScope: Disposables | null = null;

export function closeCardPlMenu(returnFocus = false): void {
  const m = menu;
  if (!m) return;
  menu = null;
  m.scope.dispose();
  $('card-pl-menu')?.remove();
  if (returnFocus) anchorOf(m)?.focus();
}

function anchorOf(m: PlMenu): HTMLElement | null {
  if (m.anchor.isConnected) return m.anchor;
  // The shelf drew the card again: its button has the same id.
  const again = m.anchor.id ? document.getElementById(m.anchor.id) : null;
  if (again) m.anchor = again;
  return again;
}

function placeMenu(box: HTMLElement, button: HTMLElement | null): void {
  if (!button) return;
  const r = button.getBoundingClientRect();
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  let top = r.bottom + 6;
  if (top + h > innerHeight - 8 && r.top - 6 - h >= 8) top = r.top - 6 - h;
  top = Math.max(8, Math.min(top, innerHeight - 8 - h));
  const left = Math.max(8, Math.min(r.left, innerWidth - 8 - w));
  box.style.top = `${Math.round(top)}px`;
  box.style.left = `${Math.round(left)}px`;
}

async function toggleOne(pl: Playlist, e: PlaylistEntry): Promise<void> {
  if (!inPlaylist(pl, e)) return addToPlaylist(pl.id, e);
  if (await changePlaylist(pl.id, (p) => (p.items = p.items.filter((x) => x.cdId !== e.cdId || x.file !== e.file)))) toast(t('plRemovedFrom', { name: pl.name }));
}

function drawMenu(): void {
  const m = menu;
  const box = $('card-pl-menu');
  if (!m || !box) return;
  if (m.kind === 'card' && shelf().view() !== 'music') {
    closeCardPlMenu();
    return;
  }
  const focusId = document.activeElement?.id ?? '';
  const choices = state.meta.playlists.map((pl) => {
    const on = holdsEvery(pl, m.entries);
    const b = el('button', { type: 'button', id: `card-pl-${pl.id}`, class: 'pl-menu-item', role: 'menuitemcheckbox', 'aria-checked': String(on) },
      el('span', { class: 'tick', 'aria-hidden': 'true' }, on ? '✓' : ''), el('span', { text: pl.name }));
    b.addEventListener('click', () => void (m.kind === 'file' ? toggleOne(pl, m.entries[0]) : toggleInPlaylist(pl, m.entries)));
    return b;
  });
  const add = el('button', { type: 'button', id: 'card-pl-new', class: 'pl-menu-item link', role: 'menuitem', i18n: m.kind === 'file' ? 'plNewWithTrack' : 'plNewWithDisc' });
  add.addEventListener('click', () => {
    const entries = m.entries.slice();
    closeCardPlMenu();
    openAlbumDlg('new', '', 'playlist', entries);
  });
  box.replaceChildren(el('h3', { class: 'pl-menu-head', id: 'card-pl-head', i18n: 'plMenuHead' }), ...choices, add);
  box.setAttribute('aria-label', t('plAddDisc', { title: m.title }));
  placeMenu(box, anchorOf(m));
  if (focusId) document.getElementById(focusId)?.focus({ preventScroll: true });
}

function openMenu(key: string, kind: PlMenu['kind'], anchor: HTMLElement, entries: PlaylistEntry[], title: string): void {
  if (menu?.key === key) {
    closeCardPlMenu(true);
    return;
  }
  closeCardPlMenu();
  if (!appScope) return;
  const scope = appScope.child();
  menu = { key, kind, anchor, entries, title, scope };
  anchor.setAttribute('aria-expanded', 'true');
  scope.add(() => anchor.setAttribute('aria-expanded', 'false'));
  const box = el('div', { id: 'card-pl-menu', class: 'pl-menu', role: 'menu', 'aria-labelledby': 'card-pl-head' });
  // Inside an open window the menu belongs to it (its focus trap and its stacking).
  (anchor.closest('.win') ?? document.body).append(box);
  drawMenu();
  box.querySelector<HTMLElement>('.pl-menu-item')?.focus();
  const place = () => menu && placeMenu(box, anchorOf(menu));
  scope.listen(window, 'scroll', place, true);
  scope.listen(window, 'resize', place);
  scope.listen(document, 'mousedown', (e: MouseEvent) => {
    const target = e.target as Element | null;
    if (box.contains(target) || (menu && anchorOf(menu)?.contains(target)) || target?.closest?.('.card [data-act]')) return;
    closeCardPlMenu();
  }, true);
  scope.listen(box, 'keydown', (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeCardPlMenu(true);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const all = [...box.querySelectorAll<HTMLElement>('.pl-menu-item')];
      const i = all.indexOf(document.activeElement as HTMLElement);
      all[(i + (e.key === 'ArrowDown' ? 1 : all.length - 1)) % all.length]?.focus();
    }
  });
}

/** Opens or closes the playlist menu of a card in the music view; a set card works on all its members. */
export function toggleCardPlMenu(itemId: string, members?: readonly CdRecord[], button?: HTMLElement): void {
  const item = findItem(itemId);
  const anchor = button ?? $('card-addpl-' + itemId);
  if (!item || !anchor) return;
  const list = members && members.length ? members : [item];
  const title = list.length > 1 && item.set?.title ? String(item.set.title) : discDisplayTitle(item);
  openMenu(itemId, 'card', anchor, list.flatMap(discItems), title);
}

/** The "+ Playlist" button of one file in an item's Audio section, with its menu. */
export function filePlaylistButton(item: CdRecord, file: string, id: string): HTMLElement {
  const a = Array.isArray(item.audio) ? item.audio.find((x) => x && x.file === file) : undefined;
  const b = el('button', { type: 'button', id, class: 'link pl-add-track', 'aria-haspopup': 'menu', 'aria-expanded': 'false', i18n: 'plAddTrack' });
  b.addEventListener('click', () => openMenu('file:' + item.id + '/' + file, 'file', b, [{ cdId: item.id, file }], a ? audioTitle(item, a) : file));
  return b;
}

// ---- unfolding ------------------------------------------------------------------------------------------

// Which runs are unfolded, for the page's lifetime: playlist id + ":" + item id, "am:" + item id.
const unfolded = new Set<string>();
function flipFold(key: string): void {
  if (unfolded.has(key)) unfolded.delete(key);
  else unfolded.add(key);
  renderAll();
}

// ---- the "Add music" window --------------------------------------------------------------------------------

const addMusic = { plId: '', q: '' };

function presentEntries(item: CdRecord): PlaylistEntry[] {
  return discItems(item).filter((e) => audio().present.get(e.file) === true);
}

function toggleButton(id: string, pl: Playlist, entries: PlaylistEntry[], title: string): HTMLButtonElement {
  const on = holdsEvery(pl, entries);
  const label = t('plAddItemTo', { title, name: pl.name });
  const b = el('button', { type: 'button', id, class: 'am-toggle' + (on ? ' on' : ''), 'aria-pressed': String(on), 'aria-label': label, title: label }, on ? '✓' : '+');
  b.addEventListener('click', () => void toggleInPlaylist(pl, entries));
  return b;
}

export function renderAddMusic(): void {
  if (!isOpen('addmusic')) return;
  const pl = findPlaylist(state.meta, addMusic.plId);
  if (!pl) {
    closeWin('addmusic');
    return;
  }
  const head = $('am-head');
  if (head) head.textContent = t('plAddMusicTo', { name: pl.name });
  const list = $('am-list');
  if (!list) return;
  const q = addMusic.q.trim().toLowerCase();
  const items = shelf().musicItems().filter((c) => !q || shelf().matches(c, q));
  if (!items.length) {
    list.replaceChildren(el('p', { class: 'hint', text: addMusic.q.trim() ? t('noMatch', { q: addMusic.q.trim() }) : t('musicEmpty') }));
    return;
  }
  const rows: HTMLElement[] = [];
  for (const item of items) {
    const entries = presentEntries(item);
    const title = discDisplayTitle(item);
    const key = 'am:' + item.id;
    const open = unfolded.has(key);
    const sub = [discComposer(item), tn('plTracks', entries.length)].filter(Boolean).join(' · ');
    rows.push(el('li', { class: 'am-row' },
      thumb(item, ''),
      el('span', { class: 'pl-row-text' }, el('span', { class: 'pl-row-title', text: title }), el('span', { class: 'pl-row-sub', text: sub })),
      foldButton(`am-fold-${item.id}`, open, title, () => flipFold(key)),
      toggleButton(`am-add-${item.id}`, pl, entries, title)));
    if (open) {
      const inner = el('ul', { class: 'am-tracks' });
      for (const e of entries) {
        const a = item.audio!.find((x) => x.file === e.file)!;
        const name = audioTitle(item, a);
        inner.append(el('li', { class: 'am-row inner' }, el('span', { class: 'pl-row-title', text: name }),
          toggleButton(`am-add-${item.id}-${entryId(a)}`, pl, [e], name)));
      }
      rows.push(el('li', { class: 'pl-group' }, inner));
    }
  }
  list.replaceChildren(...rows);
}

export function openAddMusic(plId: string): void {
  const pl = findPlaylist(state.meta, plId);
  const panel = panelOf('addmusic');
  if (!pl || !panel) return;
  addMusic.plId = plId;
  addMusic.q = '';
  const scope = winScope('addmusic');
  const search = el('input', { type: 'search', id: 'am-search', i18nPh: 'amSearchPh', i18nAria: 'amSearchPh', autocomplete: 'off', 'data-autofocus': true });
  search.addEventListener('input', () => {
    addMusic.q = search.value;
    schedule(renderAddMusic);
  });
  const done = el('button', { type: 'button', id: 'am-done', class: 'primary', i18n: 'done', on: { click: () => closeWin('addmusic') }, scope });
  panel.setAttribute('aria-labelledby', 'am-head');
  panel.replaceChildren(
    el('h2', { id: 'am-head' }),
    search,
    el('ul', { id: 'am-list', class: 'am-list', dataset: { keepScroll: '' } }),
    el('div', { class: 'actions' }, done),
  );
  openWin('addmusic');
  audio().check(shelf().musicItems().flatMap((c) => discItems(c).map((e) => e.file)));
  renderAddMusic();
}

// ---- the playlist view -----------------------------------------------------------------------------------------

function focusLater(id: string, fallback: string): void {
  schedule(() => {
    let target = document.getElementById(id) as HTMLButtonElement | null;
    // A move button disabled at the end of the list hands the focus to its partner.
    if (target?.disabled) target = document.getElementById(id.replace(/^plv-(up|down)-/, (_, d) => (d === 'up' ? 'plv-down-' : 'plv-up-'))) as HTMLButtonElement | null;
    (target && !target.disabled ? target : document.getElementById(fallback))?.focus();
  });
}

async function applyMove(pl: Playlist, m: Move, focusId: string): Promise<void> {
  const ok = await changePlaylist(pl.id, (p) => (p.items = moveBlock(p.items, m.from, m.length, m.to)));
  if (ok) focusLater(focusId, 'plv-edit');
}

function removeRange(pl: Playlist, start: number, end: number, rowNo: number): void {
  void changePlaylist(pl.id, (p) => (p.items = p.items.filter((_, i) => i < start || i >= end))).then((ok) => {
    if (!ok) return;
    schedule(() => {
      const buttons = [...document.querySelectorAll<HTMLElement>('#plv-rows .plv-x')];
      (buttons[Math.min(rowNo, buttons.length - 1)] ?? $('plv-edit'))?.focus();
    });
  });
}

function knownHere(e: PlaylistEntry): boolean {
  return audio().present.has(e.file);
}

/** Draws a saved playlist in the shelf's place; `scope` (the drawing's lifetime) ends at the next drawing. */
export function playlistView(pl: Playlist, scope: Disposables = viewScope()): HTMLElement {
  audio().check(pl.items.map((e) => e.file));
  const playable = pl.items.map(plItemPlayable);
  const anyPlayable = playable.some(Boolean);
  const total = sumLength(pl.items);
  const head = el('div', { class: 'plv-head' },
    el('div', { class: 'plv-title' },
      el('h2', { id: 'plv-name', text: pl.name }),
      el('p', { id: 'plv-count', class: 'plv-count', text: tn('plTracks', pl.items.length) + (total ? ' · ' + total : '') })),
    el('div', { class: 'plv-tools' },
      anyPlayable ? el('button', { type: 'button', id: 'plv-play', class: 'primary', text: '▶ ' + t('plPlay'), on: { click: () => void playPlaylist(pl, 0) } }) : null,
      el('button', { type: 'button', id: 'plv-edit', i18n: 'plEdit', on: { click: () => openAlbumDlg('edit', pl.id, 'playlist') } })));
  const root = el('section', { class: 'plv', id: 'plv', 'aria-labelledby': 'plv-name' }, head);
  if (!pl.items.length) {
    root.append(el('p', { class: 'plv-empty', id: 'plv-empty', i18n: 'plEmpty' }));
    return root;
  }
  const runs = discRuns(pl.items);
  const spans = rowSpans(runs, (r) => unfolded.has(pl.id + ':' + r.cdId));
  const list = el('ol', { id: 'plv-rows', class: 'plv-rows' });
  const cur = currentEntry();
  const playingHere = (e: PlaylistEntry) => !!cur && cur.cdId === e.cdId && cur.file === e.file;
  let group: HTMLElement | null = null;
  spans.forEach((span, k) => {
    const run = runs[span.runNo];
    if (span.kind === 'disc') {
      list.append(plDiscRow(pl, spans, span, run, k, playable, playingHere));
      group = unfolded.has(pl.id + ':' + run.cdId) ? el('ol', { class: 'pl-tracks' }) : null;
      if (group) list.append(el('li', { class: 'pl-group' }, group));
    } else {
      const row = plTrackRow(pl, spans, span, k, playable, playingHere);
      if (span.kind === 'inner') group?.append(row);
      else list.append(row);
    }
  });
  // Dropping: the whole list listens (rows of unfolded discs sit in their own lists).
  dragRows(list, scope, (m) => void applyMove(pl, m, ''));
  root.append(list);
  return root;
}

let currentViewScope: Disposables | null = null;
function viewScope(): Disposables {
  currentViewScope?.dispose();
  currentViewScope = appScope ? appScope.child() : null;
  return currentViewScope ?? ({ listen: () => () => {}, add: () => () => {} } as unknown as Disposables);
}

function moveButtons(pl: Playlist, spans: readonly RowSpan[], span: RowSpan, title: string, n: string): HTMLElement[] {
  return ([-1, 1] as const).map((d) => {
    const m = stepMove(spans, span, d);
    const key = d < 0 ? 'plMoveUpT' : 'plMoveDownT';
    const id = `plv-${d < 0 ? 'up' : 'down'}-${n}`;
    const b = el('button', { type: 'button', id, class: 'icon plv-move', 'aria-label': t(key, { title }), title: t(key, { title }), props: { disabled: !m } }, d < 0 ? '↑' : '↓');
    b.addEventListener('click', () => m && void applyMove(pl, m, id));
    return b;
  });
}

function plTrackRow(
  pl: Playlist, spans: readonly RowSpan[], span: RowSpan, rowNo: number, playable: boolean[], playingHere: (e: PlaylistEntry) => boolean,
): HTMLElement {
  const i = span.block.start;
  const e = pl.items[i];
  const item = findItem(e.cdId);
  const n = pairId(e);
  const ok = playable[i];
  const here = playingHere(e);
  const text = item ? entryText(e) : { title: t('plTrackGone'), sub: t('plTrackGone') };
  const gone = !ok && knownHere(e) && !!item;
  const sub = !item ? t('plTrackGone') : gone ? t('plNotHere', { disc: discDisplayTitle(item) }) : discDisplayTitle(item);
  const pause = here && isPlaying();
  const play = el('button', {
    type: 'button', id: `plv-play-${n}`, class: 'icon plv-playbtn', 'aria-label': t('musicPlay', { title: text.title }), title: t('musicPlay', { title: text.title }),
    props: { disabled: !ok },
  }, pause ? '❚❚' : '▶');
  play.addEventListener('click', () => (here ? togglePlay() : void playPlaylist(pl, i)));
  const x = el('button', { type: 'button', id: `plv-x-${n}`, class: 'icon plv-x', 'aria-label': t('plRemoveFrom', { title: text.title, name: pl.name }), title: t('plRemoveFrom', { title: text.title, name: pl.name }) }, '×');
  x.addEventListener('click', () => removeRange(pl, i, i + 1, rowNo));
  const len = entryLength(e);
  const state = here ? 'playing' : gone || !item ? 'gone' : '';
  return rowBlock(el('li', { class: 'plv-row' + (span.inner ? ' inner' : ''), id: `plv-row-${n}`, dataset: { state } },
    span.inner ? el('span', { class: 'plv-no' }) : el('span', { class: 'plv-no', text: String(span.runNo + 1) }),
    play,
    el('span', { class: 'pl-row-text' }, el('span', { class: 'pl-row-title', text: text.title }), span.inner ? null : el('span', { class: 'pl-row-sub', text: sub })),
    el('span', { class: 'plv-len', text: len === null ? '' : fmtSeconds(len) }),
    ...moveButtons(pl, spans, span, text.title, n), x), span);
}

function plDiscRow(
  pl: Playlist, spans: readonly RowSpan[], span: RowSpan, run: Run, rowNo: number, playable: boolean[], playingHere: (e: PlaylistEntry) => boolean,
): HTMLElement {
  const entries = pl.items.slice(run.start, run.end);
  const first = entries[0];
  const item = findItem(run.cdId);
  const n = pairId(first);
  const title = item ? discDisplayTitle(item) : t('plTrackGone');
  const firstPlayable = entries.findIndex((_, k) => playable[run.start + k]);
  const inside = entries.findIndex(playingHere);
  const tracks = tn('plTracks', entries.length);
  const anyKnown = entries.some(knownHere);
  let sub: string;
  if (inside >= 0 && isPlaying()) sub = entryText(entries[inside]).title + ' · ' + tracks;
  else if (firstPlayable < 0 && anyKnown && item) sub = t('plNotHere', { disc: tracks });
  else if (!item) sub = t('plTrackGone');
  else sub = [discComposer(item), tracks].filter(Boolean).join(' · ');
  const pause = inside >= 0 && isPlaying();
  const play = el('button', {
    type: 'button', id: `plv-play-${n}`, class: 'icon plv-playbtn', 'aria-label': t('musicPlay', { title }), title: t('musicPlay', { title }),
    props: { disabled: firstPlayable < 0 },
  }, pause ? '❚❚' : '▶');
  play.addEventListener('click', () => (inside >= 0 ? togglePlay() : void playPlaylist(pl, run.start + firstPlayable)));
  const x = el('button', { type: 'button', id: `plv-x-${n}`, class: 'icon plv-x', 'aria-label': t('plRemoveFrom', { title, name: pl.name }), title: t('plRemoveFrom', { title, name: pl.name }) }, '×');
  x.addEventListener('click', () => removeRange(pl, run.start, run.end, rowNo));
  const key = pl.id + ':' + run.cdId;
  const state = inside >= 0 ? 'playing' : firstPlayable < 0 && anyKnown ? 'gone' : '';
  return rowBlock(el('li', { class: 'plv-row disc', id: `plv-row-${n}`, dataset: { state } },
    el('span', { class: 'plv-no', text: String(span.runNo + 1) }),
    play,
    thumb(item, inside >= 0 ? (isPlaying() ? 'playing' : 'paused') : ''),
    el('span', { class: 'pl-row-text' }, el('span', { class: 'pl-row-title', text: title }), el('span', { class: 'pl-row-sub', text: sub })),
    el('span', { class: 'plv-len', text: sumLength(entries) }),
    mediumBadge(item),
    foldButton(`plv-fold-${n}`, unfolded.has(key), title, () => flipFold(key)),
    ...moveButtons(pl, spans, span, title, n), x), span);
}

// ---- start --------------------------------------------------------------------------------------------------------

export function initPlaylists(app: Disposables): void {
  appScope = app;
  app.add(onWinClose('addmusic', () => (addMusic.plId = '')));
  app.add(() => closeCardPlMenu());
  // The card menu and the "Add music" window follow every redraw.
  app.add(addRenderer(() => {
    if (menu) drawMenu();
    renderAddMusic();
  }));
}

export { isCurrent, listsFile };
