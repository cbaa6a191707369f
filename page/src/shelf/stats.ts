// The statistics window: four tiles and five groups of bars, counted when it opens.
import { state } from '../data/state';
import { t, tn } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { openWin } from '../ui/windows';
import { shelfApi } from './hooks';
import { categoryName } from './rules';
import { collectionStats, playingTime, type Bar } from './stats-rules';

function tile(value: string, label: string, wide = false): HTMLElement {
  return el('div', { class: 'tile' + (wide ? ' wide' : '') }, el('span', { class: 'tile-n', text: value }), el('span', { class: 'tile-label', text: label }));
}

function link(text: string, run: () => void): HTMLElement {
  return el('button', { type: 'button', class: 'link name-link', title: t('fShowAll', { name: text }), text, onclick: run });
}

function bars(title: string, list: readonly Bar[], label: (b: Bar) => string, linkOf?: (b: Bar) => (() => void) | null): HTMLElement {
  const max = Math.max(1, ...list.map((b) => b.count));
  const rows = list.map((b) => {
    const name = label(b);
    const go = linkOf?.(b);
    return el(
      'div',
      { class: 'bar-row', title: name + ': ' + tn('count', b.count) },
      el('span', { class: 'bar-label' }, go ? link(name, go) : name),
      el('span', { class: 'bar-track' }, b.count > 0 ? el('span', { class: 'bar', dataset: { w: String(b.count / max) } }) : null),
      el('span', { class: 'bar-n', text: String(b.count) }),
    );
  });
  return el('section', { class: 'bar-group' }, el('h3', { text: title }), ...(rows.length ? rows : [el('p', { class: 'hint', text: t('statsNone') })]));
}

export function renderStats(): void {
  const body = $('stats-body');
  if (!body) return;
  const s = collectionStats(state.cds);
  const show = shelfApi.showFiltered.current;
  body.replaceChildren(
    el(
      'div',
      { class: 'tiles' },
      tile(String(s.albums), t(s.albums === 1 ? 'statsAlbumLabel.one' : 'statsAlbumLabel.other')),
      tile(String(s.items), t(s.items === 1 ? 'physicalTally.one' : 'physicalTally.other')),
      tile(String(s.works), t(s.works === 1 ? 'workTally.one' : 'workTally.other')),
      tile(playingTime(s.seconds), t('statsTime'), true),
    ),
    bars(t('statsComposers'), s.composers, (b) => b.key, (b) => () => show('composer', b.key)),
    bars(t('statsMedia'), s.media, (b) => categoryName(b.key), (b) => () => show('medium', b.key)),
    bars(t('statsLabels'), s.labels, (b) => b.key),
    bars(t('statsDecades'), s.decades, (b) => t('fDecadeName', { d: b.key })),
    bars(t('statsAdded'), s.added, (b) => b.key),
  );
  // Bar lengths through the style object (the page's policy allows no inline style attributes).
  for (const bar of body.querySelectorAll<HTMLElement>('.bar')) bar.style.width = Number(bar.dataset.w) * 100 + '%';
}

export function openStats(): void {
  renderStats();
  openWin('stats');
}
