// The releases on screen: cards in rows of equal columns, or the rows of a table. Only what is in
// view (plus a screen above and below) is in the page; the rest is stood in for by padding sized
// from the heights measured so far. Views are kept by release id, so an edit touches one card and
// a keystroke in the search field costs the same with 500 or 50,000 items.
import { Disposables } from '../core/disposables';
import { el } from '../ui/dom';
import { KeyedList } from '../ui/list';
import { schedule } from '../ui/render';
import { createCard, createRow, type CardContext, type ReleaseView } from './cards';
import type { Release } from './rules';

// The releases shown, as the grid reads them (a list made as it is read).
export interface Shown {
  readonly length: number;
  at(i: number): Release;
  idAt(i: number): string;
  indexOf(id: string): number;
  quick(): boolean; // whether `indexOf` answers at once
  slice(from: number, to: number): Release[];
}

const MARGIN = 1; // screens drawn above and below the visible part

// Once the next frame has been painted.
const afterPaint = (fn: () => void): void => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 16);
};
const ROW_H = 48; // a first guess for a table row

export function cardWidthOf(settings: Record<string, unknown>): number {
  const w = settings.cardWidth;
  if (typeof w === 'number' && Number.isInteger(w) && w >= 140 && w <= 320) return w;
  return settings.size === 'compact' ? 150 : 210;
}

export const gapFor = (w: number): number => Math.round(Math.min(20, Math.max(12, w * 0.095)));

export class ShelfGrid {
  private mode: 'cards' | 'list' | null = null;
  private list: KeyedList<Release, ReleaseView> | null = null;
  private holder: HTMLElement | null = null; // the cards' grid or the table body
  private table: HTMLTableElement | null = null;
  private padTop: HTMLElement | null = null;
  private padBottom: HTMLElement | null = null;
  private releases: Shown = { length: 0, at: () => ({}) as Release, idAt: () => '', indexOf: () => -1, quick: () => true, slice: () => [] };
  private heights = new Map<string, number>(); // a row's measured height by the id of its first release (for `cols`)
  private heightSum = 0;
  private cols = 1;
  private width = 210;
  private scope = new Disposables();
  private lastStamp = -1;
  private range: [number, number] = [0, 0];
  private wide = false; // the margin beyond the screen is drawn too (after a list's first drawing)

  constructor(
    private readonly grid: HTMLElement,
    private readonly ctx: () => CardContext,
  ) {
    this.scope.listen(window, 'scroll', () => schedule(this.windowJob), { passive: true });
    this.scope.listen(window, 'resize', () => schedule(this.windowJob));
  }

  private readonly windowJob = () => this.place();

  // Leaves the grid to others (the playlist view, the sample card).
  release(): void {
    this.list?.dispose();
    this.list = null;
    this.mode = null;
    this.holder = this.table = this.padTop = this.padBottom = null;
    this.drawn = null;
    this.wide = false;
    this.grid.classList.remove('cards', 'list');
    this.grid.style.removeProperty('padding-top');
    this.grid.style.removeProperty('padding-bottom');
    this.grid.replaceChildren();
  }

  dispose(): void {
    this.release();
    this.scope.dispose();
  }

  // The element of a shown release, when it is in the page.
  elementOf(id: string): HTMLElement | null {
    return this.list?.view(id)?.root ?? null;
  }

  indexOf(id: string): number {
    return this.releases.indexOf(id);
  }

  // Makes the release at `index` part of the drawn range and scrolls it into view.
  reveal(index: number): HTMLElement | null {
    if (index < 0 || index >= this.releases.length) return null;
    const [a, b] = this.range;
    if (index < a || index >= b) {
      const rowH = this.estimate();
      const row = Math.floor(index / this.cols);
      const top = this.holderTop() + row * rowH;
      window.scrollTo({ top: Math.max(0, top - 80) });
      this.place();
    }
    return this.elementOf(this.releases.idAt(index));
  }

  show(releases: Shown, mode: 'cards' | 'list', cardWidth: number): void {
    if (mode !== this.mode) this.build(mode);
    this.releases = releases;
    if (this.width !== cardWidth) {
      this.width = cardWidth;
      this.clearHeights();
      this.grid.style.setProperty('--card-w', cardWidth + 'px');
      this.grid.style.setProperty('--card-gap', gapFor(cardWidth) + 'px');
    }
    this.place();
  }

  private build(mode: 'cards' | 'list'): void {
    this.release();
    this.mode = mode;
    this.grid.style.setProperty('--card-w', this.width + 'px');
    this.grid.style.setProperty('--card-gap', gapFor(this.width) + 'px');
    this.grid.classList.add(mode);
    if (mode === 'cards') {
      this.padTop = el('div', { class: 'pad', 'aria-hidden': 'true' });
      this.holder = el('div', { class: 'card-grid', role: 'list' });
      this.padBottom = el('div', { class: 'pad', 'aria-hidden': 'true' });
      this.grid.replaceChildren(this.padTop, this.holder, this.padBottom);
      this.list = new KeyedList<Release, ReleaseView>(this.holder, { key: (r) => r.id, create: (r) => createCard(r, this.ctx) });
    } else {
      const th = (key: string, cls = '') => el('th', { attrs: { scope: 'col' }, class: cls, i18n: key });
      const head = el(
        'thead',
        {},
        el('tr', {}, el('th', { attrs: { scope: 'col' } }, el('span', { class: 'sr-only', i18n: 'coverColumn' })), th('lTitle'), th('composer'), th('performers'), th('label'), th('fYear'), th('lCatalog')),
      );
      this.padTop = el('tr', { class: 'pad', 'aria-hidden': 'true' }, el('td', { colspan: 7 }));
      this.padBottom = el('tr', { class: 'pad', 'aria-hidden': 'true' }, el('td', { colspan: 7 }));
      this.holder = el('tbody', { class: 'lrows' });
      this.table = el('table', { class: 'ltable' }, head, el('tbody', {}, this.padTop), this.holder, el('tbody', {}, this.padBottom));
      this.grid.replaceChildren(this.table);
      this.list = new KeyedList<Release, ReleaseView>(this.holder, { key: (r) => r.id, create: (r) => createRow(r, this.ctx) });
    }
  }

  private holderTop(): number {
    return this.grid.getBoundingClientRect().top + window.scrollY;
  }

  private columns(): number {
    if (this.mode !== 'cards') return 1;
    const gap = gapFor(this.width);
    const w = this.grid.clientWidth || this.width;
    return Math.max(1, Math.floor((w + gap) / (this.width + gap)));
  }

  private clearHeights(): void {
    this.heights.clear();
    this.heightSum = 0;
  }

  private setHeight(id: string, h: number): void {
    this.heightSum += h - (this.heights.get(id) ?? 0);
    this.heights.set(id, h);
  }

  private estimate(): number {
    if (this.heights.size) return this.heightSum / this.heights.size;
    return this.mode === 'list' ? ROW_H : this.width + 150;
  }

  private rowHeight(row: number, guess: number): number {
    const i = row * this.cols;
    return (i < this.releases.length && this.heights.get(this.releases.idAt(i))) || guess;
  }

  // Draws the rows in view and sizes the padding for the others.
  // Reads everything it needs from the layout before it writes (so a drawing lays the page out at
  // most once before the browser does): the heights of the rows drawn last time, the width and
  // the place of the grid.
  private place(): void {
    if (!this.list || !this.holder || !this.padTop || !this.padBottom) return;
    this.measure();
    const cols = this.columns();
    const viewTop = window.scrollY - this.holderTop();
    if (cols !== this.cols) {
      this.cols = cols;
      this.clearHeights();
    }
    const template = `repeat(${cols}, var(--card-w))`;
    if (this.mode === 'cards' && this.holder.style.gridTemplateColumns !== template) this.holder.style.gridTemplateColumns = template;
    const total = this.releases.length;
    const rows = Math.ceil(total / cols);
    const guess = this.estimate();
    const vh = window.innerHeight || 800;
    // A list's first drawing holds the screen only, and the margin follows once that has been
    // painted: the shelf is on screen sooner and what is seen is the same.
    const below = this.wide ? MARGIN : 0;
    const from = viewTop - vh * MARGIN;
    const to = viewTop + vh * (1 + below);
    let y = 0;
    let startRow = rows;
    let endRow = rows;
    let top = 0;
    for (let r = 0; r < rows; r++) {
      const h = this.rowHeight(r, guess);
      if (startRow === rows && y + h > from) {
        startRow = r;
        top = y;
      }
      y += h;
      if (startRow !== rows && y >= to) {
        endRow = r + 1;
        break;
      }
    }
    if (startRow === rows) {
      startRow = Math.max(0, rows - 1);
      top = 0;
      for (let r = 0; r < startRow; r++) top += this.rowHeight(r, guess);
    }
    // A focused release stays in the page while it has the focus (when it is not too far away).
    const active = document.activeElement as HTMLElement | null;
    const focusedId = active && this.holder.contains(active) ? active.closest<HTMLElement>('[data-id]')?.dataset.id : undefined;
    if (focusedId) {
      const fi = this.indexOf(focusedId);
      const fr = Math.floor(fi / cols);
      if (fi >= 0 && fr < startRow && startRow - fr < 60) {
        for (let r = fr; r < startRow; r++) top -= this.rowHeight(r, guess);
        startRow = fr;
      } else if (fi >= 0 && fr >= endRow && fr - endRow < 60) endRow = fr + 1;
    }
    // The rows below: the guess for each, mended where a height was measured (whichever of the
    // two is shorter to walk: the rows or the heights).
    let bottom = 0;
    const left = rows - endRow;
    if (this.heights.size < left && this.releases.quick()) {
      bottom = left * guess;
      for (const [id, h] of this.heights) {
        const i = this.releases.indexOf(id);
        if (i >= 0 && i % cols === 0 && i / cols >= endRow) bottom += h - guess;
      }
    } else for (let r = endRow; r < rows; r++) bottom += this.rowHeight(r, guess);
    if (!this.wide) {
      this.wide = true;
      if (endRow < rows) afterPaint(() => schedule(this.windowJob));
    }
    const start = startRow * cols;
    const end = Math.min(total, endRow * cols);
    this.range = [start, end];
    const slice = this.releases.slice(start, end);
    this.setPad(this.padTop, Math.max(0, top));
    this.setPad(this.padBottom, Math.max(0, bottom));
    this.list.sync(slice);
    const c = this.ctx();
    const changed = c.stamp !== this.lastStamp;
    this.lastStamp = c.stamp;
    slice.forEach((r, i) => {
      const v = this.list!.view(r.id)!;
      if (changed && v.stamp !== c.stamp) v.refresh();
      v.setPosition(start + i + 1, total);
    });
    if (this.mode === 'list' && this.table && this.table.getAttribute('aria-rowcount') !== String(total + 1)) this.table.setAttribute('aria-rowcount', String(total + 1));
    // Ticking releases: the cards are buttons then (no longer a list), the table a grid whose rows
    // can be selected.
    const box = this.mode === 'list' ? this.table! : this.holder;
    const role = this.mode === 'list' ? (c.selecting ? 'grid' : null) : c.selecting ? null : 'list';
    if (box.getAttribute('role') !== role) {
      if (role) box.setAttribute('role', role);
      else box.removeAttribute('role');
      if (role === 'grid') box.setAttribute('aria-multiselectable', 'true');
      else box.removeAttribute('aria-multiselectable');
    }
    this.drawn = { ids: slice.map((r) => r.id), start, total, cols };
  }
  private drawn: { ids: string[]; start: number; total: number; cols: number } | null = null;

  private setPad(pad: HTMLElement, h: number): void {
    const px = Math.round(h) + 'px';
    if (this.mode === 'list') {
      const td = pad.firstElementChild as HTMLElement;
      pad.hidden = h < 1;
      if (td.style.height !== px) td.style.height = px;
    } else if (pad.style.height !== px) pad.style.height = px;
  }

  // Heights of the rows drawn last time (laid out by now), by the id of their first release.
  private measure(): void {
    const drawn = this.drawn;
    this.drawn = null;
    if (!drawn || drawn.cols !== this.cols) return;
    const { ids, start, total, cols } = drawn;
    for (let i = 0; i < ids.length; i += cols) {
      const a = this.list!.view(ids[i])?.root;
      if (!a?.isConnected) continue;
      const next = ids[i + cols];
      let h: number;
      if (next) {
        const b = this.list!.view(next)?.root;
        if (!b?.isConnected) continue;
        h = b.offsetTop - a.offsetTop;
      } else {
        if ((start + i) / cols < Math.ceil(total / cols) - 1) continue;
        h = a.offsetHeight + (this.mode === 'cards' ? gapFor(this.width) : 0);
      }
      if (h > 0) this.setHeight(ids[i], h);
    }
  }
}
