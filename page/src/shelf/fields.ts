// Card fields: what a card shows besides its title, the collection default, an item's own choice,
// and the picker that Settings (id base "cf") and the item editor (id base "ff") both draw.
//
//   const picker = newFieldPickerState();          // keeps the choices folded open or shut
//   fieldPicker(box, 'cf', cardFields(meta), picker, (fields) => save(fields), extraNode);
//
// `onChange` gets the cleaned list (at most CARD_FIELD_MAX names, FAV_TAGS_OFF appended when the
// favorites tags are off). The picker draws itself again after each change and keeps the keyboard
// focus by id; the caller may call `fieldPicker` again at any time with new values.
import type { CdRecord, Meta } from '../core/doc';
import { Disposables } from '../core/disposables';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';

export const CARD_FIELD_MAX = 6;
export const FAV_TAGS_OFF = '-albums';

// Field name and the text key of its label, in card order.
export const CARD_FIELDS: ReadonlyArray<{ field: string; label: string }> = [
  { field: 'composer', label: 'composer' },
  { field: 'performers', label: 'performers' },
  { field: 'works', label: 'works' },
  { field: 'totalTime', label: 'totalTimeName' },
  { field: 'label', label: 'label' },
  { field: 'issuer', label: 'issuer' },
  { field: 'recordingYear', label: 'recYear' },
  { field: 'releaseYear', label: 'relYear' },
  { field: 'catalogNo', label: 'catalogNo' },
  { field: 'matrixRunout', label: 'vinylMatrix' },
  { field: 'manufacturer', label: 'manufacturer' },
  { field: 'madeIn', label: 'madeIn' },
  { field: 'recordingVenue', label: 'venue' },
  { field: 'spars', label: 'spars' },
  { field: 'barcode', label: 'barcode' },
  { field: 'ifpiMastering', label: 'ifpiMastering' },
  { field: 'ifpiMould', label: 'ifpiMould' },
  { field: 'hub', label: 'hub' },
  { field: 'type', label: 'cdType' },
  { field: 'notes', label: 'notes' },
];

const FIELD_SET = new Set(CARD_FIELDS.map((f) => f.field));
const FIELD_INDEX = new Map(CARD_FIELDS.map((f, i) => [f.field, i]));

export const fieldLabelKey = (field: string): string => CARD_FIELDS.find((f) => f.field === field)?.label ?? field;

// The picker's three groups (title key and fields); each group lists its boxes in card order.
export const FIELD_GROUPS: ReadonlyArray<{ title: string; fields: readonly string[] }> = [
  { title: 'cardGroupMusic', fields: ['composer', 'performers', 'works', 'type', 'totalTime'] },
  { title: 'cardGroupRelease', fields: ['label', 'issuer', 'recordingYear', 'releaseYear', 'catalogNo'] },
  {
    title: 'cardDetails',
    fields: ['matrixRunout', 'manufacturer', 'madeIn', 'recordingVenue', 'spars', 'barcode', 'ifpiMastering', 'ifpiMould', 'hub', 'notes'],
  },
].map((g) => ({ title: g.title, fields: [...g.fields].sort((a, b) => FIELD_INDEX.get(a)! - FIELD_INDEX.get(b)!) }));

// A cleaned list: the older `workTypes` reads as `works`, duplicates and the marker go, the first six
// names stay, and the marker comes back at the end when the list had it. Anything not a text is
// dropped.
export function capFields(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  let off = false;
  for (const raw of list) {
    if (typeof raw !== 'string') continue;
    if (raw === FAV_TAGS_OFF) {
      off = true;
      continue;
    }
    const name = raw === 'workTypes' ? 'works' : raw;
    if (!out.includes(name)) out.push(name);
  }
  const capped = out.slice(0, CARD_FIELD_MAX);
  if (off) capped.push(FAV_TAGS_OFF);
  return capped;
}

// The collection default: the setting `cardFields`, or one built from the three older settings.
export function cardFields(meta: Pick<Meta, 'settings'>): string[] {
  const s = meta.settings ?? {};
  if (Array.isArray(s.cardFields)) return capFields(s.cardFields);
  const out = ['composer'];
  if (s.show_performers !== false) out.push('performers');
  if (s.show_publisher !== false) out.push('label', 'issuer');
  if (s.show_years !== false) out.push('recordingYear', 'releaseYear');
  return out;
}

// The fields of one item: its own list when it carries one, else the default.
export function fieldsFor(item: CdRecord, meta: Pick<Meta, 'settings'>): string[] {
  return Array.isArray(item.cardFields) ? capFields(item.cardFields) : cardFields(meta);
}

// The chosen fields that count toward the six (known field names, marker left out).
export const countedFields = (fields: readonly string[]): string[] => fields.filter((f) => f !== FAV_TAGS_OFF);

// Toggling one field: the field goes from where it stood and, when ticked, comes at the end. A tick
// past the limit changes nothing.
export function toggleField(fields: readonly string[], field: string, on: boolean): string[] {
  const clean = capFields(fields);
  const off = clean.includes(FAV_TAGS_OFF);
  const names = countedFields(clean).filter((f) => f !== field);
  if (on) {
    if (names.length >= CARD_FIELD_MAX) return clean;
    names.push(field);
  }
  return off ? [...names, FAV_TAGS_OFF] : names;
}

// Favorites tags on (no marker) or off (marker at the end).
export function toggleFavTags(fields: readonly string[], on: boolean): string[] {
  const names = countedFields(capFields(fields));
  return on ? names : [...names, FAV_TAGS_OFF];
}

// The summary line: chosen labels in card order (+ "Favorites" when tags are on), or "Title only".
export function fieldSummary(fields: readonly string[]): string {
  const clean = capFields(fields);
  const parts = CARD_FIELDS.filter((f) => clean.includes(f.field)).map((f) => t(f.label));
  if (!clean.includes(FAV_TAGS_OFF)) parts.push(t('cardFavField'));
  return parts.length ? parts.join(' · ') : t('cardFieldsNone');
}

export interface FieldPickerState {
  open: boolean;
}

export const newFieldPickerState = (): FieldPickerState => ({ open: false });

// Each box's listeners live until the box is drawn again.
const pickerScopes = new WeakMap<HTMLElement, Disposables>();

export function fieldPicker(
  box: HTMLElement,
  idBase: string,
  chosen: readonly string[],
  state: FieldPickerState,
  onChange: (fields: string[]) => void,
  extra?: Node | null,
): void {
  pickerScopes.get(box)?.dispose();
  const scope = new Disposables();
  pickerScopes.set(box, scope);
  const active = document.activeElement as HTMLElement | null;
  const focusId = active && box.contains(active) ? active.id : '';

  let fields = capFields(chosen);
  const redraw = () => fieldPicker(box, idBase, fields, state, onChange, extra);
  const change = (next: string[]) => {
    fields = next;
    onChange([...next]);
    redraw();
  };

  const counted = countedFields(fields).filter((f) => FIELD_SET.has(f));
  const full = countedFields(fields).length >= CARD_FIELD_MAX;
  const listId = idBase + '-list';
  const toggle = el('button', {
    type: 'button',
    class: 'link',
    id: idBase + '-toggle',
    'aria-expanded': String(state.open),
    'aria-controls': listId,
    text: t(state.open ? 'hideFields' : 'changeFields'),
    on: {
      click: () => {
        state.open = !state.open;
        redraw();
      },
    },
    scope,
  });
  const summary = el('p', { class: 'cf-summary' }, el('span', { class: 'cf-chosen', text: fieldSummary(fields) }), ' ', toggle);

  const box1 = (field: string): HTMLElement => {
    const id = `${idBase}-${field}`;
    const on = fields.includes(field);
    const input = el('input', {
      type: 'checkbox',
      id,
      props: { checked: on, disabled: !on && full },
      on: { change: () => change(toggleField(fields, field, input.checked)) },
      scope,
    });
    return el('label', { class: 'cf-box', for: id }, input, el('span', { text: t(fieldLabelKey(field)) }));
  };
  const groups = FIELD_GROUPS.map((g) =>
    el('fieldset', { class: 'cf-group' }, el('legend', { text: t(g.title) }), ...g.fields.map(box1)),
  );
  const tagsId = idBase + '-albums';
  const tags = el('input', {
    type: 'checkbox',
    id: tagsId,
    props: { checked: !fields.includes(FAV_TAGS_OFF) },
    on: { change: () => change(toggleFavTags(fields, tags.checked)) },
    scope,
  });
  const list = el(
    'div',
    { class: 'cf-list', id: listId, props: { hidden: !state.open } },
    el('p', { class: 'hint', text: t('cardFieldsNote', { max: CARD_FIELD_MAX, n: counted.length }) }),
    el('div', { class: 'cf-groups' }, ...groups),
    el('label', { class: 'cf-box cf-tags', for: tagsId }, tags, el('span', { text: t('cardFavBox') })),
    extra ?? null,
  );
  box.classList.add('field-picker');
  box.replaceChildren(summary, list);
  if (focusId) document.getElementById(focusId)?.focus({ preventScroll: true });
}

// Ends a picker's listeners (when its window closes).
export function disposeFieldPicker(box: HTMLElement): void {
  pickerScopes.get(box)?.dispose();
  pickerScopes.delete(box);
}
