// The filter panel: four groups of tick boxes (medium only in the music view), the performer role
// choice, and "Clear filters" / "Done". Drawn only while open; ids stay the same between draws so
// the focus and each list's scroll position survive.
import type { CdRecord } from '../core/doc';
import { roleText, workTypeText } from '../catalogue';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import type { ShelfModel } from './model';
import { SHELF_MEDIA, categoryName, filterCount, filterOptions, splitPair, type Filters } from './rules';

export type FilterCategory = keyof Filters;

export interface FilterActions {
  toggle(cat: FilterCategory, value: string, on: boolean): void;
  role(role: string): void;
  clear(): void;
  done(): void;
}

function options(cat: FilterCategory, values: readonly string[], chosen: readonly string[], label: (v: string) => string, showEmpty: boolean): HTMLElement {
  const list = el('div', { class: 'f-options', id: `f-${cat}-options`, dataset: { keepScroll: '' } });
  values.forEach((v, i) => {
    const id = `f-${cat}-choice-${i}`;
    list.append(
      el('label', { class: 'f-choice', for: id },
        el('input', { type: 'checkbox', id, props: { checked: chosen.includes(v) }, dataset: { cat, value: v } }),
        el('span', { text: label(v) })),
    );
  });
  if (!values.length && showEmpty) list.append(el('p', { class: 'hint', text: t('statsNone') }));
  return list;
}

export function drawFilters(box: HTMLElement, m: ShelfModel, base: readonly CdRecord[]): void {
  const f = m.filters;
  const o = filterOptions(base, f, m.filterRole);
  const group = (cat: FilterCategory, title: string, ...body: Array<HTMLElement | null>) =>
    el('fieldset', { class: 'f-group', id: 'f-' + cat, tabindex: -1 }, el('legend', { text: title }), ...body);
  const groups: HTMLElement[] = [];
  if (m.view === 'music')
    groups.push(group('medium', t('medium'), options('medium', SHELF_MEDIA, f.medium, categoryName, true)));
  groups.push(group('composer', t('composer'), options('composer', o.composer, f.composer, (v) => v, true)));
  const roleSelect = el(
    'select',
    { id: 'f-role', 'aria-label': t('roleAria'), dataset: { role: '' } },
    el('option', { props: { value: '' }, text: t('fChooseRole') }),
    ...o.roles.map((r) => el('option', { props: { value: r, selected: r === m.filterRole }, text: roleText(r) })),
  );
  roleSelect.value = m.filterRole;
  const chosenPairs = f.performer.length
    ? el('p', { class: 'f-pairs', text: f.performer.map((p) => roleText(splitPair(p).role) + ': ' + splitPair(p).name).join(' · ') })
    : null;
  groups.push(
    group(
      'performer',
      t('performers'),
      el('label', { class: 'f-role' }, el('span', { class: 'sr-only', text: t('roleAria') }), roleSelect),
      m.filterRole ? options('performer', o.performer, f.performer, (p) => splitPair(p).name, true) : null,
      chosenPairs,
    ),
  );
  groups.push(group('type', t('fWorkType'), options('type', o.type, f.type, workTypeText, true)));
  const active = filterCount(f, m.view) > 0;
  box.replaceChildren(
    el('p', { class: 'hint f-help', text: t('fMultiHelp') }),
    el('div', { class: 'f-groups' }, ...groups),
    el(
      'div',
      { class: 'actions' },
      active ? el('button', { type: 'button', id: 'f-clear', text: t('fClear'), dataset: { fact: 'clear' } }) : null,
      el('button', { type: 'button', id: 'f-done', class: 'primary', text: t('done'), dataset: { fact: 'done' } }),
    ),
  );
}

// One set of listeners on the panel for every draw.
export function wireFilters(box: HTMLElement, scope: import('../core/disposables').Disposables, act: FilterActions): void {
  scope.listen(box, 'change', (e) => {
    const target = e.target as HTMLInputElement | HTMLSelectElement;
    if (target.id === 'f-role') return act.role(target.value);
    const d = (target as HTMLInputElement).dataset;
    if (d.cat) act.toggle(d.cat as FilterCategory, d.value ?? '', (target as HTMLInputElement).checked);
  });
  scope.listen(box, 'click', (e) => {
    const b = (e.target as HTMLElement).closest<HTMLElement>('[data-fact]');
    if (!b) return;
    if (b.dataset.fact === 'clear') act.clear();
    else act.done();
  });
}
