// A work's title line on cards and in the profile, with the information button that discloses
// what the work changes of its item (composer, type, performers).
import type { CdRecord, Work } from '../../core/doc';
import { mediumOf } from '../../core/doc';
import { Provider } from '../../core/events';
import { t } from '../../i18n/texts';
import { el } from '../../ui/dom';
import { groupedPerformers, roleText, workTypeText } from '../vocab';
import { hasOverrides, workOverrides, type WorkDifferences } from '../works';
import { str } from '../values';
import { Disposables } from '../../core/disposables';

/** A name as a link; the shelf provides one that searches for the name. */
export const nameLink = new Provider<(name: string, kind: 'composer' | 'performer') => HTMLElement>((name) =>
  el('span', { class: 'name', text: name }),
);

export const INFO_CLOSE_MS = 160;
const EDGE = 8;
const NUMBERED = new Set(['cd', 'sacd', 'vinyl']);

export type WorkTitleStyle = 'card' | 'profile';

let open: { button: HTMLButtonElement; panel: HTMLElement; cleanup: Disposables } | null = null;

/** Closes the open work details panel, if any. */
export function closeWorkInfo(focusButton = false): void {
  const o = open;
  if (!o) return;
  open = null;
  o.cleanup.dispose();
  o.panel.remove();
  o.button.setAttribute('aria-expanded', 'false');
  if (focusButton && o.button.isConnected) o.button.focus();
}

function panelFor(diff: WorkDifferences, id: string): HTMLElement {
  const rows: HTMLElement[] = [];
  if (diff.composer !== undefined)
    rows.push(el('dt', {}, t('composer')), el('dd', {}, nameLink.current(diff.composer, 'composer')));
  if (diff.type !== undefined) rows.push(el('dt', {}, t('workType')), el('dd', {}, workTypeText(diff.type)));
  if (diff.performers !== undefined) {
    const people = groupedPerformers(diff.performers).map((g) =>
      el('li', {}, g.roles.map(roleText).join(' / ') + ' ', nameLink.current(g.name, 'performer')));
    rows.push(el('dt', {}, t('performers')), el('dd', {}, el('ul', {}, ...people)));
  }
  return el('div', { class: 'work-info-panel', id, role: 'dialog', 'aria-label': t('workDetails') },
    el('h4', {}, t('workDetails')), el('dl', {}, ...rows));
}

function place(button: HTMLElement, panel: HTMLElement, max: number): void {
  const vw = document.documentElement.clientWidth || window.innerWidth;
  const vh = window.innerHeight;
  panel.style.maxWidth = Math.min(max, vw - 2 * EDGE) + 'px';
  const r = button.getBoundingClientRect();
  const w = panel.offsetWidth;
  const h = panel.offsetHeight;
  let left = r.right + 6;
  if (left + w > vw - EDGE) left = r.left - 6 - w;
  left = Math.max(EDGE, Math.min(left, vw - EDGE - w));
  let top = r.top;
  top = Math.max(EDGE, Math.min(top, vh - EDGE - h));
  panel.style.left = left + 'px';
  panel.style.top = top + 'px';
}

function openInfo(button: HTMLButtonElement, diff: WorkDifferences, style: WorkTitleStyle): void {
  if (open?.button === button) return;
  closeWorkInfo();
  const panel = panelFor(diff, button.id ? button.id + '-panel' : '');
  const cleanup = new Disposables();
  open = { button, panel, cleanup };
  keepInside(panel);
  button.after(panel);
  button.setAttribute('aria-expanded', 'true');
  if (panel.id) button.setAttribute('aria-controls', panel.id);
  place(button, panel, style === 'profile' ? 440 : 280);

  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  cleanup.add(cancel);
  const inside = (n: EventTarget | null) => n instanceof Node && (button.contains(n) || panel.contains(n));
  const later = () => {
    cancel();
    timer = setTimeout(() => {
      timer = null;
      if (!inside(document.activeElement) && !button.matches(':hover') && !panel.matches(':hover')) closeWorkInfo();
    }, INFO_CLOSE_MS);
  };
  for (const target of [button, panel]) {
    cleanup.listen(target, 'pointerenter', cancel);
    cleanup.listen(target, 'pointerleave', later);
    cleanup.listen(target, 'focusin', cancel);
    cleanup.listen(target, 'focusout', (e: Event) => {
      if (!inside((e as FocusEvent).relatedTarget)) later();
    });
  }
  cleanup.listen(document, 'pointerdown', (e: Event) => {
    if (!inside(e.target)) closeWorkInfo();
  }, true);
  cleanup.listen(window, 'resize', () => closeWorkInfo());
  cleanup.listen(window, 'scroll', () => closeWorkInfo(), true);
  const watch = new MutationObserver(() => {
    if (!button.isConnected) closeWorkInfo();
  });
  watch.observe(document.body, { childList: true, subtree: true });
  cleanup.add(() => watch.disconnect());
}

// Clicks and keys on the button and the panel stay here: the card behind does not see them.
function keepInside(node: HTMLElement): void {
  node.addEventListener('click', (e) => e.stopPropagation());
  node.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closeWorkInfo(true);
    }
    if (e.key === 'Escape' || e.key === 'Enter' || e.key === ' ') e.stopPropagation();
  });
}

/**
 * A work's title line: the title or "—"; a position first for a work without tracks on media that
 * print positions; the information button (before the title on cards, after it in the profile) when
 * the work changes its item's values; in the profile the length of a work without tracks at the end.
 */
export function workTitleRow(item: CdRecord, work: Work, style: WorkTitleStyle, id?: string): HTMLElement {
  const row = el('div', { class: 'work-line work-line-' + style });
  const noTracks = !Array.isArray(work.tracks) || work.tracks.length === 0;
  const title = str(work.title).trim();
  const parts: Array<HTMLElement | string> = [];
  if (noTracks && !NUMBERED.has(mediumOf(item)) && str(work.position).trim())
    parts.push(el('span', { class: 'work-pos' }, str(work.position).trim()));
  const titleEl = el('span', { class: 'work-name' }, title || '—');
  const diff = workOverrides(item, work);
  let button: HTMLButtonElement | null = null;
  if (hasOverrides(diff)) {
    const label = `${t('workDetails')}: ${title || str(item.title)}`;
    button = el('button', { type: 'button', class: 'icon work-info', id, 'aria-label': label, title: label, 'aria-expanded': 'false', 'aria-haspopup': 'dialog' }, 'i');
    const b = button;
    b.addEventListener('pointerenter', () => openInfo(b, diff, style));
    b.addEventListener('focus', () => openInfo(b, diff, style));
    b.addEventListener('click', () => openInfo(b, diff, style));
    keepInside(b);
  }
  if (button && style === 'card') parts.push(button);
  parts.push(titleEl);
  if (button && style === 'profile') parts.push(button);
  if (style === 'profile' && noTracks && str(work.duration).trim()) parts.push(el('span', { class: 'work-dur' }, str(work.duration).trim()));
  row.append(...parts);
  return row;
}
