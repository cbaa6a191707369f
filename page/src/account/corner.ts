// The account corner of the top bar and its popover: name, picture, storage line and counts, and,
// when accounts are available, the sign-in and sync part.
import { state } from '../data/state';
import { lang, langTag, t, tn } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { toast } from '../ui/toast';
import type { Disposables } from '../core/disposables';
import type { Cloud } from './cloud';
import { DEFAULT_MARK } from './photo';

let cloud: Cloud | null = null;
// What the account part shows: redrawn only when it changes, so that a click is never lost to a
// redraw of the same buttons.
let shown = '';
let openSignIn: () => void = () => {};
let openProfile: () => void = () => {};

const desktop = () => typeof window !== 'undefined' && window.ZEM_DESKTOP === true;

export function accountName(c: Cloud | null): string {
  if (c?.signedIn) {
    const p = c.profile();
    return p.nickname || p.handle || c.email;
  }
  return desktop() ? t('acctUser') : '';
}

function closePopover(focusButton = false): void {
  const pop = $('acct-pop');
  const btn = $('acct-btn');
  if (pop) pop.hidden = true;
  btn?.setAttribute('aria-expanded', 'false');
  if (focusButton) btn?.focus();
}

function picture(id: string, avatar: string): HTMLImageElement {
  const img = ($<HTMLImageElement>(id) ?? el('img', { id, class: 'acct-pic', alt: '' })) as HTMLImageElement;
  const src = avatar || DEFAULT_MARK;
  if (img.getAttribute('src') !== src) img.src = src;
  return img;
}

// The popover's account part.
export function renderCloud(): void {
  const part = $('acct-cloud');
  if (!part) return;
  const c = cloud;
  part.hidden = !c?.ready;
  if (!c?.ready) {
    part.replaceChildren();
    return;
  }
  const p0 = c.signedIn ? c.profile() : null;
  const key = JSON.stringify([lang(), c.signedIn, c.state, c.lastSync, c.email, p0?.handle]);
  if (key === shown && part.childElementCount) return;
  shown = key;
  const focused = document.activeElement instanceof HTMLElement && part.contains(document.activeElement) ? document.activeElement.id : '';
  if (!c.signedIn) {
    part.replaceChildren(
      el('p', { class: 'hint', i18n: c.state === 'signedout' ? 'signedOutExpired' : 'signInPitch' }),
      el('button', {
        type: 'button',
        id: 'acct-signin',
        class: 'primary',
        i18n: 'signInBtn',
        onclick: () => {
          closePopover();
          openSignIn();
        },
      }),
    );
  } else {
    const p = c.profile();
    const line =
      c.state === 'syncing'
        ? t('syncing')
        : c.state === 'offline'
          ? t('syncOffline')
          : c.lastSync
            ? t('syncedAt', { time: new Date(c.lastSync).toLocaleTimeString(langTag(), { hour: '2-digit', minute: '2-digit' }) })
            : t('syncWaiting');
    const dot = c.state === 'ok' ? 'good' : c.state === 'offline' ? 'warn' : '';
    part.replaceChildren(
      p.handle ? el('p', { class: 'acct-id', text: t('pfIdLine', { id: p.handle }) }) : '',
      el('p', { class: 'acct-email', text: t('signedInAs', { email: c.email }) }),
      el('p', { class: 'sync-line', id: 'acct-sync-line' }, el('span', { class: 'sync-dot ' + dot, 'aria-hidden': 'true' }), el('span', { text: line })),
      el(
        'div',
        { class: 'actions' },
        el('button', {
          type: 'button',
          id: 'acct-profile',
          i18n: 'pfEdit',
          onclick: () => {
            closePopover();
            openProfile();
          },
        }),
        el('button', { type: 'button', id: 'acct-sync', i18n: 'syncNow', props: { disabled: c.state === 'syncing' }, onclick: () => void c.syncNow() }),
        el('button', {
          type: 'button',
          id: 'acct-signout',
          i18n: 'signOut',
          onclick: () => {
            c.signOut();
            renderAccount();
            toast(t('toastSignedOut'));
            $('acct-signin')?.focus();
          },
        }),
      ),
    );
  }
  if (focused) {
    const again = $(focused);
    if (again && !(again as HTMLButtonElement).disabled) again.focus();
    else if (again) $('acct-pop')?.focus();
  }
}

// The corner and its popover.
export function renderAccount(): void {
  const btn = $('acct-btn');
  const pop = $('acct-pop');
  if (!btn || !pop) return;
  const c = cloud;
  const signedIn = !!c?.signedIn;
  const name = accountName(c);
  const avatar = signedIn ? c!.profile().avatar : '';
  if (!$('acct-label')) btn.replaceChildren(picture('acct-initial', avatar), el('span', { id: 'acct-label', class: 'acct-label' }));
  picture('acct-initial', avatar);
  $('acct-label')!.textContent = name || t('acctSection');
  if (!$('set-name')) {
    pop.replaceChildren(
      el('div', { class: 'acct-head' }, picture('set-initial', avatar), el('p', { id: 'set-name', class: 'acct-name' })),
      el('p', { id: 'acct-note', class: 'hint' }),
      el('p', { id: 'set-storage', class: 'acct-storage' }),
      el('p', { id: 'set-stats', class: 'acct-stats' }),
      el('div', { id: 'acct-cloud', class: 'acct-cloud' }),
    );
  }
  picture('set-initial', avatar);
  $('set-name')!.textContent = state.acct.loading && !signedIn ? t('acctLoading') : name || t('acctName');
  const note = $('acct-note')!;
  note.textContent = t('acctNoteDesktop');
  note.hidden = !desktop() || signedIn;
  const kind = state.backend?.kind;
  $('set-storage')!.textContent = signedIn ? t('acctStorageCloud') : kind === 'desktop' ? t('acctStorageDesktop') : kind === 'local' ? t('acctStorageLocal') : '';
  $('set-stats')!.textContent = state.loaded ? tn('itemTally', state.cds.length) + ' · ' + tn('favoriteTally', state.meta.albums.length) : '';
  renderCloud();
}

export function initCorner(scope: Disposables, c: Cloud, windows: { openSignIn: () => void; openProfile: () => void }): void {
  cloud = c;
  openSignIn = windows.openSignIn;
  openProfile = windows.openProfile;
  const btn = $('acct-btn');
  const pop = $('acct-pop');
  if (!btn || !pop) return;
  pop.tabIndex = -1;
  pop.setAttribute('role', 'dialog');
  scope.listen(btn, 'click', () => {
    const open = pop.hidden;
    pop.hidden = !open;
    btn.setAttribute('aria-expanded', String(open));
    if (open) {
      renderAccount();
      (pop.querySelector<HTMLElement>('button:not(:disabled)') ?? pop).focus();
    }
  });
  scope.listen(document, 'mousedown', (e) => {
    const target = e.target as Node | null;
    if (!pop.hidden && target && !pop.contains(target) && !btn.contains(target)) closePopover();
  });
  scope.listen(pop, 'keydown', (e) => {
    if ((e as KeyboardEvent).key === 'Escape') {
      e.preventDefault();
      closePopover(true);
    }
  });
}
