// What the editor keeps of an entry that is not shown (its snapshot), and a form over that kept
// state: the online lookup fills an entry that is not shown through it exactly as it would fill the
// shown form (the same values, marks and read-back), without drawing the entry.
//
// Reading the form back is not the identity: performer rows group by name and list their roles in
// the menu's order, vinyl works follow their sides, an empty works list shows one empty work. The
// functions here follow those widgets (catalogue/ui/performers.ts, catalogue/ui/works.ts) step by step.
import { MEDIA, ROLES, WORK_TYPES, type Performer, type SetInfo, type Side, type Work } from '../core/doc';
import { t } from '../i18n/texts';
import { defaultSides, vinylLayout } from '../catalogue/layout';
import { performersFromRows, rowsFromPerformers } from '../catalogue/performers';
import { listOf, str } from '../catalogue/values';
import type { CoverState } from './cover';
import { FORM_FIELDS, type FormValues, type RawWork } from './rules';

/** The inputs of a work row's head and of a track row that can carry the lookup's filled mark. */
export const WORK_HEAD_INPUTS = ['work-position', 'work-title', 'work-duration', 'work-composer', 'work-type'] as const;
export const TRACK_INPUTS = ['track-position', 'track-title', 'track-len'] as const;

/** The lookup's marks on one work row: head inputs and track inputs by class, performer names. */
export interface WorkMarks {
  head: string[];
  tracks: string[][];
  performers: string[];
}

/** The lookup's marks beyond the plain fields: the item's performer names and each work row's. */
export interface RowMarks {
  performers: string[];
  works: WorkMarks[];
}

export interface Snapshot {
  fields: FormValues;
  filled: string[];
  performers: Performer[];
  works: RawWork[];
  sides: Side[];
  shownSide: string;
  folds: Record<string, boolean>;
  cover: CoverState;
  cardChoice: string[] | null;
  favorites: string[];
  storedSet: SetInfo | null;
  marks?: RowMarks;
}

export const FOLDS = ['albumOverall', 'works-set', 'more-details', 'form-audio-set'];
const SIDE_NAME_MAX = 80;

/** What a text input holds after its value is set (line breaks are dropped). */
const inputText = (v: unknown): string => str(v).replace(/[\r\n]/g, '');
const fieldText = (field: string, v: unknown): string => (field === 'notes' ? str(v) : inputText(v));
const ROLE_BIT = new Map<string, number>(ROLES.map((r, i) => [r, 1 << i]));

/** Performer entries as the rows drawn for them read back. */
export function keptPerformers(list: unknown): Performer[] {
  return performersFromRows(
    rowsFromPerformers(listOf<Performer>(list)).map((r) => {
      // The role boxes stand in the menu's order, custom roles after the known ones (each once).
      let known = 0;
      const custom: string[] = [];
      for (const role of r.roles) {
        const v = String(role).trim() || 'Other';
        const k = ROLE_BIT.get(v);
        if (k !== undefined) known |= k;
        else if (!custom.includes(v)) custom.push(v);
      }
      const roles: string[] = [];
      if (known) for (const role of ROLES) if (known & ROLE_BIT.get(role)!) roles.push(role);
      for (const v of custom) roles.push(v);
      return { name: inputText(r.name), roles, custom: '' };
    }),
  );
}

/** The names of the rows drawn for performer entries. */
const rowNames = (list: readonly Performer[]): string[] => rowsFromPerformers(list).map((r) => inputText(r.name).trim()).filter(Boolean);

const workTypeShown = (type: string): string => ((WORK_TYPES as readonly string[]).includes(type) ? t('workType.' + type) : type);

function keptWork(w: Work | null, side: string): RawWork {
  const work = w ?? ({ title: '', composer: '', tracks: [] } as Work);
  const tracks = Array.isArray(work.tracks) ? work.tracks : [];
  const has = tracks.length > 0;
  return {
    side,
    title: inputText(work.title),
    composer: inputText(work.composer),
    type: work.type ? inputText(workTypeShown(str(work.type))) : '',
    position: has ? '' : inputText(work.position),
    duration: has ? '' : inputText(work.duration),
    tracks: has
      ? tracks.map((tr) => ({ title: inputText(tr?.title), duration: inputText(tr?.duration), position: inputText(tr?.position) }))
      : w ? [] : [{ title: '', duration: '', position: '' }],
    performers: keptPerformers(work.performers),
    additional: work.performersMode === 'additional',
  };
}

/** A kept work back as the work the editor draws it from. */
export const workOfKept = (w: RawWork): Work => ({
  title: w.title, composer: w.composer, type: w.type, side: w.side, duration: w.duration, position: w.position,
  tracks: w.tracks.map((tr) => ({ ...tr })), performers: w.performers,
  ...(w.additional && w.performers.length ? { performersMode: 'additional' as const } : {}),
});

const emptyMarks = (): WorkMarks => ({ head: [], tracks: [], performers: [] });

/** The works area of the kept state: its rows (as read back), sides, shown side and marks. */
interface KeptWorks {
  works: RawWork[];
  sides: Side[];
  shown: string;
  marks: WorkMarks[];
}

/**
 * An entry's form kept in memory. It answers and changes what the shown form would, so that the
 * lookup fills it by the same rules; `snapshot()` gives what capturing the shown form would give.
 */
export class KeptForm {
  fields: Record<string, string> = {};
  filledFields = new Set<string>();
  performers: Performer[] = [];
  performerMarks = new Set<string>();
  area: KeptWorks = { works: [], sides: [], shown: '', marks: [] };
  folds: Record<string, boolean> = {};
  cover: CoverState;
  cardChoice: string[] | null;
  favorites: string[];
  storedSet: SetInfo | null;

  /** The form as it shows a kept snapshot. */
  constructor(s: Snapshot) {
    for (const f of FORM_FIELDS) this.fields[f] = f === 'medium' ? this.medium(s.fields.medium) : fieldText(f, s.fields[f]);
    for (const f of s.filled) if ((FORM_FIELDS as readonly string[]).includes(f)) this.filledFields.add(f);
    for (const id of FOLDS) this.folds[id] = !!s.folds[id];
    this.resetWorks(s.works.map(workOfKept), s.sides);
    if (!this.area.works.length) this.addWork();
    this.followMedium();
    if (this.vinyl() && s.shownSide && this.area.sides.some((x) => x.id === s.shownSide)) this.area.shown = s.shownSide;
    this.area.marks = this.area.works.map((w, i) => {
      const m = s.marks?.works[i];
      return m ? { head: [...m.head], tracks: m.tracks.map((x) => [...x]), performers: [...m.performers] } : emptyMarks();
    });
    this.performers = keptPerformers(s.performers);
    const names = new Set(rowNames(this.performers));
    this.performerMarks = new Set((s.marks?.performers ?? []).filter((n) => names.has(n)));
    this.cover = { ...s.cover, editCover: { ...s.cover.editCover }, filled: !!s.cover.filled && !!s.cover.photoData };
    this.cardChoice = s.cardChoice ? [...s.cardChoice] : null;
    this.favorites = [...s.favorites];
    // Kept snapshots are never changed in place (showing one copies its set), so the set is shared.
    this.storedSet = s.storedSet;
  }

  private medium(v: unknown): string {
    const m = str(v);
    return (MEDIA as readonly string[]).includes(m) ? m : 'cd';
  }

  private vinyl(): boolean {
    return this.fields.medium === 'vinyl';
  }

  private readSides(): Side[] {
    return this.area.sides.map((s) => ({ id: s.id, name: s.name.trim().slice(0, SIDE_NAME_MAX), letter: s.letter || s.id.toUpperCase() }));
  }

  private resetWorks(list: unknown, sides: unknown): void {
    let items = listOf<Work>(list);
    let areaSides: Side[];
    if (this.vinyl()) {
      const layout = vinylLayout(items, sides);
      items = layout.works;
      areaSides = layout.sides;
    } else areaSides = listOf<Side>(sides).map((s) => ({ id: str(s.id), name: str(s.name), letter: str(s.letter) }));
    const shown = areaSides[0]?.id ?? '';
    this.area = { works: items.map((w) => keptWork(w, str(w.side) || shown)), sides: areaSides, shown, marks: items.map(emptyMarks) };
    this.folds['works-set'] = items.length > 0;
    this.followMedium();
  }

  private addWork(): void {
    const side = this.vinyl() ? this.area.shown || this.area.sides[0]?.id || 'a' : '';
    this.area.works.push(keptWork(null, side));
    this.area.marks.push(emptyMarks());
  }

  /** The side tabs follow the medium: a record gets its sides, works on an unknown side go to the first. */
  private followMedium(): void {
    if (!this.vinyl()) return;
    const a = this.area;
    if (!a.sides.length) a.sides = defaultSides();
    if (!a.sides.some((s) => s.id === a.shown)) a.shown = a.sides[0].id;
    const known = new Set(a.sides.map((s) => s.id));
    for (const w of a.works) if (!known.has(w.side)) w.side = a.sides[0].id;
  }

  /** The lookup's view of this form (the same calls as the shown form's). */
  readonly form = {
    value: (field: string): string => this.fields[field] ?? '',
    filled: (field: string): boolean => this.filledFields.has(field),
    setValue: (field: string, value: string, filled: boolean): void => {
      if (!(FORM_FIELDS as readonly string[]).includes(field)) return;
      this.fields[field] = field === 'medium' ? this.medium(value) : fieldText(field, value);
      if (filled) this.filledFields.add(field);
      else this.filledFields.delete(field);
    },
    mediumChanged: (): void => this.followMedium(),
    setPerformers: (list: Performer[] | null): void => {
      this.performers = keptPerformers(list ?? []);
      this.performerMarks = new Set(list ? rowNames(listOf<Performer>(list)) : []);
    },
    performersAllFilled: (): boolean => rowNames(this.performers).every((n) => this.performerMarks.has(n)),
    setWorks: (works: Work[] | null): void => {
      this.resetWorks(works ?? [], this.vinyl() ? this.readSides() : []);
      if (!this.area.works.length) this.addWork();
      if (works) this.area.marks = this.area.works.map(marksOfFilled);
    },
    worksAllFilled: (): boolean => this.area.works.every((w, i) => sameMarks(marksOfFilled(w), this.area.marks[i] ?? emptyMarks())),
    openDetails: (): void => {
      this.folds['more-details'] = true;
    },
  };

  /** The work rows' marks as the shown form reads them: every row and track when any is marked, else none. */
  private workMarks(): WorkMarks[] {
    const m = this.area.marks;
    if (!m.some((w) => w.head.length || w.performers.length || w.tracks.some((x) => x.length))) return [];
    return this.area.works.map((w, i) => ({
      head: [...(m[i]?.head ?? [])],
      tracks: w.tracks.map((_, j) => [...(m[i]?.tracks[j] ?? [])]),
      performers: [...(m[i]?.performers ?? [])],
    }));
  }

  /**
   * What capturing the form would keep. Without `copy` it shares the form's own lists and objects:
   * for a form that is not used again.
   */
  snapshot(copy = true): Snapshot {
    const fields: FormValues = {};
    for (const f of FORM_FIELDS) fields[f] = this.fields[f] ?? '';
    return {
      fields,
      filled: FORM_FIELDS.filter((f) => this.filledFields.has(f)),
      performers: copy ? this.performers.map((p) => ({ ...p })) : this.performers,
      works: copy
        ? this.area.works.map((w) => ({ ...w, tracks: w.tracks.map((tr) => ({ ...tr })), performers: w.performers.map((p) => ({ ...p })) }))
        : this.area.works,
      sides: this.readSides(),
      shownSide: this.area.shown,
      folds: { ...this.folds },
      cover: copy ? { ...this.cover, editCover: { ...this.cover.editCover } } : this.cover,
      cardChoice: this.cardChoice && copy ? [...this.cardChoice] : this.cardChoice,
      favorites: copy ? [...this.favorites] : this.favorites,
      storedSet: this.storedSet,
      marks: { performers: [...this.performerMarks], works: this.workMarks() },
    };
  }
}

/** The marks a work row gets when every input holding text is marked. */
function marksOfFilled(w: RawWork): WorkMarks {
  const head: Record<(typeof WORK_HEAD_INPUTS)[number], string> = {
    'work-position': w.position, 'work-title': w.title, 'work-duration': w.duration, 'work-composer': w.composer, 'work-type': w.type,
  };
  return {
    head: WORK_HEAD_INPUTS.filter((c) => head[c].trim() !== ''),
    tracks: w.tracks.map((tr) => {
      const v: Record<(typeof TRACK_INPUTS)[number], string> = { 'track-position': tr.position, 'track-title': tr.title, 'track-len': tr.duration };
      return TRACK_INPUTS.filter((c) => v[c].trim() !== '');
    }),
    performers: rowNames(w.performers),
  };
}

/** Whether `marks` covers every input of `all` (the inputs holding text). */
function sameMarks(all: WorkMarks, marks: WorkMarks): boolean {
  return (
    all.head.every((c) => marks.head.includes(c)) &&
    all.tracks.every((cs, j) => cs.every((c) => marks.tracks[j]?.includes(c))) &&
    all.performers.every((n) => marks.performers.includes(n))
  );
}
