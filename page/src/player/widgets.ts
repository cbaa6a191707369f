// Small parts shared by the queue panel and the playlist view: the cover thumb with its play mark,
// the fold button, the medium badge, stable element ids for entries.
import { MEDIA, type CdRecord } from '../core/doc';
import { coverSrc } from '../data/covers';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';

const ids = new WeakMap<object, number>();
let nextId = 1;
/** A number that stays with the entry object for the page's lifetime (element ids of its rows). */
export function entryId(e: object): number {
  let n = ids.get(e);
  if (n === undefined) ids.set(e, (n = nextId++));
  return n;
}

export type Mark = 'playing' | 'paused' | '';

/** The item's cover (or a disc symbol) with the play-state mark. */
export function thumb(item: CdRecord | null, mark: Mark, small = false): HTMLElement {
  const src = coverSrc(item);
  return el('span', { class: 'pl-thumb' + (small ? ' small' : '') + (mark ? ' marked' : ''), 'aria-hidden': 'true' },
    src ? el('img', { src, alt: '', draggable: 'false', loading: 'lazy' }) : el('span', { class: 'pl-disc-icon' }),
    mark ? el('span', { class: 'pl-mark' }, mark === 'playing' ? '▶' : '❚❚') : null);
}

/** The fold button of a disc row. */
export function foldButton(id: string, open: boolean, title: string, onClick: () => void): HTMLButtonElement {
  const b = el('button', {
    type: 'button', id, class: 'pl-fold icon', 'aria-expanded': String(open),
    'aria-label': t(open ? 'qHideTracks' : 'qShowTracks', { title }), title: t(open ? 'qHideTracks' : 'qShowTracks', { title }),
  }, el('span', { 'aria-hidden': 'true' }, open ? '▾' : '▸'));
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClick();
  });
  return b;
}

/** The item's medium as shown (its own name for "other", USB and SD card, a strange code as it stands). */
export function mediumText(item: CdRecord): string {
  const code = typeof item.medium === 'string' && item.medium ? item.medium : 'cd';
  if (code === 'other' && typeof item.mediumName === 'string' && item.mediumName.trim()) return item.mediumName.trim();
  if (code === 'usb' || code === 'sd') return t('medium.' + code);
  if (!(MEDIA as readonly string[]).includes(code)) return code;
  return t('medium.' + code);
}

export function mediumBadge(item: CdRecord | null): HTMLElement | null {
  if (!item) return null;
  const m = mediumText(item);
  return el('span', { class: 'pl-badge', title: t('plAudioFrom', { medium: m }) }, m);
}
