// What the editor and the profile take from the shelf: the card-field picker, the current view and
// its add text, removal with Undo, and medium texts.
import type { CdRecord, Meta } from '../core/doc';
import { state } from '../data/state';
import { t } from '../i18n/texts';
import { capFields, cardFields, fieldPicker, type FieldPickerState } from '../shelf/fields';
import { shelfApi } from '../shelf/hooks';
import { mediumSummary as shelfSummary, mediumText as shelfText, viewMedium } from '../shelf/rules';

export type { FieldPickerState };

/** The medium text of one item: a name for "other", the raw code outside the known media. */
export const mediumText = (item: { medium?: unknown; mediumName?: unknown } | null | undefined): string =>
  shelfText({ id: '', title: '', medium: item?.medium as string | undefined, mediumName: item?.mediumName });

/** "2 CD · 1 DVD": items per medium text in order of first appearance. */
export const mediumSummary = (items: readonly CdRecord[]): string => shelfSummary(items);

export const fromShelf = {
  fieldPicker,
  defaultFields: (): string[] => cardFields(state.meta),
  capFields: (list: unknown): string[] => capFields(list),
  view: (): string => shelfApi.currentView.current(),
  /** The add text of the current view ("Add release", "Add a CD"...). */
  addText: (): string => {
    const m = viewMedium(shelfApi.currentView.current());
    return m && m !== 'other' ? t('addMedium.' + m) : t('addRelease');
  },
  /** Removes items with Undo; throws when the removal failed (the shelf has said so). */
  removeItems: async (items: CdRecord[]): Promise<void> => {
    if (!(await shelfApi.removeCds.current(items))) throw new Error('not removed');
  },
  /** The after-work of a removal another save already made, with its own toast. */
  finishRemoval: (items: CdRecord[], before: Meta, message: string): void => shelfApi.finishDiscRemoval.current(items, before, message),
};
