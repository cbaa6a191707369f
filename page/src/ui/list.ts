// Keyed list drawing: the base of cards, rows, track rows, the queue and playlists. Entries whose
// key stays keep their view (and element); a view is told of a new entry only when the entry
// changed (records are replaced, never changed in place, so identity says it); moved entries are
// moved; removed ones are disposed. The keyboard focus stays on an element that moved. The parent
// holds the list's elements only.
import type { View } from './dom';

export interface ListSpec<T, V extends View<T>> {
  key: (item: T) => string;
  create: (item: T) => V;
}

interface Entry<T, V> {
  key: string;
  item: T;
  view: V;
}

export class KeyedList<T, V extends View<T> = View<T>> {
  private entries = new Map<string, Entry<T, V>>();
  private order: Array<Entry<T, V>> = []; // the entries in their drawn order

  constructor(
    readonly parent: HTMLElement,
    private readonly spec: ListSpec<T, V>,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  view(key: string): V | undefined {
    return this.entries.get(key)?.view;
  }

  sync(items: readonly T[]): void {
    if (this.inPlace(items)) return;
    const active = document.activeElement as HTMLElement | null;
    const hadFocus = !!active && active !== document.body && this.parent.contains(active);
    const next = new Map<string, Entry<T, V>>();
    const order: HTMLElement[] = [];
    for (const item of items) {
      const key = this.spec.key(item);
      if (next.has(key)) continue; // a repeated key is drawn once
      let entry = this.entries.get(key);
      if (entry) {
        this.entries.delete(key);
        if (entry.item !== item) {
          entry.view.update(item);
          entry.item = item;
        }
      } else {
        entry = { key, item, view: this.spec.create(item) };
      }
      next.set(key, entry);
      order.push(entry.view.root);
    }
    for (const gone of this.entries.values()) {
      gone.view.root.remove();
      gone.view.dispose();
    }
    this.entries = next;
    this.order = [...next.values()];
    // Puts the elements in order. The longest run already in order stays; only the others move.
    const oldIndex = new Map<Element, number>();
    let i = 0;
    for (const child of this.parent.children) oldIndex.set(child, i++);
    const stay = inOrder(order.map((n) => oldIndex.get(n) ?? -1));
    for (let k = order.length - 1; k >= 0; k--) {
      if (stay.has(k)) continue;
      const anchor = k + 1 < order.length ? order[k + 1] : null;
      if (order[k].nextSibling !== anchor || order[k].parentNode !== this.parent) this.parent.insertBefore(order[k], anchor);
    }
    if (hadFocus && active!.isConnected && document.activeElement !== active) active!.focus({ preventScroll: true });
  }

  // The same keys in the same order (the usual redraw after an edit): only replaced entries are told.
  private inPlace(items: readonly T[]): boolean {
    const order = this.order;
    if (order.length !== items.length) return false;
    for (let i = 0; i < items.length; i++) if (order[i].item !== items[i] && this.spec.key(items[i]) !== order[i].key) return false;
    for (let i = 0; i < items.length; i++) {
      const e = order[i];
      if (e.item === items[i]) continue;
      e.view.update(items[i]);
      e.item = items[i];
    }
    return true;
  }

  clear(): void {
    this.sync([]);
  }

  dispose(): void {
    for (const e of this.entries.values()) {
      e.view.root.remove();
      e.view.dispose();
    }
    this.entries.clear();
    this.order = [];
  }
}

// The one-call form: a list kept on the parent element.
const lists = new WeakMap<HTMLElement, KeyedList<unknown, View<unknown>>>();
export function syncList<T, V extends View<T>>(parent: HTMLElement, items: readonly T[], spec: ListSpec<T, V>): KeyedList<T, V> {
  let list = lists.get(parent) as KeyedList<T, V> | undefined;
  if (!list) {
    list = new KeyedList(parent, spec);
    lists.set(parent, list as unknown as KeyedList<unknown, View<unknown>>);
  }
  list.sync(items);
  return list;
}

// The positions (indices into `seq`) of a longest increasing run of old indices; -1 (new) never counts.
function inOrder(seq: number[]): Set<number> {
  const tails: number[] = []; // positions of the smallest tail of each run length
  const prev = new Array<number>(seq.length).fill(-1);
  for (let k = 0; k < seq.length; k++) {
    const v = seq[k];
    if (v < 0) continue;
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (seq[tails[mid]] < v) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) prev[k] = tails[lo - 1];
    tails[lo] = k;
  }
  const out = new Set<number>();
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = prev[k]) out.add(k);
  return out;
}
