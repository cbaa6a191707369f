// Applying a chosen release to the item editor: filling the shown form (with the "filled" marks that
// tell later lookups which values came from a lookup), and, for a release of several discs, one entry
// of the editor's session per disc. The editor is reached through the small interfaces below, so that
// these rules run without it.
import { dgNormalizeWorks, type DiscEntry, type LookupResult, type Performer, type Work } from './discogs';

/** The shown form of the editor, as the lookup fills it. */
export interface LookupForm {
  /** A plain field's value (`title`, `composer`, `type`, `medium`, `label`, …). */
  value(field: string): string;
  /** Whether a field carries the filled mark. */
  filled(field: string): boolean;
  /** Sets a field's value and puts or removes its filled mark. */
  setValue(field: string, value: string, filled: boolean): void;
  /** The medium changed: show the fields of the new medium (no resets). */
  mediumChanged(): void;
  /** Replaces the performer rows, marked filled; null gives the editor's empty rows. */
  setPerformers(list: Performer[] | null): void;
  /** Whether every non-empty performer name carries the filled mark. */
  performersAllFilled(): boolean;
  /** Replaces the works, every non-empty input marked filled; null gives the empty works. */
  setWorks(works: Work[] | null): void;
  /** Whether every non-empty works input carries the filled mark. */
  worksAllFilled(): boolean;
  /** Opens the fold of further details. */
  openDetails(): void;
}

/** Names the lookup needs from the page: the editor's media and the display texts. */
export interface FillTexts {
  /** The medium codes of the editor's medium field. */
  media: readonly string[];
  mediumText(code: string): string;
  typeText(code: string): string;
}

const DETAIL_ORDER = [
  'label', 'issuer', 'catalogNo', 'matrixRunout', 'manufacturer', 'madeIn', 'recordingVenue', 'barcode',
  'ifpiMastering', 'ifpiMould', 'recordingYear', 'releaseYear', 'spars',
] as const;

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');

/** Fills the shown form from a result; answers the number of fields filled. */
export function fillFromLookup(form: LookupForm, result: LookupResult, texts: FillTexts): number {
  let n = 0;
  const put = (field: string, value: unknown): boolean => {
    const v = str(value);
    if (v) {
      form.setValue(field, v, true);
      n++;
      return true;
    }
    if (form.filled(field)) form.setValue(field, '', false);
    return false;
  };
  const medium = str(result.medium);
  if (medium) {
    const before = form.value('medium') + '\n' + form.value('mediumName');
    const group = texts.media.includes(medium) ? medium : 'other';
    put('medium', group);
    put('mediumName', str(result.mediumName) || (group === 'other' && medium !== 'other' ? texts.mediumText(medium) : ''));
    // The medium-specific fields follow a medium that changed (redrawing them costs the editor a full pass).
    if (form.value('medium') + '\n' + form.value('mediumName') !== before) form.mediumChanged();
  }
  put('title', result.title);
  put('composer', result.composer);
  const performers = Array.isArray(result.performers) ? result.performers.filter((p) => p && str(p.name)) : [];
  if (performers.length) {
    form.setPerformers(performers.map((p) => ({ name: str(p.name), role: str(p.role) })));
    n += performers.length;
  } else if (form.performersAllFilled()) form.setPerformers(null);
  const works = Array.isArray(result.works) ? result.works.filter((w) => w && typeof w === 'object') : [];
  if (works.length) {
    form.setWorks(works);
    for (const w of works) n += (str(w.title) ? 1 : 0) + (Array.isArray(w.tracks) ? w.tracks.length : 0);
  } else if (form.worksAllFilled()) form.setWorks(null);
  let details = false;
  for (const field of DETAIL_ORDER) details = put(field, (result as Record<string, unknown>)[field]) || details;
  details = put('type', str(result.type) ? texts.typeText(str(result.type)) : '') || details;
  if (details) form.openDetails();
  return n;
}

// ---------------------------------------------------------------------------
// Discs

const samePerformer = (a: Performer, b: Performer) => a.name === b.name && a.role === b.role;

/**
 * The result for one disc (or, without a disc, for the release's own works): a copy of the release
 * without its disc list, with the disc's medium, and its works completed from the release and then
 * normalised for this disc alone.
 */
export function discResult(release: LookupResult, disc?: DiscEntry | null): LookupResult {
  // The disc list stays out of the copy (one disc's copy need not carry every disc), and for a disc
  // the release's own works too (the disc's works take their place). The copy goes as deep as the
  // normalisation below and the form change things: the result, its works, tracks and performers.
  const copy = {} as LookupResult;
  for (const [key, v] of Object.entries(release) as [keyof LookupResult, unknown][]) {
    if (key === 'lookupDiscs' || key === 'lookupDisc' || v === undefined || typeof v === 'function') continue;
    if (key === 'works' && disc) continue;
    (copy as Record<string, unknown>)[key] = Array.isArray(v) ? v.map(copyEntry) : copyEntry(v);
  }
  if (disc) {
    copy.medium = disc.medium;
    copy.mediumName = disc.mediumName;
  }
  const relPerf = Array.isArray(release.performers) ? release.performers : [];
  const works: unknown = disc ? disc.works : release.works;
  copy.works = (Array.isArray(works) ? works : []).map((w: Work) => {
    const out: Work = { ...w, tracks: Array.isArray(w.tracks) ? w.tracks.map(copyEntry) : [] };
    if (!str(out.composer)) out.composer = release.composer ?? '';
    if (!str(out.type) && release.type) out.type = release.type;
    const perf = Array.isArray(w.performers) ? w.performers : [];
    if (!perf.length) out.performers = relPerf.map((p) => ({ ...p }));
    else if (w.performersMode === 'additional') {
      const all = relPerf.map((p) => ({ ...p }));
      for (const p of perf) if (!all.some((q) => samePerformer(p, q))) all.push({ ...p });
      out.performers = all;
    } else out.performers = perf.map((p) => ({ ...p }));
    delete out.performersMode;
    return out;
  });
  return dgNormalizeWorks(copy);
}

/** A copy of one entry of a result's lists (a performer, a track): its own object, values shared. */
function copyEntry<T>(v: T): T {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? { ...v } : v;
}

/** The discs a release offers, or null when it has fewer than two. */
export function discsOf(release: LookupResult | null | undefined): DiscEntry[] | null {
  const discs = Array.isArray(release?.lookupDiscs) ? release!.lookupDiscs.filter((d) => d && Number.isInteger(d.disc) && d.disc > 0) : [];
  return discs.length >= 2 ? discs : null;
}

// ---------------------------------------------------------------------------
// The session of entries

/** One entry of the editor's session, as the lookup sees and changes it. */
export interface LookupEntry {
  id: string;
  number: number;
  existing: boolean;
  include: boolean;
  remove?: boolean;
  lookupDisc?: number;
  favoritesSeed?: string[];
}

/** The editor's session and set form, as the lookup uses them. */
export interface LookupSession {
  form: LookupForm;
  busy(): boolean;
  /** The entries in session order (the lookup changes their flags in place). */
  entries(): LookupEntry[];
  activeId(): string;
  /** Shows another entry (the shown one is captured first). */
  activate(id: string): void;
  /** Stores the shown form into the active entry. */
  capture(): void;
  /**
   * Fills an entry that is not shown as showing it, filling the shown form and capturing it would,
   * without drawing it (after ticking `favorites` for it when given); answers what `fill` answers, or
   * null when the entry has to be shown to be filled.
   */
  fillKept?(id: string, fill: (form: LookupForm) => number, favorites: string[] | null): number | null;
  /** Ends a run of `fillKept` (before the shown form is used or another entry shown); the caller captures the shown form after it. */
  settleKept?(): void;
  redrawTabs(): void;
  lookupSet(): boolean;
  setLookupSet(on: boolean): void;
  /** Whether the form is in set mode, and whether its set is one already stored. */
  inSetMode(): boolean;
  storedSet(): boolean;
  /** The set choice back to "Standalone", or to a new album or box set (with the usual handling; the caller captures the form after `toNewSet`). */
  toStandalone(): void;
  toNewSet(): void;
  setTotal(): number;
  setSetTotal(n: number): void;
  setActiveNumber(n: number): void;
  /** Adds an entry for the stored member of the form's set with this number, if there is one. */
  entryFromStored(number: number): LookupEntry | null;
  /** Adds an entry for a new draft item. */
  newEntry(number: number, title: string): LookupEntry;
  /** The favorites ticked for the shown entry, and ticking them. */
  favorites(): string[];
  setFavorites(ids: string[]): void;
}

/** The multi-disc row: the disc in the select, "Import multiple items", and the ticked discs. */
export interface DiscRow {
  selected: number;
  multiple: boolean;
  ticked: number[];
}

export const isLookupEntry = (e: LookupEntry): boolean => typeof e.lookupDisc === 'number';

function activeEntry(s: LookupSession): LookupEntry | undefined {
  const id = s.activeId();
  return s.entries().find((e) => e.id === id);
}

function firstIncluded(s: LookupSession): LookupEntry | undefined {
  return s.entries().find((e) => e.include);
}

/** Creates or takes one entry per disc and fills each; answers the fields filled per entry id. */
function fillDiscEntries(s: LookupSession, release: LookupResult, discs: DiscEntry[], texts: FillTexts): Map<string, number> {
  const seed = s.favorites();
  const title = str(release.title) || s.form.value('title');
  const counts = new Map<string, number>();
  // The shown form is captured once, at the end (showing another entry captures it on the way).
  let uncaptured = false;
  for (const d of discs) {
    let entry = s.entries().find((e) => e.number === d.disc);
    let made = false;
    if (!entry) {
      entry = s.entryFromStored(d.disc) ?? s.newEntry(d.disc, title);
      made = true;
    }
    if (made) entry.favoritesSeed = [...seed];
    entry.include = true;
    entry.remove = false;
    entry.lookupDisc = d.disc;
    const favorites = !entry.existing && entry.favoritesSeed ? [...entry.favoritesSeed] : null;
    const result = discResult(release, d);
    // An entry not shown is filled where it is kept, when the editor can: showing ten entries one
    // after another to fill them costs far more than the filling.
    if (s.activeId() !== entry.id) {
      const n = s.fillKept?.(entry.id, (form) => fillFromLookup(form, result, texts), favorites);
      if (typeof n === 'number') {
        counts.set(entry.id, n);
        uncaptured = true;
        continue;
      }
    }
    s.settleKept?.();
    if (s.activeId() !== entry.id) s.activate(entry.id);
    if (favorites) s.setFavorites(favorites);
    counts.set(entry.id, fillFromLookup(s.form, result, texts));
    uncaptured = true;
  }
  s.settleKept?.();
  if (uncaptured) s.capture();
  return counts;
}

/**
 * Applies a chosen release to the session; answers the number of fields filled in the entry shown
 * afterwards, and changes `row` to what the disc row shows.
 */
export function applyRelease(s: LookupSession, release: LookupResult, row: DiscRow, texts: FillTexts): number {
  const discs = discsOf(release);
  if (!discs) {
    const active = activeEntry(s);
    for (const e of s.entries()) if (isLookupEntry(e) && !e.existing && e !== active) e.include = false;
    if (s.lookupSet() && !s.storedSet()) {
      s.toStandalone();
      s.setActiveNumber(1);
      s.setLookupSet(false);
    }
    const shown = activeEntry(s);
    if (shown) {
      shown.include = true;
      shown.lookupDisc = 0;
    }
    const n = fillFromLookup(s.form, discResult(release), texts);
    s.capture();
    s.redrawTabs();
    row.multiple = false;
    row.ticked = [];
    return n;
  }
  const before = s.activeId();
  if (!s.inSetMode()) {
    s.toNewSet();
    if (str(release.title)) s.form.setValue('title', str(release.title), true);
    s.setLookupSet(true);
  }
  const numbers = discs.map((d) => d.disc);
  for (const e of s.entries()) if (isLookupEntry(e) && !e.existing && !numbers.includes(e.lookupDisc!)) e.include = false;
  if (s.setTotal() < discs.length) s.setSetTotal(discs.length);
  const counts = fillDiscEntries(s, release, discs, texts);
  row.multiple = true;
  row.ticked = [...numbers];
  const back = s.entries().find((e) => e.id === before && e.include) ?? firstIncluded(s);
  if (back && back.id !== s.activeId()) s.activate(back.id);
  const shown = activeEntry(s);
  row.selected = shown?.lookupDisc || release.lookupDisc || numbers[0];
  s.redrawTabs();
  // The count names what the shown entry received.
  return (shown && counts.get(shown.id)) ?? 0;
}

/**
 * The ticked discs or "Import multiple items" changed: every lookup entry is included exactly when
 * its disc is ticked (or, without "Import multiple items", when it is the disc in the select).
 */
export function syncDiscChoices(s: LookupSession, release: LookupResult, row: DiscRow, texts: FillTexts): void {
  if (s.busy()) return;
  const discs = discsOf(release);
  if (!discs) return;
  s.capture();
  if (row.multiple && !s.inSetMode()) {
    s.toNewSet();
    if (!s.form.value('title') && str(release.title)) s.form.setValue('title', str(release.title), true);
    s.setLookupSet(true);
    if (!s.entries().some(isLookupEntry)) {
      const before = s.activeId();
      if (s.setTotal() < discs.length) s.setSetTotal(discs.length);
      fillDiscEntries(s, release, discs, texts);
      if (s.activeId() !== before && s.entries().some((e) => e.id === before && e.include)) s.activate(before);
    } else s.capture();
  }
  for (const e of s.entries()) {
    if (!isLookupEntry(e)) continue;
    e.include = row.multiple ? row.ticked.includes(e.lookupDisc!) : e.lookupDisc === row.selected;
    if (e.include) e.remove = false;
  }
  const active = activeEntry(s);
  if (!active?.include) {
    const first = firstIncluded(s);
    if (first && first.id !== s.activeId()) s.activate(first.id);
  }
  s.redrawTabs();
}

/** Another disc chosen in the select. */
export function chooseDisc(s: LookupSession, release: LookupResult, row: DiscRow, disc: number, texts: FillTexts): void {
  if (s.busy()) return;
  const discs = discsOf(release);
  const d = discs?.find((x) => x.disc === disc);
  if (!d) return;
  row.selected = disc;
  const entry = s.entries().find((e) => isLookupEntry(e) && e.lookupDisc === disc);
  if (entry) {
    if (!row.multiple) {
      for (const e of s.entries()) if (isLookupEntry(e)) e.include = e === entry;
      entry.remove = false;
    }
    if (entry.include && entry.id !== s.activeId()) s.activate(entry.id);
    s.redrawTabs();
    return;
  }
  fillFromLookup(s.form, discResult(release, d), texts);
  s.capture();
}

/** A lookup entry was removed in the editor: its disc is no longer ticked. */
export function discRemoved(row: DiscRow, entry: LookupEntry): void {
  if (isLookupEntry(entry)) row.ticked = row.ticked.filter((d) => d !== entry.lookupDisc);
}
