// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { CARD_FIELD_MAX, FAV_TAGS_OFF, capFields, cardFields, fieldPicker, fieldsFor, newFieldPickerState, toggleField } from '../../src/shelf/fields';

describe('cleaning a card-field list', () => {
  it.each([
    ['eight fields keep the first six', ['composer', 'performers', 'works', 'label', 'issuer', 'notes', 'barcode', 'hub'], ['composer', 'performers', 'works', 'label', 'issuer', 'notes']],
    ['the marker does not count and goes to the end', ['-albums', 'composer', 'performers', 'works', 'label', 'issuer', 'notes', 'hub'], ['composer', 'performers', 'works', 'label', 'issuer', 'notes', '-albums']],
    ['the older name workTypes reads as works, duplicates go', ['workTypes', 'works', 'label', 'label'], ['works', 'label']],
    ['not a list gives none', 'composer', []],
    ['values that are not text go', ['composer', 3, null], ['composer']],
  ])('%s', (_, list, out) => expect(capFields(list)).toEqual(out));
});

describe('the default and an item\'s own fields', () => {
  it.each([
    ['the setting wins', { cardFields: ['works'] }, ['works']],
    ['built from older settings, all on', {}, ['composer', 'performers', 'label', 'issuer', 'recordingYear', 'releaseYear']],
    ['older settings off', { show_performers: false, show_publisher: false, show_years: false }, ['composer']],
    ['only years off', { show_years: false }, ['composer', 'performers', 'label', 'issuer']],
  ])('%s', (_, settings, out) => expect(cardFields({ settings })).toEqual(out));

  it('an item with its own list follows it, else the default', () => {
    const meta = { settings: { cardFields: ['label'] } };
    expect(fieldsFor({ id: 'a', title: 'x', cardFields: ['notes', FAV_TAGS_OFF] }, meta)).toEqual(['notes', FAV_TAGS_OFF]);
    expect(fieldsFor({ id: 'a', title: 'x' }, meta)).toEqual(['label']);
  });

  it('toggling moves a ticked field to the end, keeps the marker last and refuses a seventh', () => {
    expect(toggleField(['composer', 'label', FAV_TAGS_OFF], 'composer', true)).toEqual(['label', 'composer', FAV_TAGS_OFF]);
    expect(toggleField(['composer', 'label'], 'composer', false)).toEqual(['label']);
    const six = ['composer', 'performers', 'works', 'label', 'issuer', 'notes'];
    expect(toggleField(six, 'hub', true)).toEqual(six);
  });
});

describe('the picker', () => {
  it('with six chosen the other boxes are disabled, the tags box still works and hands back the marker', () => {
    const box = document.createElement('div');
    document.body.append(box);
    const got: string[][] = [];
    const six = ['composer', 'performers', 'works', 'label', 'issuer', 'notes'];
    fieldPicker(box, 'cf', six, { open: true }, (f) => got.push(f));
    const hub = box.querySelector<HTMLInputElement>('#cf-hub')!;
    const composer = box.querySelector<HTMLInputElement>('#cf-composer')!;
    expect([hub.disabled, composer.disabled, composer.checked]).toEqual([true, false, true]);
    expect(box.querySelector('.hint')!.textContent).toBe(`The title is always shown. Choose up to ${CARD_FIELD_MAX} more (6 chosen).`);
    const tags = box.querySelector<HTMLInputElement>('#cf-albums')!;
    tags.checked = false;
    tags.dispatchEvent(new Event('change'));
    expect(got).toEqual([[...six, FAV_TAGS_OFF]]);
    // unticking one frees the others
    const c = box.querySelector<HTMLInputElement>('#cf-composer')!;
    c.checked = false;
    c.dispatchEvent(new Event('change'));
    expect(got[1]).toEqual(['performers', 'works', 'label', 'issuer', 'notes', FAV_TAGS_OFF]);
    expect(box.querySelector<HTMLInputElement>('#cf-hub')!.disabled).toBe(false);
  });

  it('summary reads the labels in card order, "Title only" when nothing is chosen, and the toggle folds', () => {
    const box = document.createElement('div');
    document.body.append(box);
    const state = newFieldPickerState();
    fieldPicker(box, 'ff', ['label', 'composer'], state, () => {});
    expect(box.querySelector('.cf-chosen')!.textContent).toBe('Composer · Label · Favorites');
    expect(box.querySelector<HTMLElement>('#ff-list')!.hidden).toBe(true);
    box.querySelector<HTMLButtonElement>('#ff-toggle')!.click();
    expect([state.open, box.querySelector('#ff-toggle')!.textContent, box.querySelector<HTMLElement>('#ff-list')!.hidden]).toEqual([true, 'Hide choices', false]);
    fieldPicker(box, 'ff', [FAV_TAGS_OFF], state, () => {});
    expect(box.querySelector('.cf-chosen')!.textContent).toBe('Title only');
  });
});
