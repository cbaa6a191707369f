// Page texts in English, Japanese and Simplified Chinese: the table, lookup with fallbacks,
// the page language and the translation of the fixed elements.
import * as en from './en';
import * as ja from './ja';
import * as zh from './zh';
import { Emitter } from '../core/events';

export type Lang = 'en' | 'ja' | 'zh';
type Table = Record<string, string>;

export const LANGS: ReadonlyArray<{ code: Lang; tag: string; name: string }> = [
  { code: 'en', tag: 'en', name: 'English' },
  { code: 'ja', tag: 'ja', name: '日本語' },
  { code: 'zh', tag: 'zh-CN', name: '简体中文' },
];

export const LANG_KEY = 'zem.lang';

// The one wording pass: items, not CDs. Keys of the drive panel and medium names keep "CD".
export function rewriteWording(lang: Lang, table: Table): Table {
  const out: Table = {};
  for (const [key, text] of Object.entries(table)) {
    if (key.startsWith('drive') || key.startsWith('medium.')) {
      out[key] = text;
      continue;
    }
    let s = text;
    if (lang === 'en') s = s.replace(/CDs/g, 'items').replace(/\ba CD/g, 'an item').replace(/CD/g, 'item');
    else if (lang === 'ja') s = s.replace(/CD/g, 'メディア').replace(/枚/g, '点');
    else s = s.replace(/张\s*CD/g, '件媒介').replace(/CD/g, '媒介');
    out[key] = s;
  }
  return out;
}

// Base table, then the patches that name media, then the wording pass, then later patches.
export function buildTable(lang: Lang, parts: { BASE: Table; MEDIA_PATCH: Table; LATE_PATCH: Table }): Table {
  const early = { ...parts.BASE, ...parts.MEDIA_PATCH };
  return { ...rewriteWording(lang, early), ...parts.LATE_PATCH };
}

export const I18N: Record<Lang, Table> = {
  en: buildTable('en', en),
  ja: buildTable('ja', ja),
  zh: buildTable('zh', zh),
};

let current: Lang = 'en';

export function lang(): Lang {
  return current;
}

export function langTag(code: Lang = current): string {
  return LANGS.find((l) => l.code === code)?.tag ?? 'en';
}

export function isLang(code: unknown): code is Lang {
  return code === 'en' || code === 'ja' || code === 'zh';
}

type Values = Record<string, unknown>;

export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const v = values[name];
    return v === undefined ? whole : String(v);
  });
}

export function t(key: string, values?: Values): string {
  const text = I18N[current][key] ?? I18N.en[key] ?? key;
  return fill(text, values);
}

export function tn(key: string, n: number): string {
  return t(key + (n === 1 ? '.one' : '.other'), { n });
}

export function tnv(key: string, values: Values): string {
  return t(key + (values.n === 1 ? '.one' : '.other'), values);
}

export function detectLang(stored: string | null, browser: string | undefined = typeof navigator !== 'undefined' ? navigator.language : undefined): Lang {
  if (isLang(stored)) return stored;
  const b = String(browser ?? '').toLowerCase();
  if (b.startsWith('ja')) return 'ja';
  if (b.startsWith('zh')) return 'zh';
  return 'en';
}

// Areas that draw language-dependent parts listen here (editor rows, drive panel, ...).
export const i18nEvents = {
  beforeFixed: new Emitter<void>(), // rebuilt before the fixed elements (medium editor, suggestions)
  afterFixed: new Emitter<void>(), // drop-down lists, the add button
  everything: new Emitter<void>(), // the rest of applyAll, then the redraw
  // A language was chosen: stored on this computer ("zem.lang"), and with `persist` saved in
  // meta.settings.lang.
  chosen: new Emitter<{ code: Lang; persist: boolean }>(),
};

// Values of texts with placeholders made by `el()`, filled again on every translation.
export const textValues = new WeakMap<Element, Values>();

// A text key with values ("{n} items"): counted when the values hold `n` and the key has counted
// forms.
export function textFor(key: string, values?: Values): string {
  if (!values) return t(key);
  return 'n' in values && I18N.en[key + '.other'] !== undefined ? tnv(key, values) : t(key, values);
}

export function setCurrentLang(code: Lang): void {
  current = code;
}

export function applyI18n(root: ParentNode = document): void {
  i18nEvents.beforeFixed.emit();
  if (typeof document !== 'undefined') document.documentElement.lang = langTag();
  root.querySelectorAll<HTMLElement>('[data-i18n]').forEach((el) => (el.textContent = textFor(el.dataset.i18n!, textValues.get(el))));
  root.querySelectorAll<HTMLElement>('[data-i18n-ph]').forEach((el) => el.setAttribute('placeholder', t(el.dataset.i18nPh!)));
  root.querySelectorAll<HTMLElement>('[data-i18n-aria]').forEach((el) => el.setAttribute('aria-label', t(el.dataset.i18nAria!)));
  i18nEvents.afterFixed.emit();
}

export function applyAll(): void {
  applyI18n();
  i18nEvents.everything.emit();
}

export function setLang(code: string, persist = false): void {
  if (!isLang(code)) return;
  current = code;
  applyAll();
  i18nEvents.chosen.emit({ code, persist });
}

// The collection's language follows the person: applied without saving it again.
export function applyMetaLang(settings: Record<string, unknown> | undefined): void {
  const code = settings?.lang;
  if (isLang(code) && code !== current) setLang(code, false);
}
