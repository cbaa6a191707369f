// The lookup panel in the item editor: the panel goes into the editor's lookup slot, and the editor's
// session, form and cover field are seen by the lookup through `LookupEditor`.
import type { Disposables } from '../core/disposables';
import { newItemId, type CdRecord, type Performer, type Work } from '../core/doc';
import { discNumber, setMembers } from '../catalogue/sets';
import { FILLED, resetRows, resetWorks, addWork, workRows } from '../catalogue/ui';
import { state } from '../data/state';
import { editorApi, type Entry } from '../editor';
import { makeFormAudio } from '../editor/audio';
import { coverState, restoreCover, setCoverPicture } from '../editor/cover';
import { lookupSlot } from '../editor/slots';
import type { LookupEntry } from './apply';
import type { LookupEditor } from './lookup';
import { createLookupPanel, type LookupPanel } from './panel';

const field = <T extends HTMLElement = HTMLInputElement>(id: string) => document.getElementById(id) as T | null;
const filledIn = (root: ParentNode | null, selector: string) =>
  [...(root?.querySelectorAll<HTMLInputElement>(selector) ?? [])].filter((i) => i.value.trim()).every((i) => i.classList.contains(FILLED));

function markWorks(): void {
  for (const input of document.querySelectorAll<HTMLInputElement>('#work-list input')) input.classList.toggle(FILLED, !!input.value.trim());
}

/** The editor as the lookup sees it; null while it has no session. */
export function lookupEditor(): LookupEditor | null {
  const session = editorApi.session();
  if (!session) return null;
  const entries = () => session.entries as unknown as LookupEntry[];
  const entry = (id: string) => session.entries.find((e) => e.id === id);
  const drop = () => field('drop');
  const setChoice = (value: string) => {
    const sel = field<HTMLSelectElement>('set-choice');
    if (!sel || sel.value === value) return;
    sel.value = value;
    sel.dispatchEvent(new Event('change'));
  };
  const setId = (): string => {
    for (const e of session.entries) {
      const s = e.data.set as { id?: unknown } | undefined;
      if (e.existing && s && typeof s.id === 'string') return s.id;
    }
    return '';
  };
  const makeEntry = (data: CdRecord, existing: boolean, number: number): Entry => ({
    id: data.id, number, data, existing, include: false, remove: false, snapshot: null, fingerprint: '', initialFingerprint: '',
    captured: false, itemName: '', dupWarned: null, audio: makeFormAudio(data.id, existing ? data : null),
  });
  return {
    form: {
      value: (f) => field(f)?.value ?? '',
      filled: (f) => !!field(f)?.classList.contains(FILLED),
      setValue: (f, v, filled) => {
        const input = field(f);
        if (!input) return;
        input.value = v;
        input.classList.toggle(FILLED, filled && !!v);
      },
      mediumChanged: () => editorApi.applyMode(),
      setPerformers: (list: Performer[] | null) => resetRows(list ?? [], !!list),
      performersAllFilled: () => filledIn(field('perf-rows'), '.perf-name'),
      setWorks: (works: Work[] | null) => {
        resetWorks(works ?? [], undefined);
        if (!workRows().length) addWork();
        if (works) markWorks();
      },
      worksAllFilled: () => filledIn(field('work-list'), 'input'),
      openDetails: () => {
        const d = field<HTMLDetailsElement>('more-details');
        if (d) d.open = true;
      },
    },
    busy: editorApi.busy,
    entries,
    activeId: () => session.active,
    activate: (id) => editorApi.activate(id, false),
    capture: editorApi.capture,
    redrawTabs: editorApi.applyMode,
    lookupSet: () => session.lookupSet,
    setLookupSet: (on) => (session.lookupSet = on),
    inSetMode: editorApi.setMode,
    storedSet: () => !!setId() && setMembers(setId(), state.cds).length > 0,
    toStandalone: () => setChoice(''),
    toNewSet: () => setChoice('+new'),
    setTotal: () => Number(field('set-total')?.value) || 0,
    setSetTotal: (n) => {
      const total = field('set-total');
      if (total) total.value = String(n);
    },
    setActiveNumber: (n) => {
      const e = entry(session.active);
      if (e) e.number = n;
    },
    entryFromStored: (number) => {
      const id = setId();
      const member = id ? setMembers(id, state.cds).find((m) => discNumber(m) === number && !entry(m.id)) : undefined;
      if (!member) return null;
      const e = makeEntry(JSON.parse(JSON.stringify(member)) as CdRecord, true, number);
      session.entries.push(e);
      return e as unknown as LookupEntry;
    },
    newEntry: (number, title) => {
      const medium = field<HTMLSelectElement>('medium')?.value || 'cd';
      const e = makeEntry({ id: newItemId(), title, medium, performers: [], works: [] }, false, number);
      session.entries.push(e);
      return e as unknown as LookupEntry;
    },
    favorites: () => {
      editorApi.capture();
      return [...(editorApi.active()?.snapshot?.favorites ?? [])];
    },
    // A new entry takes its seed when it is first shown (the editor reads `favoritesSeed`).
    setFavorites: () => {},
    cover: {
      userCover: () => {
        const c = coverState();
        return (!!c.photoData && !drop()?.classList.contains('filled')) || (!!c.editCover.file && !c.editCover.touched);
      },
      fromLookup: () => !!coverState().photoData && !!drop()?.classList.contains('filled'),
      remove: () => {
        restoreCover({ photoData: null, editCover: { file: null, touched: false }, crop: null });
        drop()?.classList.remove('filled');
      },
      emptyUntouched: () => {
        const c = coverState();
        return !c.photoData && !c.editCover.file && !c.editCover.touched;
      },
      place: (data) => setCoverPicture(data, true),
      snapshotEmpty: (id) => {
        const e = entry(id);
        if (!e) return false;
        if (e.snapshot) return !e.snapshot.cover.photoData && !e.snapshot.cover.editCover.file;
        return !e.data.photo && !e.data.photoFile;
      },
      writeSnapshot: (id, data) => {
        const e = entry(id);
        if (!e) return;
        if (e.snapshot) e.snapshot.cover = { photoData: data, editCover: { file: null, touched: true }, crop: null };
        else e.data = { ...e.data, photo: data };
        // The entry now differs from what was captured, so the editor sees it as changed.
        e.fingerprint = 'lookup-cover:' + String(Date.now());
      },
    },
  };
}

let panel: LookupPanel | null = null;

/** Puts the lookup panel into the editor and keeps it in step with the editor. */
export function initLookup(app: Disposables): void {
  const mount = (box: HTMLElement) => {
    panel ??= createLookupPanel({ editor: lookupEditor });
    if (panel.root.parentElement !== box) box.replaceChildren(panel.root);
  };
  app.add(lookupSlot.mount.provide(mount));
  app.add(lookupSlot.reset.provide(() => panel?.reset()));
  app.add(lookupSlot.clearMultiple.provide(() => panel?.lookup.multipleCleared()));
  app.add(
    // The entry is already out of the session: its disc is the one no entry holds any more.
    lookupSlot.untickDisc.provide(() => panel?.lookup.pruneTicks()),
  );
  app.add(lookupSlot.setDisabled.provide((disabled) => panel?.setDisabled(disabled)));
  // Typing into a field, or changing it, takes away the mark of a value the lookup filled.
  const form = field('cd-form');
  if (form) {
    const unmark = (e: Event) => {
      const t = e.target as HTMLElement | null;
      if (t && e.isTrusted && t.classList.contains(FILLED)) t.classList.remove(FILLED);
    };
    app.listen(form, 'input', unmark);
    app.listen(form, 'change', unmark);
  }
  const box = field<HTMLElement>('lookup-slot');
  if (box) mount(box);
  app.add(() => {
    panel?.dispose();
    panel = null;
  });
}
