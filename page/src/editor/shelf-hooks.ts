// What the editor and the profile need from the shelf: the card-field picker, the current view, the
// removal of items with Undo, and medium texts. The shelf provides its own; until then these
// fallbacks keep both windows working (a plain card-field summary, a removal with Undo through the
// storage layer).
import { MEDIA, clone, releaseSet, type CdRecord, type Meta } from '../core/doc';
import { Provider } from '../core/events';
import { state } from '../data/state';
import { commitMeta } from '../data/meta';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { toast } from '../ui/toast';
import { dropFromFavorites, restoreToFavorites } from '../catalogue/favorites';
import { str } from '../catalogue/values';

export const CARD_FIELD_MAX = 6;
const FAV_TAGS_OFF = '-albums';

/** The medium text of one item: a name for "other", the raw code outside the known media. */
export function mediumText(item: { medium?: unknown; mediumName?: unknown } | null | undefined): string {
  const code = str(item?.medium) || 'cd';
  if (code === 'other' && str(item?.mediumName).trim()) return str(item?.mediumName).trim();
  if (code === 'usb' || code === 'sd') return t('medium.' + code);
  if (!(MEDIA as readonly string[]).includes(code)) return code;
  return t('medium.' + code);
}

/** "2 CD · 1 DVD": items per medium text in order of first appearance. */
export function mediumSummary(items: readonly CdRecord[]): string {
  const counts = new Map<string, number>();
  for (const i of items) {
    const m = mediumText(i);
    counts.set(m, (counts.get(m) ?? 0) + 1);
  }
  return [...counts].map(([m, n]) => `${n} ${m}`).join(' · ');
}

/** A card-field list cleaned: "workTypes" read as "works", no duplicates, six at most, the marker kept. */
export function capFieldsFallback(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const marker = list.includes(FAV_TAGS_OFF);
  const out: string[] = [];
  for (const v of list) {
    const f = String(v) === 'workTypes' ? 'works' : String(v);
    if (f === FAV_TAGS_OFF || out.includes(f)) continue;
    if (out.length < CARD_FIELD_MAX) out.push(f);
  }
  if (marker) out.push(FAV_TAGS_OFF);
  return out;
}

export interface FieldPickerState {
  open: boolean;
}

export type FieldPicker = (
  box: HTMLElement,
  idBase: string,
  chosen: readonly string[],
  pick: FieldPickerState,
  onChange: (list: string[]) => void,
  extra?: HTMLElement | null,
) => void;

// Until the shelf's picker arrives: the chosen fields as a line, and the caller's extra content.
const plainPicker: FieldPicker = (box, idBase, chosen, _pick, _onChange, extra) => {
  const names = chosen.filter((f) => f !== FAV_TAGS_OFF);
  box.replaceChildren(el('p', { id: idBase + '-summary', class: 'hint', text: names.length ? names.join(' · ') : t('cardFieldsNone') }), extra ?? '');
};

export const shelfHooks = {
  /** The card-field picker (`fieldPicker`). */
  fieldPicker: new Provider<FieldPicker>(plainPicker),
  /** The collection's default card fields (`cardFields`). */
  defaultFields: new Provider<() => string[]>(() => capFieldsFallback(state.meta.settings.cardFields)),
  /** A cleaned card-field list (`capFields`). */
  capFields: new Provider<(list: unknown) => string[]>(capFieldsFallback),
  /** The shelf's current view: "all", "media:<category>", a favorite's id, "music" or "pl:<id>". */
  view: new Provider<() => string>(() => 'all'),
  /** The add text of the current view ("Add release", "Add a CD"...). */
  addText: new Provider<() => string>(() => t('addRelease')),
  /** Removes items with Undo (`removeCds`); throws when the removal failed. */
  removeItems: new Provider<(items: CdRecord[]) => Promise<void>>((items) => removeWithUndo(items)),
  /** The after-work of a removal another save already made (`finishDiscRemoval`), with its own toast. */
  finishRemoval: new Provider<(items: CdRecord[], before: Meta, message: string) => void>((items, before, message) =>
    afterRemoval(items, before, message),
  ),
  /** Narrows the shelf to a name (the profile closes first). */
  showName: new Provider<(name: string, kind: 'composer' | 'performer') => void>(() => {}),
};

// ---- removal with Undo, until the shelf's own arrives ------------------------------------------

const UNDO_AUDIO_MS = 10_000;

async function removeWithUndo(items: CdRecord[]): Promise<void> {
  const backend = state.backend;
  if (!backend) throw new Error('no storage');
  const before = clone(state.meta);
  const ids = items.map((i) => i.id);
  if (backend.saveRelease) await backend.saveRelease([], ids, []);
  else for (const id of ids) await backend.remove(id);
  afterRemoval(items, before, items.length === 1 ? t('toastRemoved', { title: str(items[0].title) }) : t('toastRemovedN', { n: items.length }));
}

function afterRemoval(items: CdRecord[], before: Meta, message: string): void {
  const copies = items.map((i) => clone(i));
  const ids = copies.map((c) => c.id);
  const places = dropFromFavorites(clone(before), ids);
  if (state.meta.albums.some((a) => a.cdIds.some((id) => ids.includes(id))))
    void commitMeta((m) => void dropFromFavorites(m, ids));
  const backend = state.backend;
  const deleteAudio = async () => {
    if (backend?.kind !== 'desktop') return;
    for (const id of ids) {
      try {
        const { host } = await import('../data/host');
        await host('remove_cd_audio', { cdId: id });
      } catch {
        /* ignored */
      }
    }
  };
  if (!backend?.restore) {
    void deleteAudio();
    toast(message);
    return;
  }
  const timer = setTimeout(() => void deleteAudio(), UNDO_AUDIO_MS);
  const undo = async () => {
    clearTimeout(timer);
    try {
      for (const c of copies) await backend.restore!(c);
      await commitMeta((m) => restoreToFavorites(m, places));
      toast(copies.length === 1 ? t('toastRestored', { title: str(copies[0].title) }) : t('toastRestoredN', { n: copies.length }));
    } catch {
      toast(t('toastSaveFail'), { label: t('retrySave'), run: () => void undo() });
    }
  };
  toast(message, { label: t('undo'), run: () => void undo() });
}

/** Whether the item is in a valid set. */
export const inSet = (item: CdRecord | null | undefined): boolean => !!releaseSet(item);
