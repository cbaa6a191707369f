import { afterEach, describe, expect, it } from 'vitest';
import { MEDIA, ROLES, WORK_TYPES } from '../../src/core/doc';
import { dgRoles } from '../../src/lookup/discogs';
import * as en from '../../src/i18n/en';
import { I18N, LANGS, buildTable, detectLang, fill, rewriteWording, setCurrentLang, t, tn, tnv, type Lang } from '../../src/i18n/texts';

type NodeFs = {
  readFileSync(path: URL, encoding: 'utf8'): string;
  readdirSync(path: URL, options: { recursive: true }): string[];
};
const fs = (globalThis as unknown as { process: { getBuiltinModule(id: 'node:fs'): NodeFs } }).process.getBuiltinModule('node:fs');

const ALL_KEYS = Object.keys(I18N.en);
const placeholders = (s: string) => [...s.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

// The text keys the page's code and markup name: t/tn/tnv/textFor calls, el() options, data-i18n
// attributes, and the families built from the code's own lists.
function keysInUse(): string[] {
  const src = new URL('../../src/', import.meta.url);
  const used = new Set<string>();
  const counted = (k: string) => [k + '.one', k + '.other'];
  for (const name of fs.readdirSync(src, { recursive: true })) {
    if (!name.endsWith('.ts') || name.startsWith('i18n/')) continue;
    const text = fs.readFileSync(new URL(name, src), 'utf8');
    for (const m of text.matchAll(/\bt\(\s*'([^']+)'/g)) used.add(m[1]);
    for (const m of text.matchAll(/\b(?:tn|tnv)\(\s*'([^']+)'/g)) counted(m[1]).forEach((k) => used.add(k));
    for (const m of text.matchAll(/\bi18n(?:Ph|Aria)?:\s*'([^']+)'/g)) used.add(m[1]);
  }
  const html = fs.readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
  for (const m of html.matchAll(/data-i18n(?:-ph|-aria)?="([^"]+)"/g)) used.add(m[1]);
  for (const w of WORK_TYPES) used.add('workType.' + w);
  for (const r of ROLES) used.add('role.' + r);
  for (const m of MEDIA) used.add('medium.' + m);
  return [...used].sort();
}

afterEach(() => setCurrentLang('en'));

describe('text table', () => {
  it('holds the same keys, each with a text, in all three languages', () => {
    for (const { code } of LANGS) {
      expect(Object.keys(I18N[code]).sort(), code).toEqual([...ALL_KEYS].sort());
      expect(ALL_KEYS.filter((k) => typeof I18N[code][k] !== 'string' || I18N[code][k].trim() === ''), code).toEqual([]);
    }
  });

  it('has a text for every key the page uses', () => {
    const used = keysInUse();
    expect(used.length).toBeGreaterThan(20);
    // `t('role.' + code)` names a family of keys: at least one of them must exist.
    const known = (k: string) => (k.endsWith('.') ? Object.keys(I18N.en).some((key) => key.startsWith(k)) : k in I18N.en);
    expect(used.filter((k) => !known(k))).toEqual([]);
  });

  it.each([
    ['addRelease', 'Add release'],
    ['works', 'Works on this item'],
    ['cardFavBox', "Favorites it's in (not counted)"],
    ['cardDefault', 'Show on cards by default'],
    ['deleteRelease', 'Delete release'],
    ['otherMedia', 'Other media'],
    ['coverFoundExact', "Added this release's cover from Discogs."],
    ['coverFound', 'Added a cover from the Cover Art Archive; it may show another issue of this release.'],
    ['coverNone', 'No cover was found online.'],
    ['audioAdd', '+ Add audio files'],
    ['audioAddFolder', 'Add audio from a folder…'],
    ['audioFolderHint', 'Choose a folder on this computer, USB drive or SD card. Supported audio files in its subfolders are copied locally; the originals stay in place.'],
    ['qShowTracks', 'Show the tracks of {title}'],
    ['qHideTracks', 'Hide the tracks of {title}'],
    ['playlistRemove', 'Remove {title} from the queue'],
    ['roleChorusMaster', 'Chorus master'],
  ])('%s reads "%s" in English', (key, text) => {
    expect(I18N.en[key]).toBe(text);
  });

  it('gives the Discogs mapping a chorus master text, never a key name, in every language', () => {
    for (const { code } of LANGS) {
      setCurrentLang(code);
      const [role] = dgRoles('Chorus Master', (k) => t(k));
      expect(role, code).toBe(I18N[code].roleChorusMaster);
      expect(role).not.toBe('roleChorusMaster');
    }
  });

  it('gives Japanese and Chinese texts the placeholders of the English one', () => {
    const wrong: string[] = [];
    for (const k of ALL_KEYS)
      for (const code of ['ja', 'zh'] as Lang[])
        if (placeholders(I18N[code][k]).join() !== placeholders(I18N.en[k]).join()) wrong.push(code + ' ' + k);
    expect(wrong).toEqual([]);
  });

  it('rewrites the catalogue words, except for drive and medium keys and later merges', () => {
    expect(en.BASE['itemTally.other']).toBe('{n} CDs');
    expect(I18N.en['itemTally.other']).toBe('{n} items');
    expect(I18N.en.toastGone).toBe('That item no longer exists, so editing stopped.');
    expect(I18N.en['backupPrevious.one']).toBe('Before the last change ({date}) · 1 item');
    expect(I18N.en.driveComplete).toMatch(/keep the CD\.$/);
    expect(I18N.en['medium.cd']).toBe('CD');
    expect(I18N.en['addMedium.cd']).toBe('Add a CD');
    expect(I18N.en.audioLocationHint).toContain('CD extraction');
    expect(I18N.ja['itemTally.other']).toBe('{n} 点');
    expect(I18N.ja.toastGone).toContain('メディア');
    expect(I18N.ja.driveEmpty).toContain('CD');
    expect(I18N.zh['itemTally.other']).toBe('{n} 件媒介');
    expect(I18N.zh.cdUnsavedHint).toBe('这件媒介有未保存的更改。');
    expect(I18N.zh['addMedium.cd']).toBe('添加 CD');
    // No catalogue word survives the pass in a rewritten text.
    for (const code of ['en', 'ja', 'zh'] as Lang[]) {
      const left = Object.entries(I18N[code]).filter(
        ([k, v]) => /CD/.test(v) && !k.startsWith('drive') && !k.startsWith('medium.') && !k.startsWith('addMedium.') && k !== 'audioLocationHint',
      );
      expect(left, code).toEqual([]);
    }
  });

  it.each([
    ['en', 'Remove these {n} CDs? a CD, CD', 'Remove these {n} items? an item, item'],
    ['ja', '{n} 枚のCD', '{n} 点のメディア'],
    ['zh', '{n} 张 CD，CD', '{n} 件媒介，媒介'],
  ] as const)('the %s pass turns "%s" into "%s"', (lang, from, to) => {
    expect(rewriteWording(lang, { x: from, driveX: from, 'medium.x': from })).toEqual({ x: to, driveX: from, 'medium.x': from });
    expect(buildTable(lang, { BASE: { a: from }, MEDIA_PATCH: { b: from }, LATE_PATCH: { c: from } })).toEqual({ a: to, b: to, c: from });
  });
});

describe('lookup', () => {
  it('falls back to English, then to the key', () => {
    setCurrentLang('ja');
    expect(t('no.such.key')).toBe('no.such.key');
    I18N.en['only.en'] = 'English only';
    expect(t('only.en')).toBe('English only');
    delete I18N.en['only.en'];
    expect(t('toastSaveFail')).toBe('変更を保存できませんでした。もう一度お試しください。');
  });

  it('fills given placeholders and keeps the others visibly', () => {
    expect(t('toastSaved', {})).toBe('Saved changes to “{title}”');
    expect(t('albumProgress', { n: 0, total: undefined })).toBe('0 of {total} items catalogued');
    expect(fill('{a}{b}{a}', { a: null })).toBe('null{b}null');
  });

  it('chooses the counted form by n', () => {
    expect(tn('itemTally', 1)).toBe('1 item');
    expect(tn('itemTally', 0)).toBe('0 items');
    expect(tnv('backupDaily', { n: 1, date: '2026-01-02' })).toBe('2026-01-02 · 1 item');
    expect(tnv('importAsk', { n: 3, name: 'f.json' })).toBe('“f.json” has 3 items. Add them to your collection, or replace your collection with them?');
  });

  it.each([
    [null, 'zh-TW', 'zh'],
    [null, 'pt-BR', 'en'],
    [null, 'JA-jp', 'ja'],
    [null, undefined, 'en'],
    ['ja', 'zh-CN', 'ja'],
    ['fr', 'zh-CN', 'zh'],
  ])('stored %s with browser %s gives %s', (stored, browser, want) => {
    expect(detectLang(stored, browser)).toBe(want);
  });
});
