// Text comparison of the page language: base letters only, runs of digits read as numbers.
import { lang, langTag } from '../i18n/texts';

const collators = new Map<string, Intl.Collator>();

export function cmpText(a: unknown, b: unknown): number {
  const tag = langTag(lang());
  let c = collators.get(tag);
  if (!c) {
    c = new Intl.Collator(tag, { sensitivity: 'base', numeric: true });
    collators.set(tag, c);
  }
  return c.compare(String(a ?? ''), String(b ?? ''));
}
