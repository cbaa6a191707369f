import { afterEach, describe, expect, it } from 'vitest';
import { WORK_TYPES } from '../../src/core/doc';
import * as en from '../../src/i18n/en';
import { I18N, LANGS, buildTable, detectLang, fill, rewriteWording, setCurrentLang, t, tn, tnv, type Lang } from '../../src/i18n/texts';
import { KEYS } from './i18n-keys';

const ALL_KEYS = [...KEYS, ...WORK_TYPES.map((w) => 'workType.' + w)];
const placeholders = (s: string) => [...s.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

afterEach(() => setCurrentLang('en'));

describe('text table', () => {
  it('holds every key in use in all three languages, and nothing else', () => {
    expect(new Set(ALL_KEYS).size).toBe(635);
    for (const { code } of LANGS) {
      const missing = ALL_KEYS.filter((k) => typeof I18N[code][k] !== 'string' || I18N[code][k] === '');
      expect(missing, code).toEqual([]);
      expect(Object.keys(I18N[code]).sort(), code).toEqual([...ALL_KEYS].sort());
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
