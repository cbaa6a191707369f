// The side bar: the whole collection with its media group, the favorites, and (with the audio
// library) the music and the playlists. Entries are buttons "chip-" + view; their clicks, keys and
// drags are handled once on the navigation element.
import type { CdRecord, Meta } from '../core/doc';
import { favoriteItems } from '../catalogue';
import { replacedInPlace } from '../core/change';
import { releaseSet } from '../core/doc';
import { lang, t } from '../i18n/texts';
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

// The numbers beside the entries: releases in all and per medium, items per favorite. They stay while
// an edit leaves every item's medium and set as they were.
interface Counts {
  all: number;
  media: Map<string, number>;
  favs: number[];
}
let counted: { cds: readonly CdRecord[]; albums: Meta['albums']; counts: Counts } | null = null;
const setKey = (c: CdRecord): string => {
  const s = releaseSet(c);
  return s ? String(s.id) : '';
};

function countsOf(cds: readonly CdRecord[], albums: Meta['albums']): Counts {
  if (counted && counted.albums === albums) {
    if (counted.cds === cds) return counted.counts;
    const pairs = replacedInPlace(counted.cds, cds);
    if (pairs && pairs.every(([a, b]) => categoryOf(a) === categoryOf(b) && setKey(a) === setKey(b))) {
      counted = { ...counted, cds };
      return counted.counts;
    }
  }
  const perMedium = new Map<string, CdRecord[]>(SHELF_MEDIA.map((c) => [c, []]));
  for (const c of cds) perMedium.get(categoryOf(c))!.push(c);
  const byId = albums.length ? new Map(cds.map((c) => [c.id, c])) : new Map<string, CdRecord>();
  const counts: Counts = {
    all: albumCountFor(cds),
    media: new Map(SHELF_MEDIA.map((c) => [c, albumCountFor(perMedium.get(c)!)])),
    favs: albums.map((a) => favoriteItems(a, byId).length),
  };
  counted = { cds, albums, counts };
  return counts;
}

// What the side bar was last drawn from: the same again leaves its elements (and focus) alone.
const drawnFrom = new WeakMap<HTMLElement, string>();

export function drawSide(nav: HTMLElement, m: ShelfModel, info: SideInfo, canEditPlaylists: boolean): void {
  const { cds, meta } = info;
  const view = m.view;
  const counts = countsOf(cds, meta.albums);
  const key = JSON.stringify([
    lang(), view, m.mediaOpen, m.favOpen, m.plOpen, canEditPlaylists, info.audio, info.musicCount, counts.all, [...counts.media.values()], counts.favs,
    meta.albums.map((a) => [a.id, a.name]), meta.playlists.map((p) => [p.id, p.name, p.items.length]),
  ]);
  if (nav.firstChild && drawnFrom.get(nav) === key) return;
  drawnFrom.set(nav, key);
  const parts: HTMLElement[] = [el('h3', { class: 'side-head', text: t('collection') })];

  const all = entry('all', view, t('allCds'), counts.all);
  all.prepend(el('span', { class: 'arrow', 'aria-hidden': 'true', dataset: { fold: 'media' }, text: m.mediaOpen ? '▾' : '▸' }));
  all.setAttribute('aria-expanded', String(m.mediaOpen));
  all.setAttribute('aria-controls', 'media-group');
  if (!m.mediaOpen && view.startsWith('media:')) all.classList.add('holds-current');
  parts.push(all);
  parts.push(
    el(
      'div',
      { class: 'side-group', id: 'media-group', props: { hidden: !m.mediaOpen } },
      ...SHELF_MEDIA.map((c) => entry(mediaView(c), view, categoryName(c), counts.media.get(c)!)),
    ),
  );

  const favCurrent = meta.albums.some((a) => a.id === view);
  parts.push(foldHead('fav-head', 'fav-group', m.favOpen, !m.favOpen && favCurrent, t('albumsBar'), meta.albums.length, 'fav'));
  const favs: HTMLElement[] = [];
  for (const [i, a] of meta.albums.entries()) {
    const row = el('div', { class: 'chip-row' }, entry(a.id, view, a.name, counts.favs[i], { kind: 'fav', key: a.id }));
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
