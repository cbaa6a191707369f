// Favorites in the page: membership of one item, the favorite window (which also names playlists)
// and the favorites picker of the editor and the profile.
import { newFavoriteId, newPlaylistId, type Meta, type PlaylistEntry } from '../../core/doc';
import { Emitter } from '../../core/events';
import { commitMeta } from '../../data/meta';
import { state } from '../../data/state';
import { i18nEvents, t } from '../../i18n/texts';
import { el } from '../../ui/dom';
import { schedule } from '../../ui/render';
import { toast } from '../../ui/toast';
import { closeWin, onWinClose, openWin } from '../../ui/windows';
import { areaScope } from './scope';
import { FAV_NAME_MAX, applyMembership, findAlbum, holdsAll, membershipChanges, toggleAll } from '../favorites';

export type ListKind = 'favorite' | 'playlist';

export const albumEvents = {
  /** Created: the shelf switches the view (and ends selection mode for a favorite made from items). */
  created: new Emitter<{ kind: ListKind; id: string; itemCount: number }>(),
  /** Deleted: the shelf leaves the view of the deleted entry. */
  deleted: new Emitter<{ kind: ListKind; id: string }>(),
};

/** Makes the item a member of exactly these favorites; nothing is saved when nothing changes. */
export async function setMembership(itemId: string, favIds: readonly string[]): Promise<boolean> {
  if (!membershipChanges(state.meta, itemId, favIds)) return true;
  return commitMeta((m) => applyMembership(m, itemId, favIds));
}

// ---- the favorite window ------------------------------------------------------------------------

const TEXTS: Record<ListKind, Record<string, string>> = {
  favorite: {
    headNew: 'albumDlgNew', headEdit: 'editAlbum', label: 'albumName', ph: 'albumNamePh', create: 'createAlbum',
    del: 'deleteAlbum', empty: 'albumNameErr', ask: 'deleteAlbumAsk', created: 'toastAlbumCreated', saved: 'toastAlbumRenamed',
    deleted: 'toastAlbumDeleted',
  },
  playlist: {
    headNew: 'plDlgNew', headEdit: 'plEdit', label: 'plName', ph: 'plNamePh', create: 'plCreate', del: 'plDelete',
    empty: 'plNameErr', ask: 'plDeleteAsk', created: 'plCreated', saved: 'plRenamed', deleted: 'plDeleted',
  },
};

interface Dialog {
  mode: 'new' | 'edit';
  id: string;
  kind: ListKind;
  items: unknown[];
}
let dialog: Dialog | null = null;

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

function listOfKind(meta: Meta, kind: ListKind): Array<{ id: string; name: string }> {
  return kind === 'playlist' ? meta.playlists : meta.albums;
}

function buildAlbumWindow(panel: HTMLElement): void {
  const form = el('form', { id: 'album-form', novalidate: true },
    el('h2', { id: 'album-head' }),
    el('label', { for: 'album-name', id: 'album-name-label' }),
    el('input', { id: 'album-name', type: 'text', maxlength: FAV_NAME_MAX, autocomplete: 'off', 'data-autofocus': true, 'aria-describedby': 'album-name-err' }),
    el('p', { id: 'album-name-err', class: 'err', role: 'alert' }),
    el('div', { class: 'actions' },
      el('button', { type: 'submit', id: 'album-save', class: 'primary' }),
      el('button', { type: 'button', id: 'album-cancel', i18n: 'cancel' }),
      el('button', { type: 'button', id: 'album-delete', class: 'danger' })),
    el('div', { id: 'album-del-ask', class: 'confirm', hidden: true },
      el('p', { id: 'album-del-text' }),
      el('div', { class: 'actions' },
        el('button', { type: 'button', id: 'album-del-yes', class: 'danger' }),
        el('button', { type: 'button', id: 'album-del-no', i18n: 'keep' }))),
  );
  panel.replaceChildren(form);
  panel.setAttribute('aria-labelledby', 'album-head');
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    void saveAlbum();
  });
  byId('album-cancel').addEventListener('click', () => closeWin('album'));
  byId('album-delete').addEventListener('click', () => {
    const d = dialog;
    if (!d) return;
    const entry = listOfKind(state.meta, d.kind).find((e) => e.id === d.id);
    byId('album-del-text').textContent = t(TEXTS[d.kind].ask, { name: entry?.name ?? '' });
    byId('album-delete').hidden = true;
    byId('album-del-ask').hidden = false;
    byId('album-del-yes').focus();
  });
  byId('album-del-no').addEventListener('click', () => {
    byId('album-del-ask').hidden = true;
    byId('album-delete').hidden = false;
    byId('album-delete').focus();
  });
  byId('album-del-yes').addEventListener('click', () => void deleteAlbum());
  areaScope.add(
    onWinClose('album', () => {
      dialog = null;
      const ask = document.getElementById('album-del-ask');
      if (ask) ask.hidden = true;
    }),
  );
  areaScope.add(
    i18nEvents.everything.on(() => {
      if (dialog) fillAlbumTexts(dialog);
    }),
  );
}

function fillAlbumTexts(d: Dialog): void {
  const k = TEXTS[d.kind];
  byId('album-head').textContent = t(d.mode === 'new' ? k.headNew : k.headEdit);
  byId('album-name-label').textContent = t(k.label);
  byId<HTMLInputElement>('album-name').placeholder = t(k.ph);
  byId('album-save').textContent = t(d.mode === 'new' ? k.create : 'saveChanges');
  byId('album-delete').textContent = t(k.del);
  byId('album-del-yes').textContent = t(k.del);
}

/**
 * Opens the favorite window: mode "new" or "edit", kind "favorite" or "playlist"; `items` are the
 * first members of a new favorite (item ids) or playlist (entries of item id and file).
 */
export function openAlbumDlg(mode: 'new' | 'edit', id = '', kind: ListKind = 'favorite', items: unknown[] = []): void {
  const win = document.getElementById('win-album');
  const panel = win?.querySelector<HTMLElement>('.panel');
  if (!panel) return;
  if (!document.getElementById('album-form')) buildAlbumWindow(panel);
  const d: Dialog = { mode, id, kind, items };
  const name = byId<HTMLInputElement>('album-name');
  if (mode === 'edit') {
    const entry = listOfKind(state.meta, kind).find((e) => e.id === id);
    if (!entry) return;
    name.value = entry.name;
  } else name.value = '';
  dialog = d;
  fillAlbumTexts(d);
  byId('album-name-err').textContent = '';
  name.removeAttribute('aria-invalid');
  byId('album-del-ask').hidden = true;
  byId('album-delete').hidden = mode !== 'edit';
  byId<HTMLButtonElement>('album-save').disabled = false;
  openWin('album');
  name.focus();
}

async function saveAlbum(): Promise<void> {
  const d = dialog;
  if (!d) return;
  const k = TEXTS[d.kind];
  const field = byId<HTMLInputElement>('album-name');
  const err = byId('album-name-err');
  const name = field.value.trim();
  if (!name) {
    err.textContent = t(k.empty);
    field.setAttribute('aria-invalid', 'true');
    field.focus();
    return;
  }
  err.textContent = '';
  field.removeAttribute('aria-invalid');
  const save = byId<HTMLButtonElement>('album-save');
  save.disabled = true;
  let id = d.id;
  let count = 0;
  const ok = await commitMeta((m) => {
    if (d.mode === 'new') {
      if (d.kind === 'playlist') {
        id = newPlaylistId();
        const entries: PlaylistEntry[] = d.items
          .filter((e): e is PlaylistEntry => typeof e === 'object' && e !== null && !!(e as PlaylistEntry).cdId && !!(e as PlaylistEntry).file)
          .map((e) => ({ cdId: String(e.cdId), file: String(e.file) }));
        count = entries.length;
        m.playlists.push({ id, name, items: entries });
      } else {
        id = newFavoriteId();
        const ids = d.items.filter((x): x is string => typeof x === 'string');
        count = ids.length;
        m.albums.push({ id, name, cdIds: ids });
      }
    } else {
      const entry = listOfKind(m, d.kind).find((e) => e.id === d.id);
      if (entry) entry.name = name;
    }
  }, true);
  if (dialog !== d) return;
  save.disabled = false;
  if (!ok) {
    err.textContent = t('toastSaveFail');
    return;
  }
  closeWin('album', true);
  if (d.mode === 'new') albumEvents.created.emit({ kind: d.kind, id, itemCount: count });
  toast(t(d.mode === 'new' ? k.created : k.saved, { name }));
}

async function deleteAlbum(): Promise<void> {
  const d = dialog;
  if (!d || d.mode !== 'edit') return;
  const entry = listOfKind(state.meta, d.kind).find((e) => e.id === d.id);
  const name = entry?.name ?? '';
  const ok = await commitMeta((m) => {
    if (d.kind === 'playlist') m.playlists = m.playlists.filter((p) => p.id !== d.id);
    else m.albums = m.albums.filter((a) => a.id !== d.id);
  }, true);
  if (!ok || dialog !== d) return;
  closeWin('album', true);
  albumEvents.deleted.emit({ kind: d.kind, id: d.id });
  toast(t(TEXTS[d.kind].deleted, { name }));
}

// ---- the favorites picker -----------------------------------------------------------------------

/** What a picker keeps across redraws; owned by the window that shows it. */
export interface PickerState {
  open: boolean;
  adding: boolean;
  text: string;
  scroll: number;
  focusNew: boolean;
}

export const newPickerState = (): PickerState => ({ open: false, adding: false, text: '', scroll: 0, focusNew: false });

export interface Picker {
  button: HTMLButtonElement;
  tags: HTMLElement;
  list: HTMLElement;
}

// The nearest ancestor that scrolls (the window overlay or its panel), so that only it moves.
function scroller(node: HTMLElement): HTMLElement | null {
  for (let p = node.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === 'auto' || o === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

function revealInWindow(node: HTMLElement): void {
  const box = scroller(node);
  if (!box) return;
  const r = node.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  if (r.bottom > b.bottom) box.scrollTop += Math.min(r.bottom - b.bottom + 8, r.top - b.top - 8);
  else if (r.top < b.top) box.scrollTop -= b.top - r.top + 8;
}

/**
 * Draws the favorites picker: the "Add to favorites" button, the tags of the chosen favorites and
 * the list of favorites with "+ New favorite". The caller places the three and redraws on change.
 */
export function favPicker(
  pick: PickerState,
  base: string,
  isOn: (favId: string) => boolean,
  toggle: (favId: string) => void,
  create: (name: string) => void | Promise<unknown>,
): Picker {
  const favs = state.meta.albums;
  const button = el('button', {
    type: 'button', id: base + '-toggle', class: 'fav-toggle', 'aria-expanded': String(pick.open), 'aria-controls': base + '-list',
  }, t('addToFavorites'));
  const tags = el('div', { class: 'fav-tags' }, ...favs.filter((f) => isOn(f.id)).map((f) => el('span', { class: 'chip' }, f.name)));
  const items = el('div', { class: 'fav-items', role: 'group', 'aria-label': t('albumsField') });
  for (const f of favs) {
    const on = isOn(f.id);
    const b = el('button', { type: 'button', id: `${base}-item-${f.id}`, class: 'fav-item', 'aria-pressed': String(on) },
      el('span', { class: 'tick', 'aria-hidden': 'true' }, on ? '✓' : ''), el('span', {}, f.name));
    b.addEventListener('click', () => toggle(f.id));
    items.append(b);
  }
  if (!favs.length) items.append(el('p', { class: 'hint' }, t('noAlbumsYet')));
  const newLink = el('button', { type: 'button', id: base + '-new', class: 'link', 'aria-expanded': String(pick.adding), 'aria-controls': base + '-add' }, t('newAlbum'));
  const nameField = el('input', {
    type: 'text', id: base + '-name', maxlength: FAV_NAME_MAX, autocomplete: 'off', placeholder: t('newFavPh'), 'aria-label': t('newFavPh'),
  });
  nameField.value = pick.text;
  const createBtn = el('button', { type: 'button', id: base + '-create' }, t('create'));
  const adder = el('div', { id: base + '-add', class: 'fav-add', hidden: !pick.adding }, nameField, createBtn);
  const list = el('div', { id: base + '-list', class: 'fav-list', hidden: !pick.open }, items, newLink, adder);

  const doCreate = () => {
    const name = nameField.value.trim();
    if (!name) {
      nameField.focus();
      return;
    }
    nameField.value = '';
    pick.text = '';
    pick.adding = false;
    adder.hidden = true;
    newLink.setAttribute('aria-expanded', 'false');
    pick.focusNew = true;
    void create(name);
  };
  button.addEventListener('click', () => {
    pick.open = !pick.open;
    list.hidden = !pick.open;
    button.setAttribute('aria-expanded', String(pick.open));
    if (pick.open) {
      (list.querySelector<HTMLElement>('.fav-item') ?? newLink).focus();
      revealInWindow(list);
    }
  });
  newLink.addEventListener('click', () => {
    pick.adding = !pick.adding;
    adder.hidden = !pick.adding;
    newLink.setAttribute('aria-expanded', String(pick.adding));
    if (pick.adding) {
      nameField.focus();
      revealInWindow(adder);
    }
  });
  nameField.addEventListener('input', () => (pick.text = nameField.value));
  nameField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      doCreate();
    }
  });
  createBtn.addEventListener('click', doCreate);
  list.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    pick.open = false;
    list.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    button.focus();
  });
  items.addEventListener('scroll', () => (pick.scroll = items.scrollTop));
  // After the caller has placed the elements: the former scroll position, or the new favorite.
  requestAnimationFrame(() => {
    if (!items.isConnected) return;
    if (pick.focusNew && pick.open) {
      pick.focusNew = false;
      items.scrollTop = items.scrollHeight;
      const last = [...items.querySelectorAll<HTMLElement>('.fav-item')].pop();
      last?.focus();
    } else items.scrollTop = pick.scroll;
  });
  return { button, tags, list };
}

// ---- what the picker does for each of its users ---------------------------------------------------

export interface PickerActions {
  isOn: (favId: string) => boolean;
  toggle: (favId: string) => void;
  create: (name: string) => Promise<unknown>;
}

/**
 * The item editor: toggling changes only the chosen list; creating makes an empty favorite at once and
 * ticks it. `redraw` draws the picker again (it is scheduled, not run inside the handler).
 */
export function editorPickerActions(chosen: Set<string>, redraw: () => void): PickerActions {
  return {
    isOn: (id) => chosen.has(id),
    toggle: (id) => {
      if (chosen.has(id)) chosen.delete(id);
      else chosen.add(id);
      schedule(redraw);
    },
    create: async (name) => {
      const id = newFavoriteId();
      chosen.add(id);
      const ok = await commitMeta((m) => m.albums.push({ id, name, cdIds: [] }));
      schedule(redraw);
      if (ok) toast(t('toastAlbumCreated', { name }));
    },
  };
}

/** The profile of one item: toggling adds it at the end or removes it, saved at once. */
export function itemPickerActions(itemId: string): PickerActions {
  return {
    isOn: (id) => !!findAlbum(id, state.meta)?.cdIds.includes(itemId),
    toggle: (id) => {
      const fav = findAlbum(id, state.meta);
      if (!fav) return;
      const on = !fav.cdIds.includes(itemId);
      const name = fav.name;
      void commitMeta((m) => {
        const f = findAlbum(id, m);
        if (f) f.cdIds = on ? [...f.cdIds.filter((x) => x !== itemId), itemId] : f.cdIds.filter((x) => x !== itemId);
      }).then((ok) => ok && toast(t(on ? 'toastAddedToAlbum' : 'toastRemovedFromAlbum', { name })));
    },
    create: async (name) => {
      const ok = await commitMeta((m) => m.albums.push({ id: newFavoriteId(), name, cdIds: [itemId] }));
      if (ok) toast(t('toastAlbumCreated', { name }));
    },
  };
}

/** The profile of a set: a favorite counts only when it holds every member; no toasts. */
export function setPickerActions(memberIds: readonly string[]): PickerActions {
  return {
    isOn: (id) => {
      const fav = findAlbum(id, state.meta);
      return !!fav && holdsAll(fav, memberIds);
    },
    toggle: (id) => {
      const fav = findAlbum(id, state.meta);
      if (!fav) return;
      const on = !holdsAll(fav, memberIds);
      void commitMeta((m) => {
        const f = findAlbum(id, m);
        if (f) toggleAll(f, memberIds, on);
      });
    },
    create: (name) => commitMeta((m) => m.albums.push({ id: newFavoriteId(), name, cdIds: [...memberIds] })),
  };
}
