// "+ Playlist" beside one file in an item's Audio section: a short menu of the saved playlists, ticked
// for those that hold the file (choosing one takes it out or adds it), and "+ New playlist with this
// track". One menu is open at a time; Escape or a press outside closes it.
import type { CdRecord } from '../core/doc';
import { state } from '../data/state';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { openAlbumDlg } from '../catalogue/ui';
import { toggleInPlaylist } from '../playlists/view';

let open: { button: HTMLElement; menu: HTMLElement; off: () => void } | null = null;

function closeMenu(focus = false): void {
  const o = open;
  if (!o) return;
  open = null;
  o.off();
  o.menu.remove();
  o.button.setAttribute('aria-expanded', 'false');
  if (focus && o.button.isConnected) o.button.focus();
}

function openMenu(button: HTMLElement, item: CdRecord, file: string, id: string): void {
  closeMenu();
  const entry = { cdId: item.id, file };
  const lists = state.meta.playlists;
  const choices = lists.map((pl, i) => {
    const on = pl.items.some((e) => e.cdId === item.id && e.file === file);
    return el('button', {
      type: 'button', id: `${id}-pl-${i}`, role: 'menuitemcheckbox', 'aria-checked': String(on),
      on: { click: () => {
        closeMenu(true);
        void toggleInPlaylist(pl, [entry]);
      } },
    }, el('span', { class: 'tick', 'aria-hidden': 'true' }, on ? '✓' : ''), pl.name);
  });
  const fresh = el('button', { type: 'button', id: `${id}-new`, role: 'menuitem', on: { click: () => {
    closeMenu();
    openAlbumDlg('new', '', 'playlist', [entry]);
  } } }, t('plNewWithTrack'));
  const menu = el('div', { class: 'file-pl-menu', id: id + '-menu', role: 'menu', 'aria-label': t('plAddTo') }, ...choices, fresh);
  button.after(menu);
  button.setAttribute('aria-expanded', 'true');
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    closeMenu(true);
  };
  const onPress = (e: Event) => {
    if (!menu.contains(e.target as Node) && !button.contains(e.target as Node)) closeMenu();
  };
  menu.addEventListener('keydown', onKey);
  document.addEventListener('pointerdown', onPress, true);
  open = { button, menu, off: () => document.removeEventListener('pointerdown', onPress, true) };
  (menu.querySelector('button') as HTMLElement | null)?.focus();
}

/** The "+ Playlist" button of one file. */
export function playlistButton(item: CdRecord, file: string, id: string): HTMLElement {
  const b = el('button', { type: 'button', id, class: 'link', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, t('plAddTrack'));
  b.addEventListener('click', () => (open?.button === b ? closeMenu(true) : openMenu(b, item, file, id)));
  return b;
}

export { closeMenu as closePlaylistMenu };
