// "Link existing items": standalone items of the collection ticked and linked into a set, saved
// together in one change.
import type { CdRecord } from '../../core/doc';
import { state } from '../../data/state';
import { t } from '../../i18n/texts';
import { el } from '../../ui/dom';
import { schedule } from '../../ui/render';
import { toast } from '../../ui/toast';
import { linkIntoSet, standaloneItems } from '../sets';

/** Saves several records at once: the storage layer's `changeDiscs` where it has one, else one by one. */
export async function saveTogether(records: CdRecord[]): Promise<void> {
  const backend = state.backend;
  if (!backend) throw new Error('no storage');
  if (backend.changeDiscs) await backend.changeDiscs(records, []);
  else for (const r of records) await backend.update(r.id, r);
}

export interface LinkState {
  open: boolean;
  ticked: Set<string>;
}

export const newLinkState = (): LinkState => ({ open: false, ticked: new Set() });

/**
 * The button "Link existing items" and its section for a set's profile. `redraw` draws the profile
 * again (with the same state record); the caller places both elements.
 */
export function linkSection(setId: string, ls: LinkState, redraw: () => void): { button: HTMLButtonElement; section: HTMLElement } {
  const button = el('button', { type: 'button', id: 'link-toggle', 'aria-expanded': String(ls.open), 'aria-controls': 'link-section' }, t('linkDiscs'));
  const candidates = standaloneItems(state.cds);
  const list = el('div', { class: 'link-list', role: 'group', 'aria-label': t('linkDiscs') });
  candidates.forEach((c, i) => {
    const box = el('input', { type: 'checkbox', id: 'link-item-' + i, value: c.id });
    box.checked = ls.ticked.has(c.id);
    box.addEventListener('change', () => (box.checked ? ls.ticked.add(c.id) : ls.ticked.delete(c.id)));
    list.append(el('label', { class: 'link-item', for: 'link-item-' + i }, box, el('span', {}, String(c.title ?? ''))));
  });
  if (!candidates.length) list.append(el('p', { class: 'hint' }, t('noUnlinked')));
  const go = el('button', { type: 'button', id: 'link-go', class: 'primary', disabled: !candidates.length }, t('linkSelected'));
  const section = el('section', { id: 'link-section', class: 'link-section', hidden: !ls.open, 'aria-labelledby': 'link-head' },
    el('h3', { id: 'link-head' }, t('linkDiscs')), list, el('div', { class: 'actions' }, go));
  button.addEventListener('click', () => {
    ls.open = !ls.open;
    schedule(redraw);
  });
  go.addEventListener('click', async () => {
    const chosen = candidates.filter((c) => ls.ticked.has(c.id));
    if (!chosen.length) return;
    const records = linkIntoSet(setId, chosen, state.cds);
    if (!records) {
      toast(t('toastSaveFail'));
      return;
    }
    go.disabled = true;
    try {
      await saveTogether(records);
    } catch {
      go.disabled = false;
      toast(t('toastSaveFail'));
      return;
    }
    ls.open = false;
    ls.ticked.clear();
    schedule(redraw);
    toast(t('setLinked'));
  });
  return { button, section };
}
