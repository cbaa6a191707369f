// The first-sync question: what to do with the items and favorites here that the account lacks.
import { t, tn } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { closeWin, onWinClose, openWin, panelOf, winScope } from '../ui/windows';
import { toast } from '../ui/toast';
import type { FirstSyncAnswer } from './cloud';

// "3 items and 1 favorite" in the page language.
export function firstSyncWhat(counts: { items: number; favorites: number }): string {
  const parts: string[] = [];
  if (counts.items) parts.push(tn('fsCds', counts.items));
  if (counts.favorites) parts.push(tn('fsFavs', counts.favorites));
  return parts.length === 2 ? t('fsAnd', { a: parts[0], b: parts[1] }) : (parts[0] ?? '');
}

export function askFirstSync(counts: { items: number; favorites: number }, email: string): Promise<FirstSyncAnswer> {
  const panel = panelOf('firstsync');
  if (!panel) return Promise.resolve('signout');
  return new Promise((resolve) => {
    let answered = false;
    const what = () => firstSyncWhat(counts);
    const answer = (a: FirstSyncAnswer, message: string) => {
      if (answered) return;
      answered = true;
      closeWin('firstsync', true);
      toast(message);
      resolve(a);
    };
    const question = el(
      'div',
      { id: 'fs-question' },
      el('p', { id: 'fs-text', i18n: { key: 'fsText', values: { what: what(), email } } }),
      el(
        'div',
        { class: 'fs-choices' },
        el('button', { type: 'button', id: 'fs-merge', class: 'primary', i18n: 'fsMerge', onclick: () => answer('merge', t('toastMerged', { what: what() })) }),
        el('p', { class: 'hint', i18n: 'fsMergeHint' }),
        el('button', {
          type: 'button',
          id: 'fs-discard',
          i18n: 'fsDiscard',
          onclick: () => {
            question.hidden = true;
            confirm.hidden = false;
            $('fs-discard-yes')?.focus();
          },
        }),
        el('p', { class: 'hint', i18n: 'fsDiscardHint' }),
        el('button', { type: 'button', id: 'fs-signout', i18n: 'fsSignOut', onclick: () => answer('signout', t('toastSignedOut')) }),
      ),
    );
    const confirm = el(
      'div',
      { id: 'fs-confirm', class: 'confirm', hidden: true },
      el('p', { i18n: { key: 'fsConfirm', values: { what: what() } } }),
      el(
        'div',
        { class: 'actions' },
        el('button', { type: 'button', id: 'fs-discard-yes', class: 'danger', i18n: 'fsDiscardYes', onclick: () => answer('discard', t('toastDiscarded', { what: what() })) }),
        el('button', {
          type: 'button',
          id: 'fs-back',
          i18n: 'fsBack',
          onclick: () => {
            confirm.hidden = true;
            question.hidden = false;
            $('fs-discard')?.focus();
          },
        }),
      ),
    );
    panel.setAttribute('aria-labelledby', 'fs-head');
    panel.replaceChildren(
      el(
        'div',
        { class: 'panel-head' },
        el('h2', { id: 'fs-head', i18n: 'fsHead' }),
        el('button', { type: 'button', id: 'close-firstsync', class: 'icon', i18nAria: 'fsSignOut', text: '×', onclick: () => closeWin('firstsync') }),
      ),
      question,
      confirm,
    );
    openWin('firstsync');
    // Closed any other way (close button, Escape, a click beside it): sign out, change nothing.
    winScope('firstsync').add(onWinClose('firstsync', () => answer('signout', t('toastSignedOut'))));
  });
}
