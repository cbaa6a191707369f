// The "Display" section's card size slider and the default card fields. The theme buttons sit above
// them in the page's markup.
import type { Disposables } from '../core/disposables';
import { commitMeta } from '../data/meta';
import { state } from '../data/state';
import { el } from '../ui/dom';
import { CARD_MAX, CARD_MIN, cardWidthOf, settingsCardWidth } from './rules';

// The grid's style variable for the card width, in pixels.
export const CARD_WIDTH_VAR = '--card-width';

export interface DisplaySection {
  root: HTMLElement;
  // Sets the slider to the current card width unless the person is moving it.
  render(): void;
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
  const root = el(
    'div',
    { class: 'display-more' },
    el(
      'div',
      { class: 'field card-size' },
      el('label', { id: 'card-size-label', for: 'card-size', i18n: 'cardSize' }),
      el('div', { class: 'slider-row' }, el('span', { class: 'hint', i18n: 'sizeSmaller', 'aria-hidden': 'true' }), slider, el('span', { class: 'hint', i18n: 'sizeLarger', 'aria-hidden': 'true' })),
    ),
  );

  // While it moves the cards follow at once; nothing is saved until it is let go.
  scope.listen(slider, 'input', () => {
    document.getElementById('grid')?.style.setProperty(CARD_WIDTH_VAR, cardWidthOf(slider.value) + 'px');
  });
  scope.listen(slider, 'change', () => {
    const width = cardWidthOf(slider.value);
    void commitMeta((m) => {
      m.settings.cardWidth = width;
      delete m.settings.size;
    });
  });

  return {
    root,
    render() {
      if (document.activeElement === slider) return;
      const width = String(settingsCardWidth(state.meta.settings));
      if (slider.value !== width) slider.value = width;
    },
  };
}
