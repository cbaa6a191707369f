// The lookup flow of the item editor: searching the sources, choosing a candidate, applying it to the
// editor's session, the cover search after a choice, and the reset. The panel (panel.ts) draws it; the
// flow reaches the panel through `LookupView` and the editor through `LookupSession`.
//
// Every search, choice and reset moves the run counter; an answer that comes back after the counter
// moved on is dropped without touching anything.
import { t } from '../i18n/texts';
import { applyRelease, chooseDisc, discRemoved, discsOf, syncDiscChoices, type DiscRow, type FillTexts, type LookupEntry, type LookupSession } from './apply';
import { findCover, type CoverDeps } from './cover';
import type { LookupResult } from './discogs';
import { LookupError, type Candidate, type LookupSource } from './sources';

/** The editor's cover field, as the lookup uses it. */
export interface LookupCover {
  /** A cover the person chose (the drop zone without the filled mark), or a stored cover file not yet touched. */
  userCover(): boolean;
  /** The shown cover came from a lookup. */
  fromLookup(): boolean;
  /** Removes a lookup's cover, leaving the field as if it had none. */
  remove(): void;
  /** The shown form has no picture, no stored cover file and an untouched cover. */
  emptyUntouched(): boolean;
  /** Makes the picture the shown cover: filled mark, counted as touched. */
  place(data: string): void;
  /** The entry's kept state has no picture and no cover file. */
  snapshotEmpty(id: string): boolean;
  /** Writes the picture into the entry's kept state (no file, touched, crop reset, filled) and marks it changed. */
  writeSnapshot(id: string, data: string): void;
}

export interface LookupEditor extends LookupSession {
  cover: LookupCover;
}

export type UseState = 'use' | 'busy' | 'inUse';

export interface LookupView {
  query(): string;
  setQuery(q: string): void;
  focusQuery(): void;
  message(text: string): void;
  searchEnabled(on: boolean): void;
  /** Shows the candidates (an empty list clears them). */
  candidates(list: Candidate[]): void;
  useButton(index: number, state: UseState): void;
  /** Shows the multi-disc row for a release, or hides it (null). */
  discRow(release: LookupResult | null, row: DiscRow): void;
  stopCamera(): void;
}

export interface LookupDeps {
  sources: LookupSource[];
  editor: () => LookupEditor | null;
  texts: FillTexts;
  cover: () => CoverDeps;
}

export function failureText(e: unknown): string {
  const code = e instanceof LookupError ? e.code : 'offline';
  return code === 'busy' ? t('lookupBusy') : code === 'auth' ? t('lookupToken') : t('lookupFail');
}

export class Lookup {
  /** The run counter (`lookupRun`). */
  run = 0;
  /** The multi-disc release offered (`lookupDiscRelease`), or null. */
  discRelease: LookupResult | null = null;
  row: DiscRow = { selected: 1, multiple: false, ticked: [] };
  /** When the last chosen release was applied to the editor (performance time; for the benchmark). */
  appliedAt = 0;
  private shown: Candidate[] = [];
  private searchedFor = '';

  constructor(
    private view: LookupView,
    private deps: LookupDeps,
  ) {}

  private busy(): boolean {
    return this.deps.editor()?.busy() ?? false;
  }

  /** Search (the Search button, or Enter in the box). */
  async runLookup(): Promise<void> {
    if (this.busy()) return;
    this.view.candidates([]);
    this.shown = [];
    const run = ++this.run;
    const q = this.view.query().trim();
    if (!q) {
      this.view.message(t('lookupEmptyQ'));
      this.view.focusQuery();
      return;
    }
    this.view.message(t('lookupSearching'));
    this.view.searchEnabled(false);
    const medium = this.deps.editor()?.form.value('medium') || 'cd';
    try {
      let list: Candidate[] = [];
      for (const source of this.deps.sources) {
        list = await source.search(q, { medium });
        if (list.length) break;
      }
      if (run !== this.run) return;
      this.shown = list;
      this.searchedFor = q;
      this.view.candidates(list);
      this.view.message(list.length === 0 ? t('lookupNone', { q }) : list.length === 1 ? t('lookupOne') : t('lookupMany', { n: list.length }));
    } catch (e) {
      if (run === this.run) this.view.message(failureText(e));
    } finally {
      if (run === this.run) this.view.searchEnabled(true);
    }
  }

  /** Choosing the candidate at `index` of the list. */
  async useLookup(index: number): Promise<void> {
    const candidate = this.shown[index];
    const editor = this.deps.editor();
    if (!candidate || !editor || editor.busy()) return;
    const run = ++this.run;
    this.hideDiscRow();
    this.view.useButton(index, 'busy');
    this.view.message(t('lookupLoading'));
    let result: LookupResult;
    try {
      result = await candidate.source.details(candidate, this.searchedFor);
    } catch (e) {
      if (run === this.run) {
        this.view.useButton(index, 'use');
        this.view.message(failureText(e));
      }
      return;
    }
    if (run !== this.run) return;
    const now = this.deps.editor();
    if (!now || now.busy()) {
      this.view.useButton(index, 'use');
      this.view.message(t('discImportBusy'));
      return;
    }
    this.discRelease = discsOf(result) ? result : null;
    const n = applyRelease(now, result, this.row, this.deps.texts);
    this.appliedAt = typeof performance !== 'undefined' ? performance.now() : Date.now();
    this.view.discRow(this.discRelease, this.row);
    this.shown.forEach((_, i) => this.view.useButton(i, i === index ? 'inUse' : 'use'));
    const done = n > 0 ? t('lookupFilled', { n, source: candidate.source.name }) : t('lookupNothing');
    await this.coverFor(run, now, result, done);
  }

  private async coverFor(run: number, editor: LookupEditor, result: LookupResult, done: string): Promise<void> {
    const target = editor.activeId();
    const cover = editor.cover;
    if (cover.userCover()) {
      this.view.message(done);
      return;
    }
    if (cover.fromLookup()) cover.remove();
    this.view.message(done + ' ' + t('coverSearching'));
    const found = await findCover(result, this.deps.cover());
    if (run !== this.run) return;
    const still = this.deps.editor();
    if (!found) {
      this.view.message(done + ' ' + t('coverNone'));
      return;
    }
    let applied = false;
    if (still && still.entries().some((e) => e.id === target)) {
      const set = still.inSetMode();
      if ((set || still.activeId() === target) && still.cover.emptyUntouched()) {
        still.cover.place(found.data);
        still.capture();
        applied = true;
      } else if (!set && still.activeId() !== target && still.cover.snapshotEmpty(target)) {
        still.cover.writeSnapshot(target, found.data);
        applied = true;
      }
    }
    this.view.message(applied ? done + ' ' + t(found.exact ? 'coverFoundExact' : 'coverFound') : done);
  }

  /** The ticked discs or "Import multiple items" changed. */
  discChoicesChanged(): void {
    const editor = this.deps.editor();
    if (!editor || !this.discRelease || editor.busy()) return;
    syncDiscChoices(editor, this.discRelease, this.row, this.deps.texts);
    this.view.discRow(this.discRelease, this.row);
  }

  /** Another disc chosen in the select. */
  discChosen(disc: number): void {
    const editor = this.deps.editor();
    if (!editor || !this.discRelease || editor.busy()) return;
    chooseDisc(editor, this.discRelease, this.row, disc, this.deps.texts);
    this.view.discRow(this.discRelease, this.row);
  }

  /** A lookup entry was removed in the editor. */
  entryRemoved(entry: LookupEntry): void {
    discRemoved(this.row, entry);
    if (this.discRelease) this.view.discRow(this.discRelease, this.row);
  }

  /** Entries were removed in the editor: a disc without its entry is no longer ticked. */
  pruneTicks(): void {
    const editor = this.deps.editor();
    if (!editor || !this.discRelease) return;
    const held = new Set(editor.entries().map((e) => e.lookupDisc));
    this.row.ticked = this.row.ticked.filter((d) => held.has(d));
    this.view.discRow(this.discRelease, this.row);
  }

  /** The set choice went back to "Standalone": "Import multiple items" is cleared. */
  multipleCleared(): void {
    this.row.multiple = false;
    if (this.discRelease) this.view.discRow(this.discRelease, this.row);
  }

  /** A barcode read by a scanner. */
  foundBarcode(code: string): Promise<void> {
    this.view.setQuery(code);
    this.view.message(t('scanFound', { code }));
    return this.runLookup();
  }

  private hideDiscRow(): void {
    this.discRelease = null;
    this.row = { selected: 1, multiple: false, ticked: [] };
    this.view.discRow(null, this.row);
  }

  /** Clears the panel (another item opened, the medium changed). */
  resetLookup(): void {
    this.view.stopCamera();
    this.hideDiscRow();
    this.run++;
    this.shown = [];
    this.view.setQuery('');
    this.view.candidates([]);
    this.view.message('');
    this.view.searchEnabled(true);
  }
}
