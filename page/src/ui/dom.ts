// The element builder (no HTML strings with data) and the view contract every screen part follows.
import type { Disposables } from '../core/disposables';
import { t, textFor, textValues } from '../i18n/texts';

type Values = Record<string, unknown>;
type AttrValue = string | number | boolean | null | undefined;
type Handlers = { [E in keyof HTMLElementEventMap]?: (event: HTMLElementEventMap[E]) => void };

export type Child = Node | string | number | null | undefined | false;

export interface ElOptions<K extends keyof HTMLElementTagNameMap> {
  class?: string;
  id?: string;
  // Literal text (for data: titles, names).
  text?: string;
  // A text key, translated now and again on every language change (data-i18n); with values, the
  // placeholders are filled (and a key with counted forms is counted by `n`).
  i18n?: string | { key: string; values: Values };
  i18nPh?: string;
  i18nAria?: string;
  // Attributes; true gives an empty attribute, false/null/undefined none.
  attrs?: Record<string, AttrValue>;
  // DOM properties (value, checked, disabled, hidden, tabIndex...).
  props?: Partial<{ [P in keyof HTMLElementTagNameMap[K]]: HTMLElementTagNameMap[K][P] }>;
  dataset?: Record<string, string>;
  // Listeners; with `scope`, removed when the scope is disposed.
  on?: Handlers;
  scope?: Disposables;
}

// Any other key of the options is an attribute (`type: 'button'`, `tabindex: 0`, `aria-label`), and
// an `onclick`-style function a listener, as in the builder's first form.
type Loose = { [attr: string]: unknown };

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  options: ElOptions<K> & Loose = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  const { class: cls, id, text, i18n, i18nPh, i18nAria, attrs, props, dataset, on, scope, ...rest } = options;
  if (cls) node.className = cls;
  if (id) node.id = id;
  const setAttr = (k: string, v: unknown) => {
    if (v === null || v === undefined || v === false) return;
    node.setAttribute(k, v === true ? '' : String(v));
  };
  for (const [k, v] of Object.entries(rest)) {
    if (k.startsWith('on') && typeof v === 'function') listen(node, k.slice(2), v as EventListener, scope);
    else setAttr(k, v);
  }
  if (attrs) for (const [k, v] of Object.entries(attrs)) setAttr(k, v);
  if (dataset) Object.assign(node.dataset, dataset);
  if (props) Object.assign(node, props);
  if (text !== undefined) node.textContent = text;
  if (i18n !== undefined) setText(node, i18n);
  if (i18nPh) {
    node.dataset.i18nPh = i18nPh;
    node.setAttribute('placeholder', t(i18nPh));
  }
  if (i18nAria) {
    node.dataset.i18nAria = i18nAria;
    node.setAttribute('aria-label', t(i18nAria));
  }
  if (on) for (const [type, fn] of Object.entries(on)) if (fn) listen(node, type, fn as EventListener, scope);
  for (const c of children) if (c !== null && c !== undefined && c !== false) node.append(typeof c === 'number' ? String(c) : c);
  return node;
}

function listen(node: HTMLElement, type: string, fn: EventListener, scope?: Disposables): void {
  if (scope) scope.listen(node, type, fn);
  else node.addEventListener(type, fn);
}

// Gives an element a translated text that follows language changes.
export function setText(node: HTMLElement, text: string | { key: string; values: Values }): void {
  const key = typeof text === 'string' ? text : text.key;
  node.dataset.i18n = key;
  if (typeof text === 'string') textValues.delete(node);
  else textValues.set(node, text.values);
  node.textContent = textFor(key, typeof text === 'string' ? undefined : text.values);
}

export const $ = <T extends HTMLElement = HTMLElement>(id: string): T | null => document.getElementById(id) as T | null;

// A part of a screen: its root element, a redraw for new props, and the end of its lifetime (which
// removes its listeners, timers and subscriptions; the caller removes the root).
export interface View<P> {
  readonly root: HTMLElement;
  update(props: P): void;
  dispose(): void;
}
