// The "Display" section's card size slider and the default card fields. The theme buttons sit above
// them in the page's markup.
import type { Disposables } from '../core/disposables';
import { commitMeta } from '../data/meta';
import { state } from '../data/state';
import { el } from '../ui/dom';
import { cardFields, fieldPicker, newFieldPickerState } from '../shelf/fields';
import { gapFor } from '../shelf/grid';
import { CARD_MAX, CARD_MIN, cardWidthOf, settingsCardWidth } from './rules';

// The grid's style variable for the card width, in pixels.
export const CARD_WIDTH_VAR = '--card-w';

// The cards take a width at once, before the shelf draws them again: the grid's variables, and as
// many columns as fit.
function previewWidth(width: number): void {
  const grid = document.getElementById('grid');
  if (!grid) return;
  grid.style.setProperty(CARD_WIDTH_VAR, width + 'px');
  grid.style.setProperty('--card-gap', gapFor(width) + 'px');
  const holder = grid.querySelector<HTMLElement>('.card-grid');
  if (holder) holder.style.gridTemplateColumns = `repeat(auto-fill, var(${CARD_WIDTH_VAR}))`;
}

export interface DisplaySection {
  root: HTMLElement;
  // Sets the slider to the current card width unless the person is moving it, and draws the
  // card-field picker again.
  render(): void;
  // Settings opens: the picker starts folded.
  opened(): void;
}

export function displaySection(scope: Disposables): DisplaySection {
  const slider = el('input', {
    type: 'range',
    id: 'card-size',
    min: CARD_MIN,
    max: CARD_MAX,
    step: 1,
    'aria-labelledby': 'card-size-label',
    props: { value: String(settingsCardWidth(state.meta.settings)) },
  });
  // The default card fields: the shelf's card-field picker, id base "cf".
  const fieldsBox = el('div', { id: 'cf-box', class: 'cf-box' });
  const fields = el(
    'div',
    { class: 'card-fields-default' },
    el('h4', { id: 'cf-head', i18n: 'cardDefault' }),
    el('p', { class: 'hint', i18n: 'cardDefaultHint' }),
    fieldsBox,
  );
  const root = el(
    'div',
    { class: 'display-more' },
    el(
      'div',
      { class: 'field card-size' },
      el('label', { id: 'card-size-label', for: 'card-size', i18n: 'cardSize' }),
      el('div', { class: 'slider-row' }, el('span', { class: 'hint', i18n: 'sizeSmaller', 'aria-hidden': 'true' }), slider, el('span', { class: 'hint', i18n: 'sizeLarger', 'aria-hidden': 'true' })),
    ),
    fields,
  );

  // While it moves the cards follow at once; nothing is saved until it is let go.
  scope.listen(slider, 'input', () => previewWidth(cardWidthOf(slider.value)));
  scope.listen(slider, 'change', () => {
    const width = cardWidthOf(slider.value);
    void commitMeta((m) => {
      m.settings.cardWidth = width;
      delete m.settings.size;
    });
  });

  const picker = newFieldPickerState();
  const drawPicker = () =>
    fieldPicker(fieldsBox, 'cf', cardFields(state.meta), picker, (list) => {
      void commitMeta((m) => {
        m.settings.cardFields = list;
      });
    });

  return {
    root,
    render() {
      drawPicker();
      if (document.activeElement === slider) return;
      const width = String(settingsCardWidth(state.meta.settings));
      if (slider.value !== width) slider.value = width;
    },
    opened() {
      picker.open = false;
    },
  };
}
