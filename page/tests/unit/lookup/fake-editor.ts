// An item editor in memory, with just what the lookup uses: one shown form with filled marks, a session
// of entries each keeping its own form, the set choice, favorites and the cover field.
import type { LookupEntry } from '../../../src/lookup/apply';
import type { LookupEditor } from '../../../src/lookup/lookup';
import type { Performer, Work } from '../../../src/lookup/discogs';

export interface FormState {
  values: Record<string, string>;
  marks: Set<string>;
  performers: { list: Performer[]; filled: boolean };
  works: { list: Work[]; filled: boolean };
  detailsOpen: boolean;
  favorites: string[];
  cover: { data: string | null; file: string | null; touched: boolean; filled: boolean };
}

export const emptyForm = (): FormState => ({
  values: { medium: 'cd' },
  marks: new Set(),
  performers: { list: [], filled: false },
  works: { list: [], filled: false },
  detailsOpen: false,
  favorites: [],
  cover: { data: null, file: null, touched: false, filled: false },
});

const copy = (f: FormState): FormState => ({ ...structuredClone({ ...f, marks: [...f.marks] }), marks: new Set(f.marks) }) as FormState;

export interface FakeEntry extends LookupEntry {
  snapshot?: FormState;
  fingerprint?: string;
}

export class FakeEditor implements LookupEditor {
  shown: FormState = emptyForm();
  list: FakeEntry[] = [{ id: 'd1', number: 1, existing: false, include: true }];
  active = 'd1';
  setMode = false;
  setStored = false;
  total = 2;
  lookupSetOn = false;
  isBusy = false;
  stored: Record<number, FormState> = {};
  log: string[] = [];
  private next = 2;

  form = {
    value: (f: string) => this.shown.values[f] ?? '',
    filled: (f: string) => this.shown.marks.has(f),
    setValue: (f: string, v: string, filled: boolean) => {
      if (v) this.shown.values[f] = v;
      else delete this.shown.values[f];
      if (filled) this.shown.marks.add(f);
      else this.shown.marks.delete(f);
    },
    mediumChanged: () => {},
    setPerformers: (list: Performer[] | null) => {
      this.shown.performers = list ? { list: structuredClone(list), filled: true } : { list: [], filled: false };
    },
    performersAllFilled: () => this.shown.performers.filled || this.shown.performers.list.length === 0,
    setWorks: (works: Work[] | null) => {
      this.shown.works = works ? { list: structuredClone(works), filled: true } : { list: [], filled: false };
    },
    worksAllFilled: () => this.shown.works.filled || this.shown.works.list.length === 0,
    openDetails: () => {
      this.shown.detailsOpen = true;
    },
  };

  cover = {
    userCover: () => (!!this.shown.cover.data && !this.shown.cover.filled) || (!!this.shown.cover.file && !this.shown.cover.touched),
    fromLookup: () => !!this.shown.cover.data && this.shown.cover.filled,
    remove: () => {
      this.shown.cover = { data: null, file: null, touched: false, filled: false };
    },
    emptyUntouched: () => !this.shown.cover.data && !this.shown.cover.file && !this.shown.cover.touched,
    place: (data: string) => {
      this.shown.cover = { data, file: null, touched: true, filled: true };
    },
    snapshotEmpty: (id: string) => {
      const s = this.entry(id)?.snapshot;
      return !s || (!s.cover.data && !s.cover.file);
    },
    writeSnapshot: (id: string, data: string) => {
      const e = this.entry(id)!;
      e.snapshot ??= emptyForm();
      e.snapshot.cover = { data, file: null, touched: true, filled: true };
      e.fingerprint = 'changed';
    },
  };

  entry(id: string): FakeEntry | undefined {
    return this.list.find((e) => e.id === id);
  }
  busy() {
    return this.isBusy;
  }
  entries() {
    return this.list;
  }
  activeId() {
    return this.active;
  }
  activate(id: string) {
    this.capture();
    this.active = id;
    const e = this.entry(id)!;
    this.shown = e.snapshot ? copy(e.snapshot) : emptyForm();
    if (this.setMode && e.snapshot === undefined) this.shown.values.title = this.setTitle;
    this.log.push('activate ' + id);
  }
  private setTitle = '';
  capture() {
    const e = this.entry(this.active);
    if (e) e.snapshot = copy(this.shown);
    if (this.setMode) this.setTitle = this.shown.values.title ?? '';
  }
  redrawTabs() {
    this.log.push('tabs');
  }
  lookupSet() {
    return this.lookupSetOn;
  }
  setLookupSet(on: boolean) {
    this.lookupSetOn = on;
  }
  inSetMode() {
    return this.setMode;
  }
  storedSet() {
    return this.setStored;
  }
  toStandalone() {
    this.setMode = false;
    for (const e of this.list) if (e.id !== this.active) e.include = false;
    this.log.push('standalone');
  }
  toNewSet() {
    this.setMode = true;
    this.log.push('new set');
  }
  setTotal() {
    return this.total;
  }
  setSetTotal(n: number) {
    this.total = n;
  }
  setActiveNumber(n: number) {
    this.entry(this.active)!.number = n;
  }
  entryFromStored(number: number) {
    const s = this.stored[number];
    if (!s) return null;
    const e: FakeEntry = { id: 'stored' + number, number, existing: true, include: false, snapshot: copy(s) };
    this.list.push(e);
    return e;
  }
  newEntry(number: number, title: string) {
    const e: FakeEntry = { id: 'd' + this.next++, number, existing: false, include: false };
    e.snapshot = emptyForm();
    e.snapshot.values.title = title;
    this.list.push(e);
    return e;
  }
  favorites() {
    return [...this.shown.favorites];
  }
  setFavorites(ids: string[]) {
    this.shown.favorites = [...ids];
  }
  /** The kept form of an entry (the shown one for the active entry). */
  formOf(id: string): FormState {
    return id === this.active ? this.shown : this.entry(id)!.snapshot!;
  }
}
