// The release profile: one item, or a whole set with its members, with its programme, audio,
// details and actions (edit, delete with Undo, favorites; for a set also linking, playing, queueing).
import { clone, releaseSet, type CdRecord, type Meta, type Side, type Work } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { windowOpeners } from '../data/events';
import { commitMeta } from '../data/meta';
import { state } from '../data/state';
import { coverSrc } from '../data/covers';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { addRenderer, schedule } from '../ui/render';
import { toast } from '../ui/toast';
import { closeWin, isOpen, onWinClose, openWin, panelOf } from '../ui/windows';
import { reducedMotion } from '../ui/motion';
import {
  favPicker, itemPickerActions, linkSection, nameLink, newLinkState, newPickerState, openAlbumDlg, setPickerActions,
  workTitleRow, type LinkState, type PickerState,
} from '../catalogue/ui';
import { fmtSeconds, totalSeconds } from '../catalogue/durations';
import { groupedPerformers, hubText, roleText, workTypeText } from '../catalogue/vocab';
import { commonDiscValues, discNumber, holdsAll, setCoverSource, setMembers, setSource, setTotal, sideText, vinylLayout } from '../catalogue';
import { listOf, str } from '../catalogue/values';
import { AudioLib } from '../audio/lib';
import { audioSection } from '../audio/section';
import { audioSorted, audioTitle } from '../audio/tracks';
import { playerHooks } from '../audio/hooks';
import { mediumSummary, mediumText, shelfHooks } from '../editor/shelf-hooks';
import { itemLabels } from '../editor/rules';
import { BLANK_DISC } from '../ui/cover';

let detailId = '';
let detailDiscOnly = false;
let detailConfirm = false;
let working = false;
let link: LinkState = newLinkState();
let pick: PickerState = newPickerState();
const setFolds = new Map<string, boolean>();


// The detail fields in the order of the form, with their labels (the medium-specific ones after).
const DETAIL_ROWS: Array<[string, string]> = [
  ['label', 'label'], ['issuer', 'issuer'], ['recordingYear', 'recYear'], ['releaseYear', 'relYear'], ['catalogNo', 'catalogNo'],
  ['manufacturer', 'manufacturer'], ['madeIn', 'madeIn'], ['recordingVenue', 'venue'], ['spars', 'spars'], ['barcode', 'barcode'],
  ['ifpiMastering', 'ifpiMastering'], ['ifpiMould', 'ifpiMould'], ['hub', 'hub'],
];
const MEDIUM_ROWS: Array<[string, string, readonly string[] | null]> = [
  ['matrixRunout', 'vinylMatrix', null],
  ['recordSize', 'recordSize', ['vinyl']], ['recordSpeed', 'recordSpeed', ['vinyl']], ['recordColour', 'recordColour', ['vinyl']],
  ['tapeType', 'tapeType', ['cassette']], ['noiseReduction', 'noiseReduction', ['cassette']], ['sacdHybrid', 'sacdHybrid', ['sacd']],
  ['audioPrograms', 'audioPrograms', ['sacd', 'dvd', 'bluray']],
];

function fieldValue(item: CdRecord, field: string): string {
  if (field === 'releaseYear') return str(item.releaseYear).trim() || str(item.year).trim();
  if (field === 'hub') return hubText(item.hub).trim();
  return str(item[field]).trim();
}

/** The detail entries of an item in the order of the form. */
function detailEntries(item: CdRecord): HTMLElement[] {
  const m = str(item.medium) || 'cd';
  const out: HTMLElement[] = [];
  const add = (label: string, value: string) => out.push(el('dt', {}, label), el('dd', {}, value));
  for (const [f, key] of DETAIL_ROWS) {
    const v = fieldValue(item, f);
    if (v) add(t(key), v);
  }
  for (const [f, key, media] of MEDIUM_ROWS) {
    if (media && !media.includes(m)) continue;
    const v = fieldValue(item, f);
    if (v) add(t(f === 'matrixRunout' && m === 'vinyl' ? 'matrixRunout' : key), v);
  }
  const notes = str(item.notes).trim();
  if (notes) out.push(el('dt', {}, t('notes')), el('dd', { class: 'notes' }, notes));
  return out;
}

function mediumHeading(item: CdRecord): string {
  const m = str(item.medium) || 'cd';
  if (m === 'other' && !str(item.mediumName).trim()) return t('discDetails');
  return t('mediumDetails', { medium: mediumText(item) });
}

function performerEntries(list: unknown): HTMLElement[] {
  return groupedPerformers(listOf(list)).flatMap((g) => [
    el('dt', {}, g.roles.map(roleText).join(' / ')),
    el('dd', {}, nameLink.current(g.name, 'performer')),
  ]);
}

// ---- the programme ----------------------------------------------------------------------------------

/** The programme of one item: works with their numbered tracks, sides on vinyl, the total time. */
export function setDiscProgram(item: CdRecord, style: 'item' | 'set', prefix: string): HTMLElement {
  const vinyl = str(item.medium) === 'vinyl';
  const box = el('div', { class: 'program' });
  let works = listOf<Work>(item.works);
  let sides: Side[] = [];
  if (vinyl) {
    const layout = vinylLayout(works, item.sides);
    works = layout.works;
    sides = layout.sides;
  }
  const groups: Array<{ side: Side | null; works: Work[] }> = vinyl
    ? sides.map((s) => ({ side: s, works: works.filter((w) => str(w.side) === s.id) })).filter((g) => g.works.length)
    : [{ side: null, works }];
  let n = 0;
  let k = 0;
  for (const g of groups) {
    if (g.side) {
      box.append(el('h5', { class: 'side-head' }, sideText(g.side)));
      n = 0;
    }
    for (const w of g.works) {
      const tracks = listOf<{ title?: string; duration?: string; position?: string }>(w.tracks);
      const id = `${prefix}-work-${k++}`;
      if (!(style === 'item' && !str(w.title).trim() && tracks.length)) box.append(workTitleRow(item, w, 'profile', id + '-info'));
      if (!tracks.length) {
        n++;
        continue;
      }
      const ol = el('ol', { class: 'track-program' });
      for (const tr of tracks) {
        n++;
        const no = vinyl ? String(n) : str(tr.position).trim() || String(n);
        ol.append(el('li', {}, el('span', { class: 'tno' }, no), el('span', { class: 'ttitle' }, str(tr.title).trim() || '—'), el('span', { class: 'tlen' }, str(tr.duration))));
      }
      box.append(ol);
    }
  }
  const total = totalSeconds(item);
  if (total) box.append(el('p', { class: 'total-time' }, t('totalTime', { x: fmtSeconds(total) })));
  return box;
}

// ---- the item information panel of a set member ---------------------------------------------------------

let infoOpen: { button: HTMLElement; panel: HTMLElement; pinned: boolean; scope: DisposablesLite } | null = null;
let infoTimer: ReturnType<typeof setTimeout> | null = null;

function closeInfo(focusButton = false): void {
  if (infoTimer) clearTimeout(infoTimer);
  infoTimer = null;
  const o = infoOpen;
  if (!o) return;
  infoOpen = null;
  o.scope.dispose();
  o.panel.remove();
  o.button.setAttribute('aria-expanded', 'false');
  if (focusButton && o.button.isConnected) o.button.focus();
}

function infoPanel(item: CdRecord, label: string): HTMLElement {
  const rows: HTMLElement[] = [el('dt', {}, t('medium')), el('dd', {}, label)];
  const add = (k: string, v: string | HTMLElement) => rows.push(el('dt', {}, k), el('dd', {}, v));
  if (str(item.composer).trim()) add(t('composer'), str(item.composer).trim());
  if (str(item.type).trim()) add(t('cdType'), workTypeText(item.type));
  for (const g of groupedPerformers(listOf(item.performers))) add(g.roles.map(roleText).join(' / '), g.name);
  const close = el('button', { type: 'button', class: 'icon', id: 'disc-info-close', 'aria-label': t('close') }, '×');
  const audio = audioSorted(item.audio);
  const panel = el('div', { class: 'disc-info-popup', id: 'disc-info-popup', role: 'dialog', 'aria-label': str(item.title) },
    el('div', { class: 'panel-head' }, el('h4', {}, str(item.title)), close),
    el('dl', {}, ...rows, ...detailEntries(item)),
    audio.length
      ? el('section', {}, el('h5', {}, t('audioHead')),
        el('ul', {}, ...audio.map((a) => el('li', {}, AudioLib.present.get(a.file) === false ? t('audioMissing', { name: str(a.name) }) : audioTitle(item, a)))))
      : null,
  );
  close.addEventListener('click', () => closeInfo(true));
  return panel;
}

function placeInfo(anchor: HTMLElement, panel: HTMLElement): void {
  const win = panelOf('detail');
  const box = (win ?? document.body).getBoundingClientRect();
  const r = (anchor.closest('summary') ?? anchor).getBoundingClientRect();
  panel.style.position = 'fixed';
  panel.style.left = Math.max(box.left + 12, Math.min(r.left, box.right - 12 - panel.offsetWidth)) + 'px';
  const below = window.innerHeight - r.bottom - 12;
  const above = r.top - 12;
  if (below >= Math.min(panel.offsetHeight, 240) || below >= above) {
    panel.style.top = r.bottom + 4 + 'px';
    panel.style.maxHeight = below + 'px';
  } else {
    panel.style.maxHeight = above + 'px';
    panel.style.top = Math.max(12, r.top - 4 - Math.min(panel.offsetHeight, above)) + 'px';
  }
}

function openInfo(button: HTMLElement, item: CdRecord, label: string, pin: boolean): void {
  if (infoOpen?.button === button) {
    if (pin) {
      infoOpen.pinned = true;
      document.getElementById('disc-info-close')?.focus();
    }
    return;
  }
  closeInfo();
  const panel = infoPanel(item, label);
  const s = new DisposablesLite();
  document.body.append(panel);
  placeInfo(button, panel);
  button.setAttribute('aria-expanded', 'true');
  infoOpen = { button, panel, pinned: pin, scope: s };
  const leave = () => {
    if (infoOpen?.pinned) return;
    if (infoTimer) clearTimeout(infoTimer);
    infoTimer = setTimeout(() => {
      if (!infoOpen || infoOpen.pinned) return;
      if (button.matches(':hover, :focus') || panel.matches(':hover, :focus-within')) return;
      closeInfo();
    }, 180);
  };
  const stay = () => infoTimer && clearTimeout(infoTimer);
  s.on(panel, 'pointerleave', leave);
  s.on(panel, 'pointerenter', stay);
  s.on(button, 'pointerleave', leave);
  s.on(button, 'blur', leave);
  s.on(panel, 'keydown', (e: Event) => {
    const k = e as KeyboardEvent;
    if (k.key === 'Escape') {
      k.preventDefault();
      k.stopPropagation();
      closeInfo(true);
    } else if (k.key === 'Tab') {
      k.preventDefault();
      document.getElementById('disc-info-close')?.focus();
    }
  });
  s.on(document, 'pointerdown', (e: Event) => {
    const target = e.target as Node;
    if (!panel.contains(target) && !button.contains(target)) closeInfo();
  }, true);
  s.on(document, 'scroll', (e: Event) => {
    if (!panel.contains(e.target as Node)) closeInfo();
  }, true);
  s.on(window, 'resize', () => closeInfo());
  if (pin) document.getElementById('disc-info-close')?.focus();
}

// A small lifetime for the panel's document listeners.
class DisposablesLite {
  private offs: Array<() => void> = [];
  on(target: EventTarget, type: string, fn: (e: Event) => void, capture = false): void {
    target.addEventListener(type, fn, capture);
    this.offs.push(() => target.removeEventListener(type, fn, capture));
  }
  dispose(): void {
    for (const off of this.offs.splice(0)) off();
  }
}

/** The information button of a set member. */
function discInfoButton(item: CdRecord, label: string): HTMLElement {
  const s = releaseSet(item);
  const text = `${t('cardDetails')}: ${t('setPosition', { n: discNumber(item), total: Number(s?.total) || 1 })}`;
  const b = el('button', { type: 'button', class: 'icon disc-info', id: 'disc-info-' + item.id, 'aria-label': text, title: text, 'aria-expanded': 'false', 'aria-haspopup': 'dialog' }, 'i');
  let hover: ReturnType<typeof setTimeout> | null = null;
  b.addEventListener('pointerenter', () => {
    hover = setTimeout(() => openInfo(b, item, label, false), 200);
  });
  b.addEventListener('pointerleave', () => hover && clearTimeout(hover));
  b.addEventListener('focus', () => openInfo(b, item, label, false));
  b.addEventListener('click', (e) => {
    e.preventDefault();
    e.stopPropagation();
    openInfo(b, item, label, true);
  });
  b.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ' || (e.key === 'Tab' && !e.shiftKey && infoOpen?.button === b)) {
      e.preventDefault();
      e.stopPropagation();
      openInfo(b, item, label, true);
    }
  });
  return b;
}

// ---- drawing ----------------------------------------------------------------------------------------------

function coverImage(src: string, title: string): HTMLElement {
  return src
    ? el('img', { class: 'profile-cover', src, alt: title, draggable: 'false' })
    : el('img', { class: 'profile-cover blank', src: BLANK_DISC, alt: '', width: 120, height: 120 });
}

function composerLine(name: string): HTMLElement | null {
  return name.trim() ? el('p', { class: 'profile-composer' }, nameLink.current(name.trim(), 'composer')) : null;
}

function favoriteTags(itemIds: readonly string[]): HTMLElement[] {
  return state.meta.albums.filter((a) => holdsAll(a, itemIds)).map((a) => el('span', { class: 'chip' }, a.name));
}

function drawItem(item: CdRecord): HTMLElement[] {
  const out: HTMLElement[] = [];
  const title = str(item.title);
  out.push(el('div', { class: 'profile-top' },
    coverImage(coverSrc(item), title),
    el('div', { class: 'profile-title' },
      el('h3', { id: 'detail-h' }, title),
      el('span', { class: 'chip' }, mediumText(item)),
      releaseSet(item)
        ? el('button', { type: 'button', id: 'open-album', class: 'quiet', i18n: 'albumOpen', on: { click: () => openDetail(item.id, false) } })
        : null,
      composerLine(str(item.composer)))));
  const dl: HTMLElement[] = [];
  if (str(item.type).trim()) dl.push(el('dt', { class: 'form-term' }, t('profileForm')), el('dd', {}, workTypeText(item.type)));
  dl.push(...performerEntries(item.performers));
  const tags = favoriteTags([item.id]);
  if (tags.length) dl.push(el('dt', {}, t('albumsField')), el('dd', { class: 'fav-tags' }, ...tags));
  if (dl.length) out.push(el('dl', { class: 'profile-dl' }, ...dl));
  if (listOf(item.works).length)
    out.push(el('section', { class: 'profile-works' }, el('h4', { i18n: 'works' }), setDiscProgram(item, 'item', 'detail')));
  const audio = audioSection(item);
  if (audio) out.push(audio);
  const det = detailEntries(item);
  if (det.length) out.push(el('section', { class: 'profile-details' }, el('h4', {}, mediumHeading(item)), el('dl', { class: 'profile-dl' }, ...det)));
  out.push(detailConfirm ? itemConfirm(item) : itemActions(item));
  return out;
}

function itemActions(item: CdRecord): HTMLElement {
  const acts = itemPickerActions(item.id);
  const p = favPicker(pick, 'detail-fav', acts.isOn, acts.toggle, acts.create);
  return el('div', { class: 'profile-actions' },
    el('div', { class: 'actions' },
      el('button', { type: 'button', id: 'detail-edit', class: 'primary', i18n: 'editBtn', on: { click: () => editFromProfile(item.id) } }),
      el('button', { type: 'button', id: 'detail-delete', class: 'danger', i18n: 'deleteRelease', on: { click: () => {
        detailConfirm = true;
        renderDetail();
        document.getElementById('detail-delete-no')?.focus();
      } } }),
      p.button),
    p.list);
}

function itemConfirm(item: CdRecord): HTMLElement {
  const yes = el('button', { type: 'button', id: 'detail-delete-yes', class: 'danger', i18n: 'deleteRelease', disabled: working });
  yes.addEventListener('click', async () => {
    working = true;
    yes.disabled = true;
    try {
      await shelfHooks.removeItems.current([item]);
      working = false;
      closeWin('detail');
    } catch {
      working = false;
      yes.disabled = false;
      toast(t('toastRemoveFail'));
    }
  });
  return el('div', { class: 'confirm profile-confirm', role: 'alert' },
    el('p', { i18n: 'removeAsk' }),
    el('div', { class: 'actions' }, yes,
      el('button', { type: 'button', id: 'detail-delete-no', i18n: 'keep', on: { click: () => {
        detailConfirm = false;
        renderDetail();
        document.getElementById('detail-delete')?.focus();
      } } })));
}

function editFromProfile(id: string): void {
  closeWin('detail');
  windowOpeners.edit.current(id);
}

function addAlbumToPlaylist(value: string, members: CdRecord[]): void {
  const entries = members.flatMap((m) => audioSorted(m.audio).map((a) => ({ cdId: m.id, file: a.file })));
  if (value === '+new') {
    openAlbumDlg('new', '', 'playlist', entries);
    return;
  }
  const pl = state.meta.playlists.find((p) => p.id === value);
  if (!pl) return;
  const name = pl.name;
  const fresh = entries.filter((e) => !pl.items.some((x) => x.cdId === e.cdId && x.file === e.file));
  void commitMeta((m: Meta) => {
    const p = m.playlists.find((x) => x.id === value);
    if (p) p.items = [...p.items, ...fresh];
  }).then((ok) => ok && toast(t('plAddedTracks.' + (fresh.length === 1 ? 'one' : 'other'), { n: fresh.length, name })));
}

function drawSet(item: CdRecord, setId: string): HTMLElement[] {
  const members = setMembers(setId, state.cds);
  const source = setSource(setId, state.cds) ?? item;
  const title = str(source.set?.title) || str(item.set?.title);
  const total = setTotal(members);
  const out: HTMLElement[] = [];
  const coverFrom = setCoverSource(source, state.cds);
  out.push(el('div', { class: 'profile-top' },
    coverImage(coverSrc(coverFrom as CdRecord), title),
    el('div', { class: 'profile-title' },
      el('h3', { id: 'detail-h' }, title),
      el('p', { class: 'hint' }, mediumSummary(members)),
      el('p', { class: 'hint' }, t('albumProgress', { n: members.length, total })))));
  const have = new Set(members.map(discNumber));
  const missing: number[] = [];
  for (let n = 1; n <= total; n++) if (!have.has(n)) missing.push(n);
  if (missing.length) out.push(el('p', { class: 'hint missing' }, t('missingDiscs', { discs: missing.join(', ') })));
  const common = commonDiscValues(members);
  const composer = composerLine(common.composer);
  if (composer) out.push(composer);
  const dl: HTMLElement[] = [];
  if (common.type.trim()) dl.push(el('dt', { class: 'form-term' }, t('profileForm')), el('dd', {}, workTypeText(common.type)));
  dl.push(...performerEntries(common.performers));
  for (const [f, key] of [['label', 'label'], ['issuer', 'issuer'], ['releaseYear', 'relYear'], ['catalogNo', 'catalogNo'], ['barcode', 'barcode']] as const)
    if (common[f].trim()) dl.push(el('dt', {}, t(key)), el('dd', {}, common[f]));
  if (dl.length) out.push(el('dl', { class: 'profile-dl' }, ...dl));
  if (shelfHooks.view.current() === 'music') {
    const ls = linkSection(setId, link, renderDetail);
    const row = el('div', { class: 'actions set-tools' }, ls.button);
    if (AudioLib.ready) {
      row.append(
        el('button', { type: 'button', id: 'set-play', i18n: 'albumPlay', on: { click: () => playerHooks.playItems.current(members, true) } }),
        el('button', { type: 'button', id: 'set-enqueue', i18n: 'albumEnqueue', on: { click: () => playerHooks.playItems.current(members, false) } }),
      );
      const sel = el('select', { id: 'set-playlist', 'aria-label': t('albumPlaylist') },
        el('option', { value: '' }, t('albumPlaylist')),
        ...state.meta.playlists.map((p) => el('option', { value: p.id }, p.name)),
        el('option', { value: '+new' }, t('plNew')));
      sel.addEventListener('change', () => {
        const v = sel.value;
        sel.value = '';
        if (v) addAlbumToPlaylist(v, members);
      });
      row.append(sel);
    }
    out.push(row, ls.section);
  }
  const labels = itemLabels(members.map((m) => ({ id: m.id, number: discNumber(m), mediumText: mediumText(m) })));
  for (const m of members) {
    const key = setId + ':' + m.id;
    const label = labels.get(m.id) ?? '';
    const parts: Array<string | HTMLElement> = [discInfoButton(m, label), el('span', { class: 'member-label' }, label)];
    const sub = str(m.set?.subtitle).trim();
    if (sub) parts.push(' · ' + sub);
    if (str(m.title) && str(m.title) !== title) parts.push(' · ' + str(m.title));
    const body = el('div', { class: 'member-body' }, setDiscProgram(m, 'set', 'member-' + m.id));
    const audio = audioSection(m, '-' + m.id);
    if (audio) body.append(audio);
    const d = el('details', { class: 'member', id: 'member-' + m.id }, el('summary', { id: 'member-sum-' + m.id }, ...parts), body);
    d.open = setFolds.get(key) ?? false;
    d.addEventListener('toggle', () => {
      setFolds.set(key, d.open);
      if (d.open && !reducedMotion()) {
        body.classList.add('unfolding');
        setTimeout(() => body.classList.remove('unfolding'), 180);
      }
    });
    out.push(d);
  }
  out.push(detailConfirm ? setConfirm(members) : setActions(source, members));
  return out;
}

function setActions(source: CdRecord, members: CdRecord[]): HTMLElement {
  const ids = members.map((m) => m.id);
  const acts = setPickerActions(ids);
  const p = favPicker(pick, 'set-fav', acts.isOn, acts.toggle, acts.create);
  return el('div', { class: 'profile-actions' },
    el('div', { class: 'actions' },
      el('button', { type: 'button', id: 'set-edit', class: 'primary', i18n: 'editBtn', on: { click: () => editFromProfile(source.id) } }),
      p.button,
      el('button', { type: 'button', id: 'set-delete-all', class: 'danger', i18n: 'deleteRelease', on: { click: () => {
        detailConfirm = true;
        renderDetail();
        document.getElementById('set-remove-cancel')?.focus();
      } } })),
    el('div', { class: 'fav-tags' }, ...favoriteTags(ids)),
    p.list);
}

function setConfirm(members: CdRecord[]): HTMLElement {
  const yes = el('button', { type: 'button', id: 'set-remove-confirm', class: 'danger', i18n: 'deleteRelease', disabled: working });
  yes.addEventListener('click', async () => {
    working = true;
    yes.disabled = true;
    try {
      await shelfHooks.removeItems.current(members.map((m) => clone(m)));
      working = false;
      closeWin('detail');
    } catch {
      working = false;
      yes.disabled = false;
      toast(t('toastSaveFail'));
    }
  });
  return el('div', { class: 'confirm profile-confirm', role: 'alert' },
    el('p', {}, t('albumDeleteAsk', { n: members.length })),
    el('div', { class: 'actions' }, yes,
      el('button', { type: 'button', id: 'set-remove-cancel', i18n: 'keep', on: { click: () => {
        detailConfirm = false;
        renderDetail();
      } } })));
}

/** Draws the open profile again (or closes it when its item is gone). */
export function renderDetail(): void {
  if (!isOpen('detail')) return;
  const panel = panelOf('detail');
  const body = document.getElementById('detail-body');
  if (!panel || !body) return;
  const item = state.cds.find((c) => c.id === detailId);
  if (!item) {
    closeWin('detail');
    return;
  }
  const s = releaseSet(item);
  const parts = s && !detailDiscOnly ? drawSet(item, String(s.id)) : drawItem(item);
  body.replaceChildren(...parts);
  // An open member panel follows its button into the new drawing, or closes with it.
  if (infoOpen) {
    const again = document.getElementById(infoOpen.button.id);
    if (again && again !== infoOpen.button) {
      infoOpen.button = again;
      again.setAttribute('aria-expanded', 'true');
    } else if (!again) closeInfo();
  }
}

function build(panel: HTMLElement): void {
  if (document.getElementById('detail-body')) return;
  panel.setAttribute('aria-labelledby', 'detail-head');
  panel.replaceChildren(
    el('div', { class: 'panel-head' },
      el('h2', { id: 'detail-head', i18n: 'profileHead' }),
      el('button', { type: 'button', id: 'close-detail', class: 'icon', i18nAria: 'close', 'data-autofocus': true, on: { click: () => closeWin('detail') } }, '×')),
    el('div', { id: 'detail-body', class: 'detail-body' }),
  );
}

/** Opens the profile of an item: alone (`discOnly`) or, for a member of a set, the whole set. */
export function openDetail(id: string, discOnly: boolean): void {
  const panel = panelOf('detail');
  if (!panel || !state.cds.some((c) => c.id === id)) return;
  build(panel);
  detailId = id;
  detailDiscOnly = discOnly;
  detailConfirm = false;
  working = false;
  link = newLinkState();
  pick = newPickerState();
  const wasOpen = isOpen('detail');
  if (!wasOpen) openWin('detail');
  renderDetail();
  if (!wasOpen) document.getElementById('close-detail')?.focus();
  else schedule(() => document.getElementById('close-detail')?.focus());
}

export function initProfile(app: Disposables): void {
  app.add(addRenderer(renderDetail));
  app.add(windowOpeners.profile.provide(openDetail));
  app.add(onWinClose('detail', () => {
    closeInfo();
    detailId = '';
    detailConfirm = false;
  }));
  (window as unknown as Record<string, unknown>).__ORBO_PROFILE__ = { openDetail };
}
