// The side bar: the whole collection with its media group, the favorites, and (with the audio
// library) the music and the playlists. Entries are buttons "chip-" + view; their clicks, keys and
// drags are handled once on the navigation element.
import type { CdRecord, Meta } from '../core/doc';
import { favoriteItems } from '../catalogue';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { SHELF_MEDIA, albumCountFor, categoryName, categoryOf, mediaView } from './rules';
import type { ShelfModel } from './model';

export interface SideInfo {
  cds: readonly CdRecord[];
  meta: Meta;
  audio: boolean; // the audio library is available
  musicCount: number; // items with audio here
}

const count = (n: number) => el('span', { class: 'n', text: String(n) });

function entry(view: string, current: string, name: string, n: number | null, extra: Record<string, string> = {}): HTMLElement {
  return el(
    'button',
    { type: 'button', class: 'chip-entry', id: 'chip-' + view, 'aria-pressed': String(view === current), dataset: { view, ...extra } },
    el('span', { class: 'name', text: name }),
    n === null ? null : count(n),
  );
}

function foldHead(id: string, group: string, open: boolean, marked: boolean, label: string, n: number, fold: string): HTMLElement {
  return el(
    'button',
    {
      type: 'button',
      class: 'fold-head' + (marked ? ' holds-current' : ''),
      id,
      'aria-expanded': String(open),
      'aria-controls': group,
      dataset: { fold },
    },
    el('span', { class: 'arrow', 'aria-hidden': 'true', text: open ? '▾' : '▸' }),
    el('span', { class: 'name', text: label }),
    count(n),
  );
}

export function drawSide(nav: HTMLElement, m: ShelfModel, info: SideInfo, canEditPlaylists: boolean): void {
  const { cds, meta } = info;
  const view = m.view;
  const byId = new Map(cds.map((c) => [c.id, c]));
  const parts: HTMLElement[] = [el('h3', { class: 'side-head', text: t('collection') })];

  const perMedium = new Map<string, CdRecord[]>(SHELF_MEDIA.map((c) => [c, []]));
  for (const c of cds) perMedium.get(categoryOf(c))!.push(c);
  const all = entry('all', view, t('allCds'), albumCountFor(cds));
  all.prepend(el('span', { class: 'arrow', 'aria-hidden': 'true', dataset: { fold: 'media' }, text: m.mediaOpen ? '▾' : '▸' }));
  all.setAttribute('aria-expanded', String(m.mediaOpen));
  all.setAttribute('aria-controls', 'media-group');
  if (!m.mediaOpen && view.startsWith('media:')) all.classList.add('holds-current');
  parts.push(all);
  parts.push(
    el(
      'div',
      { class: 'side-group', id: 'media-group', props: { hidden: !m.mediaOpen } },
      ...SHELF_MEDIA.map((c) => entry(mediaView(c), view, categoryName(c), albumCountFor(perMedium.get(c)!))),
    ),
  );

  const favCurrent = meta.albums.some((a) => a.id === view);
  parts.push(foldHead('fav-head', 'fav-group', m.favOpen, !m.favOpen && favCurrent, t('albumsBar'), meta.albums.length, 'fav'));
  const favs: HTMLElement[] = [];
  for (const a of meta.albums) {
    const row = el('div', { class: 'chip-row' }, entry(a.id, view, a.name, favoriteItems(a, byId).length, { kind: 'fav', key: a.id }));
    row.firstElementChild!.setAttribute('draggable', 'true');
    if (a.id === view)
      row.append(
        el('button', { type: 'button', class: 'icon pencil', title: t('editAlbum'), 'aria-label': t('editAlbum') + ': ' + a.name, dataset: { edit: 'fav', key: a.id }, text: '✎' }),
      );
    favs.push(row);
  }
  favs.push(el('button', { type: 'button', class: 'link new-entry', id: 'new-fav', dataset: { create: 'fav' }, text: t('newAlbum') }));
  parts.push(el('div', { class: 'side-group', id: 'fav-group', props: { hidden: !m.favOpen } }, ...favs));

  if (info.audio) {
    parts.push(el('h3', { class: 'side-head', text: t('musicNav') }));
    const music = entry('music', view, '♪ ' + t('musicHead'), info.musicCount);
    parts.push(music);
    const plCurrent = meta.playlists.some((p) => 'pl:' + p.id === view);
    parts.push(foldHead('pl-head', 'pl-group', m.plOpen, !m.plOpen && plCurrent, t('plNav'), meta.playlists.length, 'pl'));
    const pls: HTMLElement[] = [];
    for (const p of meta.playlists) {
      const row = el('div', { class: 'chip-row' }, entry('pl:' + p.id, view, p.name, p.items.length, { kind: 'pl', key: p.id }));
      row.firstElementChild!.setAttribute('draggable', 'true');
      if ('pl:' + p.id === view && canEditPlaylists)
        row.append(
          el('button', { type: 'button', class: 'icon pencil', title: t('plEdit'), 'aria-label': t('plEdit') + ': ' + p.name, dataset: { edit: 'pl', key: p.id }, text: '✎' }),
        );
      pls.push(row);
    }
    if (canEditPlaylists) pls.push(el('button', { type: 'button', class: 'link new-entry', id: 'new-pl', dataset: { create: 'pl' }, text: t('plNew') }));
    parts.push(el('div', { class: 'side-group', id: 'pl-group', props: { hidden: !m.plOpen } }, ...pls));
  }
  nav.replaceChildren(...parts);
}
