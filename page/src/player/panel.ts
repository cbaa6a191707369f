// The play queue panel: runs of one item as disc rows that unfold to their tracks, plain track rows,
// removal, folding, dragging, "Save as playlist" and "Clear queue".
import type { Disposables } from '../core/disposables';
import { discComposer } from '../catalogue/works';
import { discDisplayTitle } from '../catalogue/sets';
import { openAlbumDlg } from '../catalogue/ui/favorites';
import { lang, t, tn } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { FOLD_ANIM_MS } from '../ui/fold';
import { reducedMotion } from '../ui/motion';
import { schedule } from '../ui/render';
import { stack } from '../ui/windows';
import { dragRows, rowBlock } from './drag';
import {
  closePlayer, currentEntry, dropEntries, entryText, findItem, isPlaying, jumpTo, moveQueue, player, playerPanel, togglePlay,
} from './player';
import { discRuns, rowSpans, type RowSpan, type Run } from './rows';
import { entryId, foldButton, mediumBadge, thumb, type Mark } from './widgets';

// Which runs are unfolded, by item, for the page's lifetime.
const unfolded = new Set<string>();
const folding = new Set<string>();

let panel: HTMLElement | null = null;
let items: HTMLElement | null = null;
let count: HTMLElement | null = null;

function markFor(inside: boolean): Mark {
  return inside ? (isPlaying() ? 'playing' : 'paused') : '';
}

function focusAfterRemoval(at: number): void {
  schedule(() => {
    const { spans } = layout();
    if (!spans.length) {
      $('pl-clear')?.focus();
      return;
    }
    const k = Math.min(at, spans.length - 1);
    reveal(k);
    const id = rowIds(spans[k]).x;
    renderPlaylist();
    document.getElementById(id)?.focus();
  });
}

function removeRange(start: number, end: number, rowAt: number): void {
  const gone = new Set(player.queue.slice(start, end));
  dropEntries((e) => gone.has(e));
  focusAfterRemoval(rowAt);
}

function toggleFold(run: Run): void {
  const key = run.cdId;
  if (!unfolded.has(key)) {
    unfolded.add(key);
    schedule(renderPlaylist);
    return;
  }
  const group = [...(items?.querySelectorAll<HTMLElement>(`[data-tracks-of="${entryId(player.queue[run.start])}"]`) ?? [])];
  if (!group.length || reducedMotion()) {
    unfolded.delete(key);
    schedule(renderPlaylist);
    return;
  }
  folding.add(key);
  for (const row of group) row.classList.add('folding');
  setTimeout(() => {
    folding.delete(key);
    unfolded.delete(key);
    schedule(renderPlaylist);
  }, FOLD_ANIM_MS);
}

// Rows drawn before, by key, with the text they showed: an unchanged row keeps its element (a
// move or an opening of a long queue builds only what changed). Handlers read the row's place at
// the time of the click.
const cache = new Map<string, { sig: string; node: HTMLElement; place: { start: number; end: number; rowNo: number } }>();
let cacheLang = '';

function cached(key: string, sig: string, place: { start: number; end: number; rowNo: number }, build: (place: { start: number; end: number; rowNo: number }) => HTMLElement, seen: Set<string>): HTMLElement {
  seen.add(key);
  const hit = cache.get(key);
  if (hit && hit.sig === sig) {
    Object.assign(hit.place, place);
    return hit.node;
  }
  const ref = { ...place };
  const node = build(ref);
  cache.set(key, { sig, node, place: ref });
  return node;
}

function trackRow(span: RowSpan, rowNo: number, seen: Set<string>): HTMLElement {
  const i = span.block.start;
  const e = player.queue[i];
  const item = findItem(e.cdId);
  const n = entryId(e);
  const cur = player.index === i;
  const text = entryText(e);
  const playing = cur && isPlaying();
  const sig = [span.inner, cur, playing, text.title, text.sub, item ? mediumBadge(item)?.textContent : '', coverKey(item)].join('\n');
  const node = cached((span.inner ? 'i' : 't') + n, sig, { start: i, end: i + 1, rowNo }, (place) => {
    const x = el('button', { type: 'button', id: `pl-x-${n}`, class: 'pl-x icon', 'aria-label': t('playlistRemove', { title: text.title }), title: t('playlistRemove', { title: text.title }) }, '×');
    x.addEventListener('click', (ev) => {
      ev.stopPropagation();
      removeRange(place.start, place.end, place.rowNo);
    });
    const main = el('button', { type: 'button', id: `pl-row-${n}`, class: 'pl-row-main', 'aria-current': cur ? 'true' : null },
      span.inner ? el('span', { class: 'pl-inner-mark', 'aria-hidden': 'true' }, cur ? (playing ? '▶' : '❚❚') : '♪') : thumb(item, markFor(cur)),
      el('span', { class: 'pl-row-text' }, el('span', { class: 'pl-row-title' }, text.title), span.inner ? null : el('span', { class: 'pl-row-sub' }, text.sub)));
    main.addEventListener('click', () => (player.index === place.start ? togglePlay() : jumpTo(place.start, true)));
    return el('li', { class: 'pl-row' + (span.inner ? ' inner' : '') + (cur ? ' current' : ''), dataset: { state: cur ? 'playing' : '' } },
      main, span.inner ? null : mediumBadge(item), x);
  }, seen);
  return rowBlock(node, span);
}

const coverKey = (item: ReturnType<typeof findItem>): string => (item ? String(item.photoFile ?? '') + String(typeof item.photo === 'string' ? item.photo.length : '') : '');

function discRow(span: RowSpan, run: Run, rowNo: number, seen: Set<string>): HTMLElement {
  const first = player.queue[run.start];
  const item = findItem(run.cdId);
  const n = entryId(first);
  const title = item ? discDisplayTitle(item) : t('plTrackGone');
  const inside = player.index >= run.start && player.index < run.end;
  const tracks = tn('playlistCount', run.end - run.start);
  const playing = inside && isPlaying();
  const sub = playing
    ? entryText(player.queue[player.index]).title + ' · ' + tracks
    : [item ? discComposer(item) : '', tracks].filter(Boolean).join(' · ');
  const open = unfolded.has(run.cdId);
  const sig = [inside, playing, title, sub, open, item ? mediumBadge(item)?.textContent : '', coverKey(item)].join('\n');
  const node = cached('d' + n, sig, { start: run.start, end: run.end, rowNo }, (place) => {
    const main = el('button', { type: 'button', id: `pl-row-${n}`, class: 'pl-row-main', 'aria-current': inside ? 'true' : null },
      thumb(item, markFor(inside)),
      el('span', { class: 'pl-row-text' }, el('span', { class: 'pl-row-title' }, title), el('span', { class: 'pl-row-sub' }, sub)));
    main.addEventListener('click', () => (player.index >= place.start && player.index < place.end ? togglePlay() : jumpTo(place.start, true)));
    const x = el('button', { type: 'button', id: `pl-x-${n}`, class: 'pl-x icon', 'aria-label': t('playlistRemove', { title }), title: t('playlistRemove', { title }) }, '×');
    x.addEventListener('click', (ev) => {
      ev.stopPropagation();
      removeRange(place.start, place.end, place.rowNo);
    });
    return el('li', { class: 'pl-row disc' + (inside ? ' current' : ''), dataset: { state: inside ? 'playing' : '' } },
      main, mediumBadge(item), foldButton(`pl-fold-${n}`, open, title, () => toggleFold({ cdId: run.cdId, start: place.start, end: place.end })), x);
  }, seen);
  return rowBlock(node, span);
}

// Rows have fixed heights (see player.css), so only those in view, with a margin, are drawn.
export const ROW_H = 56;
export const INNER_H = 40;
const MARGIN_PX = 480;
const rowHeight = (span: RowSpan) => (span.inner ? INNER_H : ROW_H);

function layout(): { runs: Run[]; spans: RowSpan[]; tops: number[] } {
  const runs = discRuns(player.queue);
  const spans = rowSpans(runs, (r) => unfolded.has(r.cdId) && r.end - r.start > 1);
  const tops: number[] = [];
  let y = 0;
  for (const sp of spans) {
    tops.push(y);
    y += rowHeight(sp);
  }
  tops.push(y);
  return { runs, spans, tops };
}

function rowIds(span: RowSpan): { main: string; x: string } {
  const n = entryId(player.queue[span.block.start]);
  return { main: `pl-row-${n}`, x: `pl-x-${n}` };
}

/** Scrolls the list so that row `k` is in view. */
function reveal(k: number): void {
  if (!items) return;
  const { tops } = layout();
  const top = tops[k] ?? 0;
  const bottom = tops[k + 1] ?? top;
  const view = items.clientHeight;
  if (top < items.scrollTop) items.scrollTop = top;
  else if (bottom > items.scrollTop + view) items.scrollTop = bottom - view;
}

const spacer = (h: number) => el('li', { class: 'pl-spacer', 'aria-hidden': 'true', style: `height:${h}px` });

/** Draws the open panel's list and count. */
export function renderPlaylist(): void {
  if (!panel || !items || !count) return;
  panel.hidden = !playerPanel.open;
  if (!playerPanel.open) return;
  if (cacheLang !== lang()) {
    cache.clear();
    cacheLang = lang();
  }
  count.textContent = tn('playlistCount', player.queue.length);
  const { runs, spans, tops } = layout();
  const from = Math.max(0, items.scrollTop - MARGIN_PX);
  const to = items.scrollTop + Math.max(items.clientHeight, 320) + MARGIN_PX;
  const rows: HTMLElement[] = [];
  const seen = new Set<string>();
  let first = -1;
  let last = -1;
  spans.forEach((span, k) => {
    if (tops[k + 1] <= from || tops[k] >= to) return;
    if (first < 0) first = k;
    last = k;
    const run = runs[span.runNo];
    let row: HTMLElement;
    if (span.kind === 'disc') row = discRow(span, run, k, seen);
    else row = trackRow(span, k, seen);
    if (span.kind === 'inner') {
      row.dataset.tracksOf = String(entryId(player.queue[run.start]));
      row.classList.toggle('folding', folding.has(run.cdId));
    }
    rows.push(row);
  });
  for (const key of [...cache.keys()]) if (!seen.has(key)) cache.delete(key);
  const total = tops[tops.length - 1];
  const before = first < 0 ? 0 : tops[first];
  const after = first < 0 ? 0 : total - tops[last + 1];
  items.replaceChildren(...(before ? [spacer(before)] : []), ...rows, ...(after ? [spacer(after)] : []));
}

/** The row that shows the current entry: its own, or its folded disc's. */
function currentRow(): HTMLElement | null {
  const cur = currentEntry();
  if (!cur || !items) return null;
  const own = document.getElementById(`pl-row-${entryId(cur)}`);
  if (own) return own;
  return items.querySelector<HTMLElement>('.pl-row.current .pl-row-main');
}

export function togglePlaylistPanel(open = !playerPanel.open): void {
  playerPanel.open = open && player.queue.length > 0;
  renderPlaylist();
  $('pl-list-btn')?.setAttribute('aria-expanded', String(playerPanel.open));
  if (playerPanel.open) {
    const { spans } = layout();
    // Its own row, or its folded disc's.
    const k = spans.findIndex((sp) => player.index >= sp.block.start && player.index < sp.block.end && (sp.inner || sp.kind !== 'disc' || !unfolded.has(player.queue[sp.block.start].cdId)));
    if (k >= 0) {
      reveal(k);
      renderPlaylist();
    }
    const row = currentRow();
    row?.focus({ preventScroll: true });
  }
}

export function initQueuePanel(scope: Disposables): void {
  const save = el('button', { type: 'button', id: 'pl-save', i18n: 'plSaveQueue' });
  const clear = el('button', { type: 'button', id: 'pl-clear', i18n: 'playlistClear' });
  count = el('span', { id: 'pl-count', class: 'pl-count' });
  items = el('ul', { id: 'pl-items', class: 'pl-items', dataset: { keepScroll: '' } });
  panel = el('section', { id: 'pl-list', class: 'pl-list', 'aria-labelledby': 'pl-list-head', hidden: true },
    el('div', { class: 'pl-list-head' }, el('h2', { id: 'pl-list-head', i18n: 'playlist' }), count, el('span', { class: 'pl-list-tools' }, save, clear)),
    items);
  const bar = $('player');
  (bar?.parentElement ?? document.body).insertBefore(panel, bar?.nextSibling ?? null);
  playerPanel.close = () => {
    playerPanel.open = false;
    if (panel) panel.hidden = true;
  };
  scope.listen(save, 'click', () => {
    const copy = player.queue.map((e) => ({ cdId: e.cdId, file: e.file }));
    togglePlaylistPanel(false);
    openAlbumDlg('new', '', 'playlist', copy);
  });
  scope.listen(clear, 'click', () => {
    closePlayer();
    schedule(() => {
      const add = $('open-add') ?? $('add-btn');
      if (add && !add.hidden) add.focus();
    });
  });
  dragRows(items, scope, (m) => moveQueue(m.from, m.length, m.to));
  scope.listen(items, 'scroll', () => schedule(renderPlaylist));
  scope.listen(document, 'mousedown', (e: MouseEvent) => {
    if (!playerPanel.open) return;
    const t = e.target as Node | null;
    if (panel?.contains(t) || $('pl-list-btn')?.contains(t)) return;
    togglePlaylistPanel(false);
  }, true);
  scope.listen(document, 'keydown', (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !playerPanel.open || stack.length || e.defaultPrevented) return;
    e.preventDefault();
    togglePlaylistPanel(false);
    $('pl-list-btn')?.focus();
  });
}
