// A release as a card and as a list row. Both are drawn whole from the release and the shelf's
// context (view, ticks, the item in the editor, the playing entry, the default card fields); the
// grid tells a view again when its release is replaced or the context changed.
import type { CdRecord, Meta } from '../core/doc';
import {
  cdPerformers, discComposer, fmtSeconds, groupedPerformers, hubText, performerLine, totalSeconds, workTypeText,
} from '../catalogue';
import { workTitleRow } from '../catalogue/ui';
import { str } from '../catalogue/values';
import { coverSrc } from '../data/covers';
import { t, tn } from '../i18n/texts';
import { el, type View } from '../ui/dom';
import { CARD_FIELDS, FAV_TAGS_OFF, fieldLabelKey, fieldsFor } from './fields';
import { memberIds, membersOf, mediumSummary, type Release } from './rules';
import { shelfSelected } from './order';
import { BLANK_DISC } from '../ui/cover';


export interface CardContext {
  stamp: number; // changes whenever anything below changes
  view: string;
  meta: Meta;
  selecting: boolean;
  selected: ReadonlySet<string>;
  editing: string | null;
  playing: { cdId: string; paused: boolean } | null;
  presentCount: ((item: CdRecord) => number) | null;
  canPlaylist: boolean;
  arranging: boolean;
}

export interface ReleaseView extends View<Release> {
  stamp: number;
  refresh(): void;
  setPosition(pos: number, total: number): void;
}

// A set's card lists the people of all its members: the first few, then how many more.
const PEOPLE_MAX = 5;

const CODE_FIELDS = ['catalogNo', 'matrixRunout', 'manufacturer', 'madeIn', 'recordingVenue', 'spars', 'barcode', 'ifpiMastering', 'ifpiMould'];

function holdsPlaying(r: Release, ctx: CardContext): boolean {
  return !!ctx.playing && memberIds(r).includes(ctx.playing.cdId);
}

export function actionLabel(r: Release, ctx: CardContext): string {
  const title = str(r.title);
  if (ctx.selecting) return t('selToggle', { title });
  if (ctx.view === 'music') return t('musicPlay', { title });
  return t('openProfile', { title });
}

function present(r: Release, ctx: CardContext): number {
  if (!ctx.presentCount) return 0;
  let n = 0;
  for (const m of membersOf(r)) n += ctx.presentCount(m);
  return n;
}

function yearLine(r: Release, fields: readonly string[]): string {
  const parts: string[] = [];
  const rec = str(r.recordingYear).trim();
  const rel = str(r.releaseYear).trim() || str(r.year).trim();
  if (fields.includes('recordingYear') && rec) parts.push(t('recorded', { y: rec }));
  if (fields.includes('releaseYear') && rel) parts.push(t('released', { y: rel }));
  return parts.join(' · ');
}

function cardBody(r: Release, ctx: CardContext): HTMLElement[] {
  const out: HTMLElement[] = [el('h3', { class: 'card-title', text: str(r.title) })];
  out.push(el('span', { class: 'chip medium-chip', text: mediumSummary(membersOf(r)) }));
  const fields = fieldsFor(r, ctx.meta);
  const composer = str(r.composer).trim();
  if (fields.includes('composer') && composer) out.push(el('p', { class: 'card-composer', text: composer }));
  if (fields.includes('type') && str(r.type).trim())
    out.push(el('dl', { class: 'card-form' }, el('dt', { text: t('profileForm') }), el('dd', { text: workTypeText(r.type) })));
  let yearsDone = false;
  const codes: HTMLElement[] = [];
  let codesAt = 0;
  for (const { field } of CARD_FIELDS) {
    if (!fields.includes(field) || field === 'composer' || field === 'type') continue;
    if (field === 'performers') {
      const people = groupedPerformers(cdPerformers(r));
      const lines = people.slice(0, PEOPLE_MAX).map((g) => el('li', { text: performerLine(g) }));
      if (people.length > PEOPLE_MAX) lines.push(el('li', { class: 'more-works', text: t('moreWorks', { n: people.length - PEOPLE_MAX }) }));
      if (lines.length) out.push(el('ul', { class: 'card-people' }, ...lines));
    } else if (field === 'works') {
      const works = (Array.isArray(r.works) ? r.works : []).filter((w) => w && str(w.title).trim());
      if (works.length) {
        const rows = works.slice(0, 3).map((w, i) => workTitleRow(r, w, 'card', `card-work-${r.id}-${i}`));
        if (works.length > 3) rows.push(el('div', { class: 'more-works', text: t('moreWorks', { n: works.length - 3 }) }));
        out.push(el('div', { class: 'card-works' }, ...rows));
      }
    } else if (field === 'hub') {
      if (str(r.hub)) out.push(el('p', { class: 'card-line', text: hubText(r.hub) }));
    } else if (field === 'totalTime') {
      const total = totalSeconds(r);
      if (total) out.push(el('p', { class: 'card-line', text: t('totalTime', { x: fmtSeconds(total) }) }));
    } else if (field === 'label') {
      if (str(r.label).trim()) out.push(el('p', { class: 'card-line card-label', text: str(r.label) }));
    } else if (field === 'issuer') {
      if (str(r.issuer).trim()) out.push(el('p', { class: 'card-line', text: t('issuedBy', { x: str(r.issuer) }) }));
    } else if (field === 'recordingYear' || field === 'releaseYear') {
      if (yearsDone) continue;
      yearsDone = true;
      const line = yearLine(r, fields);
      if (line) out.push(el('p', { class: 'card-line', text: line }));
    } else if (field === 'notes') {
      if (str(r.notes).trim()) out.push(el('p', { class: 'card-notes', text: str(r.notes) }));
    } else if (CODE_FIELDS.includes(field)) {
      const v = str(r[field]).trim();
      if (v && !codes.length) codesAt = out.length;
      if (v) codes.push(el('li', {}, el('span', { class: 'code-label', text: t(fieldLabelKey(field)) + ' ' }), el('span', { class: 'mono', text: v })));
    }
  }
  if (codes.length) out.splice(codesAt, 0, el('ul', { class: 'card-codes' }, ...codes));
  if (!fields.includes(FAV_TAGS_OFF)) {
    const ids = memberIds(r);
    const favs = ctx.meta.albums.filter((a) => ids.some((id) => a.cdIds.includes(id)));
    if (favs.length) out.push(el('ul', { class: 'card-tags' }, ...favs.map((f) => el('li', { class: 'tag', text: f.name }))));
  }
  return out;
}

// The marks over a card's picture: the tick while selecting, the music view's chip and buttons.
// They hold no listeners of their own (the grid's listener serves them), so equal marks can stay.
function coverMarks(r: Release, ctx: CardContext): HTMLElement[] {
  const title = str(r.title);
  if (ctx.selecting) return [el('span', { class: 'tick', 'aria-hidden': 'true', text: shelfSelected(r, ctx.selected) ? '✓' : '' })];
  if (ctx.view !== 'music') return [];
  const playing = holdsPlaying(r, ctx);
  const chip = playing ? t(ctx.playing!.paused ? 'musicPaused' : 'shelfNowPlaying') : '♪ ' + tn('musicTracks', present(r, ctx));
  const marks = [
    el('span', { class: 'chip music-chip' + (playing ? ' now' : ''), text: chip }),
    el('span', { class: 'play-glyph', 'aria-hidden': 'true', text: '▶' }),
    el('button', { type: 'button', class: 'icon card-info', id: 'card-info-' + r.id, title: t('profileHead'), 'aria-label': t('openProfile', { title }), dataset: { act: 'info' }, text: 'i' }),
  ];
  if (ctx.canPlaylist)
    marks.push(el('button', { type: 'button', class: 'icon card-addpl', id: 'card-addpl-' + r.id, title: t('plMenuHead'), 'aria-label': t('plAddDisc', { title }), dataset: { act: 'addpl' }, text: '+' }));
  return marks;
}

function coverPicture(src: string, title: string, size: number): HTMLImageElement {
  return src
    ? el('img', { class: 'cover-img', src, alt: title, draggable: 'false', loading: 'lazy', decoding: 'async' })
    : el('img', { class: 'cover-blank', src: BLANK_DISC, alt: '', width: size, height: size, draggable: 'false' });
}

// A card is an entry of the list of releases, with its place in the whole list (of which only a
// part is in the page); while selecting it is a button that is pressed when ticked. A list row is a
// row of the table (of the grid while selecting, where it is selected when ticked).
function decorate(root: HTMLElement, r: Release, ctx: CardContext): void {
  // Only what changed is written: a redraw of an unchanged card leaves its element alone.
  const set = (name: string, value: string | null) => {
    if (root.getAttribute(name) === value) return;
    if (value === null) root.removeAttribute(name);
    else root.setAttribute(name, value);
  };
  set('data-id', r.id);
  set('aria-label', actionLabel(r, ctx));
  const row = root.tagName === 'TR';
  if (!row) set('role', ctx.selecting ? 'button' : 'listitem');
  set(row ? 'aria-selected' : 'aria-pressed', ctx.selecting ? String(shelfSelected(r, ctx.selected)) : null);
  const ids = memberIds(r);
  root.classList.toggle('editing', !!ctx.editing && ids.includes(ctx.editing));
  root.classList.toggle('playing', ctx.view === 'music' && holdsPlaying(r, ctx));
  root.classList.toggle('picked', ctx.selecting && shelfSelected(r, ctx.selected));
  if (root.draggable !== ctx.arranging) root.draggable = ctx.arranging;
}

export function createCard(first: Release, ctx: () => CardContext): ReleaseView {
  const root = el('article', { class: 'card', id: 'card-' + first.id, tabindex: 0, role: 'listitem' });
  let release = first;
  // What is drawn, so that a redraw touches only what changed: the picture stays while its address
  // does (it is not loaded again), the marks over it while they are equal, the text while it is.
  let picture: { src: string; img: HTMLImageElement } | null = null;
  let area: HTMLElement | null = null;
  let body: HTMLElement | null = null;
  const view: ReleaseView = {
    root,
    stamp: -1,
    update(next) {
      release = next;
      draw(true);
    },
    refresh: () => draw(false),
    setPosition(pos, total) {
      const listed = root.getAttribute('role') === 'listitem';
      const set = (name: string, value: string | null) => {
        if (root.getAttribute(name) === value) return;
        if (value === null) root.removeAttribute(name);
        else root.setAttribute(name, value);
      };
      set('aria-posinset', listed ? String(pos) : null);
      set('aria-setsize', listed ? String(total) : null);
    },
    dispose() {},
  };
  function draw(replaced: boolean): void {
    const c = ctx();
    view.stamp = c.stamp;
    decorate(root, release, c);
    const title = str(release.title);
    const src = coverSrc(release);
    if (picture?.src === src) {
      // A picture shown (not the blank stand-in of a file that could not be loaded) names its item.
      const img = picture.img;
      if (src && img.classList.contains('cover-img') && img.alt !== title) img.alt = title;
    } else picture = { src, img: coverPicture(src, title, 96) };
    const marks = coverMarks(release, c);
    const old = area ? [...area.children].filter((e) => e !== picture!.img) : null;
    if (!area || !old || old.length !== marks.length || marks.some((m, i) => !m.isEqualNode(old[i]))) {
      const next = el('div', { class: 'cover' }, ...marks, picture.img);
      if (area) area.replaceWith(next);
      area = next;
    } else if (picture.img.parentNode !== area) area.append(picture.img);
    // The text of a replaced release is drawn anew (its parts may hold listeners bound to the
    // former record); after a change of the context it stays when it reads the same.
    const text = el('div', { class: 'card-body' }, ...cardBody(release, c));
    if (!body) body = text;
    else if (replaced || !text.isEqualNode(body)) {
      body.replaceWith(text);
      body = text;
    }
    if (area.parentNode !== root || body.parentNode !== root) root.replaceChildren(area, body);
  }
  draw(true);
  return view;
}

function rowYear(r: Release): string {
  return str(r.releaseYear).trim() || str(r.year).trim() || str(r.recordingYear).trim();
}

export function createRow(first: Release, ctx: () => CardContext): ReleaseView {
  const root = el('tr', { class: 'lrow', id: 'row-' + first.id, tabindex: 0 });
  let release = first;
  // The cover picture stays while its address does (it is not loaded again).
  let picture: { src: string; img: HTMLImageElement } | null = null;
  const view: ReleaseView = {
    root,
    stamp: -1,
    update(next) {
      release = next;
      draw();
    },
    refresh: () => draw(),
    setPosition(pos) {
      if (root.getAttribute('aria-rowindex') !== String(pos + 1)) root.setAttribute('aria-rowindex', String(pos + 1));
    },
    dispose() {},
  };
  function draw(): void {
    const c = ctx();
    const r = release;
    view.stamp = c.stamp;
    decorate(root, r, c);
    let mark: HTMLElement;
    if (c.selecting) mark = el('span', { class: 'tick', 'aria-hidden': 'true', text: shelfSelected(r, c.selected) ? '✓' : '' });
    else if (c.view === 'music' && holdsPlaying(r, c)) mark = el('span', { class: 'play-mark', 'aria-hidden': 'true', text: c.playing!.paused ? '❚❚' : '▶' });
    else {
      const src = coverSrc(r);
      if (picture?.src !== src)
        picture = {
          src,
          img: src
            ? el('img', { class: 'lcover', src, alt: '', draggable: 'false', loading: 'lazy' })
            : el('img', { class: 'lcover blank', src: BLANK_DISC, alt: '', width: 34, height: 34, draggable: 'false' }),
        };
      mark = picture.img;
    }
    const people = groupedPerformers(cdPerformers(r)).slice(0, 2).map((g) => g.name).join(', ');
    root.replaceChildren(
      el('td', { class: 'lc-cover' }, mark),
      el('td', { class: 'lc-title' }, el('div', {}, el('strong', { text: str(r.title) }), el('span', { class: 'chip medium-chip', text: mediumSummary(membersOf(r)) }))),
      el('td', { text: discComposer(r) }),
      el('td', { text: people }),
      el('td', { text: str(r.label) }),
      el('td', { class: 'mono', text: rowYear(r) }),
      el('td', { class: 'mono', text: str(r.catalogNo) }),
    );
  }
  draw();
  return view;
}

// The sample card of an empty collection.
export function sampleCard(): HTMLElement {
  return el(
    'article',
    { class: 'card sample', id: 'sample-card', 'aria-hidden': 'true' },
    el('div', { class: 'cover' }, el('span', { class: 'chip sample-chip', i18n: 'example' }), el('img', { class: 'cover-blank', src: BLANK_DISC, alt: '', width: 96, height: 96 })),
    el(
      'div',
      { class: 'card-body' },
      el('h3', { class: 'card-title', i18n: 'cdTitle' }),
      el('p', { class: 'card-composer', i18n: 'composer' }),
      el('ul', { class: 'card-people' }, el('li', { text: t('role.Conductor') + ' ' + t('role.Conductor') }), el('li', { text: t('role.Pianist') + ' ' + t('role.Pianist') })),
      el('p', { class: 'card-line', i18n: 'label' }),
      el('p', { class: 'card-line', text: t('issuedBy', { x: t('issuer') }) }),
      el('p', { class: 'card-line', text: t('recYear') + ' · ' + t('relYear') }),
    ),
  );
}
