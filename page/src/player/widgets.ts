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
  }, icon(open ? 'chevDown' : 'chevRight'));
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

// Transport icons, drawn as paths (fonts differ in which symbols they have).
const ICONS: Record<string, Array<[string, 'fill' | 'stroke']>> = {
  play: [['M7 4.5v15l12.5-7.5z', 'fill']],
  pause: [['M6 5h4v14H6zM14 5h4v14h-4z', 'fill']],
  prev: [['M5 5h2.5v14H5zM20 5v14L9 12z', 'fill']],
  next: [['M16.5 5H19v14h-2.5zM4 5v14l11-7z', 'fill']],
  shuffle: [['M3 7h4l10 10h4M3 17h4L17 7h4M18 4l3 3-3 3M18 14l3 3-3 3', 'stroke']],
  repeat: [['M4 12V9.5A3.5 3.5 0 0 1 7.5 6H19M16 3l3 3-3 3M20 12v2.5a3.5 3.5 0 0 1-3.5 3.5H5M8 21l-3-3 3-3', 'stroke']],
  speaker: [['M3.5 9h4l5-4v14l-5-4h-4z', 'fill'], ['M16 9a4 4 0 0 1 0 6M18.5 6.5a7.5 7.5 0 0 1 0 11', 'stroke']],
  muted: [['M3.5 9h4l5-4v14l-5-4h-4z', 'fill'], ['M16 9.5l5 5M21 9.5l-5 5', 'stroke']],
  list: [['M4 6h16M4 12h16M4 18h10', 'stroke']],
  chevRight: [['M9.5 6l6 6-6 6', 'stroke']],
  chevDown: [['M6 9.5l6 6 6-6', 'stroke']],
};
const SVG = 'http://www.w3.org/2000/svg';

export function icon(name: keyof typeof ICONS | string): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', 'pl-icon');
  svg.dataset.icon = name;
  for (const [d, mode] of ICONS[name] ?? []) {
    const p = document.createElementNS(SVG, 'path');
    p.setAttribute('d', d);
    if (mode === 'fill') p.setAttribute('fill', 'currentColor');
    else {
      p.setAttribute('fill', 'none');
      p.setAttribute('stroke', 'currentColor');
      p.setAttribute('stroke-width', '1.8');
      p.setAttribute('stroke-linecap', 'round');
      p.setAttribute('stroke-linejoin', 'round');
    }
    svg.append(p);
  }
  return svg;
}

/** A short id made of the entry's pair, the same for every copy of the entry (saved lists are copied on change). */
export function pairId(e: { cdId: string; file: string }): string {
  let h = 0x811c9dc5;
  const s = e.cdId + '\n' + e.file;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36);
}
