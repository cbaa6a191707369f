// Page texts in English, Japanese and Simplified Chinese.
export type Lang = 'en' | 'ja' | 'zh';

const TEXTS: Record<string, Record<Lang, string>> = {
  'app.tagline': {
    en: 'A home for your physical music collection.',
    ja: 'あなたのフィジカル音楽コレクションの居場所。',
    zh: '你的实体音乐收藏之家。',
  },
  'shelf.heading': { en: 'Your collection', ja: 'あなたのコレクション', zh: '你的收藏' },
  'shelf.count.one': { en: '{n} item', ja: '{n} 点', zh: '{n} 件' },
  'shelf.count.other': { en: '{n} items', ja: '{n} 点', zh: '{n} 件' },
  'shelf.empty': {
    en: 'Nothing here yet.',
    ja: 'まだ何もありません。',
    zh: '这里还什么都没有。',
  },
  'load.failed': {
    en: 'The collection could not be loaded.',
    ja: 'コレクションを読み込めませんでした。',
    zh: '无法载入收藏。',
  },
  'load.unreadable': {
    en: 'The collection file cannot be read.',
    ja: 'コレクションファイルを読み取れません。',
    zh: '无法读取收藏文件。',
  },
};

let current: Lang = 'en';

export function setLang(lang: Lang): void {
  current = lang;
}
export function lang(): Lang {
  return current;
}

export function t(key: string, vars?: Record<string, string | number>): string {
  const entry = TEXTS[key];
  let text = entry ? entry[current] ?? entry.en : key;
  if (vars) for (const [k, v] of Object.entries(vars)) text = text.split('{' + k + '}').join(String(v));
  return text;
}

export function tn(key: string, n: number): string {
  return t(key + (n === 1 ? '.one' : '.other'), { n });
}

// Applies texts to the fixed markup: data-i18n, data-i18n-ph, data-i18n-aria.
export function applyTexts(root: ParentNode = document): void {
  root.querySelectorAll<HTMLElement>('[data-i18n]').forEach((el) => (el.textContent = t(el.dataset.i18n!)));
  root.querySelectorAll<HTMLElement>('[data-i18n-ph]').forEach((el) => el.setAttribute('placeholder', t(el.dataset.i18nPh!)));
  root.querySelectorAll<HTMLElement>('[data-i18n-aria]').forEach((el) => el.setAttribute('aria-label', t(el.dataset.i18nAria!)));
}
