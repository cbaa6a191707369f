// The item editor: one item, or several items of one set, added or edited in one window and saved
// in one step, with the duplicate warning and the unsaved-changes question.
import { MEDIA, SET_SHARED, WORK_TYPES, clone, newItemId, newSetId, releaseSet, type CdRecord, type Performer, type SetInfo, type Side, type Work } from '../core/doc';
import type { Disposables } from '../core/disposables';
import { IS_SHELL } from '../core/shell';
import { openEditor, windowOpeners } from '../data/events';
import { StorageError, type FavoriteChoice } from '../data/backend';
import { state } from '../data/state';
import { i18nEvents, lang, t, textFor, textValues } from '../i18n/texts';
import { $, setText } from '../ui/dom';
import { keyEvents } from '../ui/keys';
import { addRenderer, renderAll, schedule } from '../ui/render';
import { toast } from '../ui/toast';
import { closeWin, isOpen, onWinClose, openWin, panelOf, refuseClose, topWindow, winScope } from '../ui/windows';
import {
  FILLED, addWork, closeRoleMenu, editorPickerActions, favPicker, finishPerformerDrag, newPickerState, performerContext,
  readPerformers, readSides, readWorks, resetRows, resetWorks, setMembership, shownSide, updateSideEditor, workAdditional, workRows,
  worksContext, worksEvents, type PickerState,
} from '../catalogue/ui';
import { findAlbum } from '../catalogue/favorites';
import { hubText } from '../catalogue/vocab';
import { coverValue, discNumber, setCoverSource, setMembers, setOverrides, setSource, setTotal, commonDiscValues, SET_MAX } from '../catalogue/sets';
import { str } from '../catalogue/values';
import { AudioLib } from '../audio/lib';
import { discTracks } from '../audio/tracks';
import { $f, buildForm, buildUnsaved, fillSuggestions } from './form';
import {
  DETAIL_INPUTS, FORM_FIELDS, MAIN_FIELDS, checkSetDraft, entryFingerprint, fieldShown, findTwin, formRecord, isKnownMedium,
  itemLabels, mediumGroup, nextFreeNumber, prepareSetChanges, sessionSummary, sharedAfterSave, warnedBefore,
  type DupWarning, type FormValues, type RawWork,
} from './rules';
import {
  captureCover, coverEmptyUntouched, dropLookupCover, coverFromLookup, coverFromUser, coverPrint, coverValueForSaving, initCover, loadCover, resetCover,
  restoreCover, setCoverPicture, showPhoto, type CoverState,
} from './cover';
import { addFormAudio, commitFormAudio, discardFormAudio, makeFormAudio, renderFormAudio, setAudioContext, type AudioDraft } from './audio';
import { driveSlot, lookupSlot } from './slots';
import { linkLookup } from './lookup-link';
import { mediumText, shelfHooks, type FieldPickerState } from './shelf-hooks';
import type { LookupForm } from '../lookup/apply';
import { FOLDS, KeptForm, workOfKept, TRACK_INPUTS, WORK_HEAD_INPUTS, type RowMarks, type Snapshot } from './kept';

// ---- state --------------------------------------------------------------------------------------

export interface Entry {
  id: string;
  number: number;
  data: CdRecord;
  existing: boolean;
  include: boolean;
  remove: boolean;
  snapshot: Snapshot | null;
  fingerprint: string;
  initialFingerprint: string;
  captured: boolean;
  itemName: string;
  dupWarned: DupWarning | null;
  audio: AudioDraft;
  lookupDisc?: number;
  favoritesSeed?: string[];
  keptInclude?: boolean;
}

export interface Session {
  entries: Entry[];
  active: string;
  saving: boolean;
  groupMode: { id: string; title: string; total: string } | null;
  lookupSet: boolean;
}

let session: Session | null = null;
let editingId = '';
let editingAddedAt = 0;
let formSetId = '';
let formSetOriginal: SetInfo | null = null;
let formDiscNumber = 1;
let cardChoice: string[] | null = null;
let chosen = new Set<string>();
let favPick: PickerState = newPickerState();
const fieldPick: FieldPickerState = { open: false };
let baseline = '';
let openScope: Disposables | null = null;


const active = (): Entry | null => session?.entries.find((e) => e.id === session!.active) ?? null;
const setMode = (): boolean => $f<HTMLSelectElement>('set-choice')?.value === '+new';
const mediumValue = (): string => $f<HTMLSelectElement>('medium')?.value || 'cd';
const val = (id: string): string => ($f<HTMLInputElement>(id)?.value ?? '');
const setVal = (id: string, v: unknown) => {
  const e = $f<HTMLInputElement>(id);
  const s = str(v);
  if (e && e.value !== s) e.value = s;
};
const details = (id: string) => $f<HTMLDetailsElement>(id);

/** True while a save runs or the audio draft or the drive panel is working. */
export function discEditorBusy(): boolean {
  const d = active()?.audio;
  return !!session?.saving || !!d?.busy || !!d?.saving || driveSlot.busy.current();
}

// ---- reading and writing the form -----------------------------------------------------------------

function readFields(): FormValues {
  const out: FormValues = {};
  for (const f of FORM_FIELDS) out[f] = f === 'medium' ? mediumValue() : val(f);
  return out;
}

function readRawWorks(): RawWork[] {
  const q = (root: Element, cls: string) => (root.querySelector<HTMLInputElement>('.' + cls)?.value ?? '');
  return workRows().map((row) => ({
    side: row.dataset.side ?? '',
    title: q(row, 'work-title'),
    composer: q(row, 'work-composer'),
    type: q(row, 'work-type'),
    position: q(row, 'work-position'),
    duration: q(row, 'work-duration'),
    tracks: [...row.querySelectorAll('.track-list > .track-row')].map((tr) => ({
      title: q(tr, 'track-title'), duration: q(tr, 'track-len'), position: q(tr, 'track-position'),
    })),
    performers: readPerformers(row.querySelector<HTMLElement>('.work-perf .perf-rows')),
    additional: workAdditional(row),
  }));
}

function snapshotNow(): Snapshot {
  const folds: Record<string, boolean> = {};
  for (const id of FOLDS) folds[id] = !!details(id)?.open;
  return {
    fields: readFields(),
    filled: FORM_FIELDS.filter((f) => $f(f)?.classList.contains(FILLED)),
    performers: readPerformers(),
    works: readRawWorks(),
    sides: readSides(),
    shownSide: shownSide(),
    folds,
    cover: captureCover(),
    cardChoice: cardChoice ? [...cardChoice] : null,
    favorites: [...chosen],
    storedSet: formSetOriginal ? clone(formSetOriginal) : null,
    marks: marksNow(),
  };
}

// ---- the lookup's marks on performer and work rows (kept with each entry) ----------------------------

const isMarked = (i: Element | null): boolean => !!i?.classList.contains(FILLED);

/** The names of a performer list's rows whose name carries the mark. */
function markedNames(list: Element | null): string[] {
  const out = new Set<string>();
  for (const row of list?.children ?? []) {
    if (!row.classList.contains('perf-row')) continue;
    const name = row.querySelector<HTMLInputElement>('.perf-name');
    if (name && isMarked(name) && name.value.trim()) out.add(name.value.trim());
  }
  return [...out];
}

function marksNow(): RowMarks {
  const perf = $('perf-rows');
  const list = $('work-list');
  return {
    performers: perf?.querySelector('.' + FILLED) ? markedNames(perf) : [],
    works: list?.querySelector('.' + FILLED)
      ? workRows().map((row) => ({
          head: WORK_HEAD_INPUTS.filter((c) => isMarked(row.querySelector('.' + c))),
          tracks: [...row.querySelectorAll('.track-list > .track-row')].map((tr) => TRACK_INPUTS.filter((c) => isMarked(tr.querySelector('.' + c)))),
          performers: markedNames(row.querySelector('.work-perf .perf-rows')),
        }))
      : [],
  };
}

function markNames(list: Element | null, names: readonly string[]): void {
  if (!list || !names.length) return;
  for (const row of list.children) {
    const name = row.classList.contains('perf-row') ? row.querySelector<HTMLInputElement>('.perf-name') : null;
    if (name && names.includes(name.value.trim())) name.classList.add(FILLED);
  }
}

/** Puts kept marks back on the rows just drawn from the same snapshot. */
function restoreMarks(m: RowMarks | undefined): void {
  if (!m) return;
  markNames($('perf-rows'), m.performers);
  if (!m.works.length) return;
  workRows().forEach((row, i) => {
    const w = m.works[i];
    if (!w) return;
    for (const c of w.head) row.querySelector('.' + c)?.classList.add(FILLED);
    [...row.querySelectorAll('.track-list > .track-row')].forEach((tr, j) => {
      for (const c of w.tracks[j] ?? []) tr.querySelector('.' + c)?.classList.add(FILLED);
    });
    markNames(row.querySelector('.work-perf .perf-rows'), w.performers);
  });
}

function fingerprintOf(s: Snapshot, e: Entry, inSet = setMode()): string {
  return entryFingerprint({
    fields: s.fields, setMode: inSet, itemName: e.itemName, sides: s.sides, works: s.works, performers: s.performers,
    cover: coverPrint(s.cover), cardFields: s.cardChoice, favorites: s.favorites, audio: e.audio.list,
  });
}

/** Stores the shown form into the active entry. */
export function captureDiscEntry(): void {
  const e = active();
  if (!e) return;
  e.snapshot = snapshotNow();
  e.fingerprint = fingerprintOf(e.snapshot, e);
  if (!e.captured) {
    e.captured = true;
    e.initialFingerprint = e.fingerprint;
  }
}

function summaryNow(): string {
  if (!session) return '';
  return sessionSummary(
    { choice: $f<HTMLSelectElement>('set-choice').value, id: formSetId, title: setMode() ? val('title') : '', total: val('set-total') },
    session.entries.map((e) => ({ id: e.id, number: e.number, include: e.include, fingerprint: e.fingerprint, initialFingerprint: e.initialFingerprint })),
  );
}

function takeBaseline(): void {
  captureDiscEntry();
  baseline = summaryNow();
}

/** Whether closing would lose changes. */
export function cdFormDirty(): boolean {
  if (!session) return false;
  if (discEditorBusy()) return true;
  captureDiscEntry();
  return summaryNow() !== baseline;
}

/** Writes a message into a field's error line (or clears it) and marks the field. */
export function setErr(fieldId: string, key: string | null, values?: Record<string, unknown>): void {
  const line = document.getElementById(fieldId + '-err');
  const input = document.getElementById(fieldId);
  if (line) {
    if (key) setText(line, values ? { key, values } : key);
    else {
      line.textContent = '';
      delete line.dataset.i18n;
    }
  }
  if (input && input.tagName !== 'DIV') {
    if (key) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }
}

function clearErrors(): void {
  for (const f of ['title', 'recordingYear', 'releaseYear', 'works']) setErr(f, null);
  setErr('set', null);
  hideDup();
  const save = $('form-save-error');
  if (save) save.hidden = true;
}

// ---- medium ---------------------------------------------------------------------------------------

/** A translated text as `setText` gives it; the text itself is written only when it differs. */
function keepText(node: HTMLElement, key: string, values?: Record<string, string>): void {
  if (node.dataset.i18n !== key || node.textContent !== textFor(key, values)) {
    setText(node, values ? { key, values } : key);
    return;
  }
  if (values) textValues.set(node, values);
  else textValues.delete(node);
}

function applyMedium(): void {
  const m = mediumValue();
  // The medium is applied again on many paths that do not change it: only what differs is written.
  for (const f of DETAIL_INPUTS) {
    const box = document.getElementById(f + '-field');
    const hide = !fieldShown(f, m);
    if (box && box.hidden !== hide) box.hidden = hide;
  }
  const name = val('mediumName').trim();
  const text = mediumText({ medium: m, mediumName: name });
  const overall = $('overall-sum');
  const det = $('details-sum');
  if (m === 'other' && !name) {
    if (overall) keepText(overall, 'itemInformation');
    if (det) keepText(det, 'discDetails');
  } else {
    if (overall) keepText(overall, 'mediumInformation', { medium: text });
    if (det) keepText(det, 'mediumDetails', { medium: text });
  }
  const matrix = $('matrixRunout-label');
  if (matrix) keepText(matrix, m === 'vinyl' ? 'matrixRunout' : 'vinylMatrix');
  const drive = $('drive-slot');
  const noDrive = !(IS_SHELL && m === 'cd');
  if (drive && drive.hidden !== noDrive) drive.hidden = noDrive;
  updateSideEditor();
}

function onMediumChange(): void {
  if (discEditorBusy()) return;
  driveSlot.reset.current();
  lookupSlot.reset.current();
  applyMedium();
  captureDiscEntry();
  renderTabs();
  schedule(renderFormAudio);
}

// ---- loading ----------------------------------------------------------------------------------------

function typeShown(type: unknown): string {
  const s = str(type);
  return (WORK_TYPES as readonly string[]).includes(s) ? t('workType.' + s) : s;
}

function itemCover(item: CdRecord): { photo?: string; photoFile?: string } {
  const s = releaseSet(item);
  if (!s) return coverValue(item);
  if (s.cover && typeof s.cover === 'object') return coverValue(s.cover);
  return coverValue(setCoverSource(setSource(String(s.id), state.cds) ?? item, state.cds));
}

/** Sets up the set fields for a record. */
function setupSetForm(item: CdRecord): void {
  formSetOriginal = item.set && typeof item.set === 'object' ? clone(item.set) : null;
  const s = releaseSet(item);
  if (s) {
    formSetId = String(s.id);
    $f<HTMLSelectElement>('set-choice').value = '+new';
    const source = setSource(formSetId, state.cds);
    setVal('title', str(source?.set?.title) || str(s.title));
    formDiscNumber = discNumber(item);
    const members = setMembers(formSetId, state.cds);
    setVal('set-total', String(setTotal(members.length ? members : [item])));
  } else {
    formSetId = '';
    $f<HTMLSelectElement>('set-choice').value = '';
    formDiscNumber = 1;
    setVal('set-total', '2');
  }
}

/** Fills the form from a record. */
export function loadDiscEditor(item: CdRecord, isNew: boolean, resetSet: boolean): void {
  driveSlot.reset.current();
  for (const e of document.querySelectorAll('#cd-form .' + FILLED)) e.classList.remove(FILLED);
  editingId = isNew ? '' : item.id;
  editingAddedAt = typeof item.addedAt === 'number' ? item.addedAt : Date.now();
  for (const f of ['title', ...MAIN_FIELDS]) setVal(f, item[f]);
  setVal('releaseYear', str(item.releaseYear) || str(item.year));
  for (const f of DETAIL_INPUTS) setVal(f, item[f]);
  setVal('hub', hubText(item.hub));
  setVal('type', typeShown(item.type));
  setVal('notes', item.notes);
  const code = str(item.medium) || 'cd';
  $f<HTMLSelectElement>('medium').value = mediumGroup(code);
  if (!isKnownMedium(code) && !str(item.mediumName)) setVal('mediumName', code);
  const any = ['label', 'issuer', 'recordingYear', 'releaseYear', 'year', 'notes', ...DETAIL_INPUTS, 'type'].some((f) => str(item[f]).trim());
  details('more-details').open = any;
  details('albumOverall').open = true;
  details('form-audio-set').open = false;
  resetWorks(item.works ?? [], item.sides);
  if (!workRows().length) addWork();
  applyMedium();
  loadCover(itemCover(item));
  resetRows(item.performers ?? []);
  if (resetSet) setupSetForm(item);
  else formSetOriginal = item.set && typeof item.set === 'object' ? clone(item.set) : null;
  cardChoice = Array.isArray(item.cardFields) ? shelfHooks.capFields.current(item.cardFields) : null;
  const e = session?.entries.find((x) => x.id === item.id);
  chosen = new Set(isNew ? (e?.favoritesSeed ?? []) : state.meta.albums.filter((a) => a.cdIds.includes(item.id)).map((a) => a.id));
  drawCardBlock();
  drawFavorites();
}

function restoreSnapshot(s: Snapshot, e: Entry): void {
  driveSlot.reset.current();
  editingId = e.existing ? e.id : '';
  editingAddedAt = typeof e.data.addedAt === 'number' ? e.data.addedAt : Date.now();
  for (const f of FORM_FIELDS) {
    if (f === 'medium') $f<HTMLSelectElement>('medium').value = s.fields.medium || 'cd';
    else setVal(f, s.fields[f]);
    $f(f)?.classList.toggle(FILLED, s.filled.includes(f));
  }
  for (const id of FOLDS) if (details(id)) details(id).open = !!s.folds[id];
  resetWorks(s.works.map(workOfKept), s.sides);
  if (!workRows().length) addWork();
  applyMedium();
  if (s.shownSide && s.shownSide !== shownSide()) document.getElementById('side-tab-' + s.shownSide.replace(/[^a-z0-9-]/gi, '_'))?.click();
  restoreCover(s.cover);
  resetRows(s.performers);
  restoreMarks(s.marks);
  formSetOriginal = s.storedSet ? clone(s.storedSet) : null;
  cardChoice = s.cardChoice ? [...s.cardChoice] : null;
  chosen = new Set(s.favorites);
  drawCardBlock();
  drawFavorites();
}

// ---- header, buttons, busy ----------------------------------------------------------------------------

function submitText(): string {
  const included = session?.entries.filter((e) => e.include).length ?? 0;
  if (included > 1) return 'saveDiscs';
  return editingId ? 'saveChanges' : 'addToCollection';
}

/** Refreshes the heading, the buttons, the medium parts, the audio block, the tabs and the cover. */
export function applyMode(medium = true): void {
  const h = $('add-h');
  const existing = !!editingId || !!session?.entries.some((e) => e.existing);
  if (h) {
    if (existing) keepText(h, 'editItem');
    else if (setMode()) keepText(h, 'newSet');
    else h.textContent = shelfHooks.addText.current();
  }
  const submit = $f<HTMLButtonElement>('submit');
  if (submit && !submit.disabled) keepText(submit, active()?.dupWarned ? 'addAnyway' : submitText());
  const cancel = $('cancel-edit');
  if (cancel && cancel.hidden !== !editingId) cancel.hidden = !editingId;
  const total = $('set-total-field');
  if (total && total.hidden !== !setMode()) total.hidden = !setMode();
  if (medium) applyMedium();
  renderFormAudio();
  renderTabs();
  showPhoto();
  applyBusy();
}

let lastBusy: boolean | null = null;

function applyBusy(): void {
  const busy = discEditorBusy();
  const changed = busy !== lastBusy;
  lastBusy = busy;
  for (const id of ['set-choice', 'medium', 'form-add-disc', 'form-remove-disc', 'item-name', 'item-done']) {
    const c = $f<HTMLButtonElement>(id);
    if (c && c.disabled !== busy) c.disabled = busy;
  }
  for (const b of document.querySelectorAll<HTMLButtonElement>('#disc-tabs button')) if (b.disabled !== busy) b.disabled = busy;
  lookupSlot.setDisabled.current(busy);
  if (changed) updateSideEditor();
}

// ---- tabs and the item panel --------------------------------------------------------------------------

function entryMedium(e: Entry): { medium: string; mediumName: string } {
  if (e.id === session?.active) return { medium: mediumValue(), mediumName: val('mediumName') };
  if (e.snapshot) return { medium: str(e.snapshot.fields.medium) || 'cd', mediumName: str(e.snapshot.fields.mediumName) };
  return { medium: str(e.data.medium) || 'cd', mediumName: str(e.data.mediumName) };
}

let panelFor = '';
let tabSign = '';

function renderTabs(): void {
  const box = $('disc-tabs-box');
  const tabs = $('disc-tabs');
  if (!box || !tabs || !session) return;
  const on = setMode();
  if (box.hidden !== !on) box.hidden = !on;
  // The medium fields stand in the item panel in set mode, after the set fields otherwise.
  const fields = $('medium-fields')!;
  const home = on ? $('item-medium-slot')! : $('medium-home')!;
  if (fields.parentElement !== home) home.append(fields);
  if (!on) {
    panelFor = '';
    tabSign = '';
    $('item-editor')!.hidden = true;
    tabs.replaceChildren();
    return;
  }
  const included = session.entries.filter((e) => e.include).sort((a, b) => a.number - b.number);
  const labels = itemLabels(included.map((e) => ({ id: e.id, number: e.number, mediumText: mediumText(entryMedium(e)) })));
  const busy = discEditorBusy();
  const ids = included.map((e) => e.id);
  const sign = JSON.stringify([ids, [...labels.values()], included.map((e) => e.itemName.trim()), busy, panelFor, lang()]);
  if (sign === tabSign && tabs.children.length === included.length) {
    included.forEach((e, i) => {
      const tab = document.getElementById('disc-tab-' + i);
      if (!tab) return;
      const on = e.id === session!.active;
      tab.classList.toggle('on', on);
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
    });
    $('item-editor')!.hidden = panelFor !== session.active;
    return;
  }
  tabSign = sign;
  const focusId = tabs.contains(document.activeElement) ? document.activeElement!.id : '';
  // Every tab is a copy of one tab built here; the tab list's own listeners serve them all.
  const model = document.createElement('span');
  model.className = 'disc-tab-wrap';
  const modelTab = document.createElement('button');
  modelTab.type = 'button';
  modelTab.className = 'disc-tab';
  modelTab.setAttribute('role', 'tab');
  const modelPen = document.createElement('button');
  modelPen.type = 'button';
  modelPen.className = 'icon disc-pen';
  modelPen.textContent = '✎';
  model.append(modelTab, modelPen);
  tabs.replaceChildren(
    ...included.map((e, i) => {
      const on = e.id === session!.active;
      const label = labels.get(e.id) ?? '';
      const wrap = model.cloneNode(true) as HTMLElement;
      const tab = wrap.firstChild as HTMLButtonElement;
      const pen = wrap.lastChild as HTMLButtonElement;
      tab.id = 'disc-tab-' + i;
      if (on) tab.classList.add('on');
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      tab.disabled = busy;
      if (e.itemName.trim()) {
        tab.append(e.itemName.trim());
        const badge = document.createElement('span');
        badge.className = 'chip tab-badge';
        badge.textContent = mediumText(entryMedium(e));
        tab.append(' ', badge);
      } else tab.textContent = label;
      tab.dataset.entry = e.id;
      pen.id = 'disc-pen-' + i;
      pen.disabled = busy;
      pen.setAttribute('aria-label', t('editItemPanel', { label: e.itemName.trim() || label }));
      pen.setAttribute('aria-expanded', String(panelFor === e.id));
      pen.dataset.entry = e.id;
      return wrap;
    }),
  );
  if (focusId) document.getElementById(focusId)?.focus();
  const remove = $('form-remove-disc');
  if (remove) remove.hidden = included.length < 2;
  $('item-editor')!.hidden = panelFor !== session.active;
}

function openItemPanel(open: boolean): void {
  const e = active();
  panelFor = open && e ? e.id : '';
  setVal('item-name', e?.itemName ?? '');
  renderTabs();
  if (open) $f('medium')?.focus();
}

function closeItemPanel(): void {
  const at = session?.entries.filter((e) => e.include).sort((a, b) => a.number - b.number).findIndex((e) => e.id === session!.active) ?? -1;
  panelFor = '';
  renderTabs();
  document.getElementById('disc-pen-' + at)?.focus();
}

/** Shows another entry of the session. */
export function activateDiscEntry(id: string, focus: boolean): void {
  if (!session || discEditorBusy() || session.active === id) return;
  const next = session.entries.find((e) => e.id === id);
  if (!next) return;
  driveSlot.reset.current();
  finishPerformerDrag(false);
  captureDiscEntry();
  const inSet = setMode();
  const title = val('title');
  const cover = captureCover();
  session.active = id;
  formDiscNumber = next.number;
  if (next.snapshot) restoreSnapshot(next.snapshot, next);
  else loadDiscEditor(next.data, !next.existing, false);
  if (inSet) {
    setVal('title', title);
    restoreCover(cover);
  }
  if (panelFor) panelFor = id;
  clearErrors();
  applyMode(false);
  captureDiscEntry();
  if (focus) {
    const at = session.entries.filter((e) => e.include).sort((a, b) => a.number - b.number).findIndex((e) => e.id === id);
    document.getElementById('disc-tab-' + at)?.focus();
  }
}

function newEntry(data: CdRecord, existing: boolean, number: number): Entry {
  const s = releaseSet(data);
  const own = str(data.title);
  const itemName = str(s?.subtitle) || (s && own && own !== str(s.title) ? own : '');
  return {
    id: data.id, number, data, existing, include: true, remove: false, snapshot: null, fingerprint: '', initialFingerprint: '',
    captured: false, itemName, dupWarned: null, audio: makeFormAudio(data.id, existing ? data : null),
  };
}

function addDiscEntry(): void {
  if (!session || !setMode() || discEditorBusy()) return;
  const stored = setMembers(formSetId, state.cds);
  const n = nextFreeNumber(stored, session.entries.map((e) => e.number));
  if (n > SET_MAX) {
    toast(t('setTooMany'));
    return;
  }
  captureDiscEntry();
  const total = Math.max(n, Number(val('set-total')) || 0);
  const medium = mediumValue();
  const id = newItemId();
  const data: CdRecord = { id, title: val('title').trim(), medium, performers: [], works: [] };
  if (medium === 'other' && val('mediumName').trim()) data.mediumName = val('mediumName').trim();
  const source = setSource(formSetId, state.cds);
  data.set = {
    id: formSetId, title: val('title').trim(), disc: n, total,
    overrides: setOverrides(data, commonDiscValues(stored.length ? stored : [data]), source ? setCoverSource(source, state.cds) : null),
  };
  setVal('set-total', String(total));
  session.entries.push(newEntry(data, false, n));
  activateDiscEntry(id, false);
  openItemPanel(true);
}

function removeDiscEntry(): void {
  if (!session || discEditorBusy()) return;
  const included = session.entries.filter((e) => e.include);
  if (included.length < 2) return;
  captureDiscEntry();
  const e = active();
  if (!e) return;
  const other = included.find((x) => x.id !== e.id)!;
  activateDiscEntry(other.id, true);
  if (e.existing) {
    e.remove = true;
    e.include = false;
  } else {
    session.entries = session.entries.filter((x) => x !== e);
    discardFormAudio([e.audio]);
    lookupSlot.untickDisc.current(e.id);
  }
  applyMode();
}

// The lookup turns the form into a set and then fills the set's entries: the form is drawn and
// captured once, by the lookup at the end, and not also for the set alone.
let modeLater = false;

function onSetChoice(draw = true): void {
  if (!session) return;
  const sel = $f<HTMLSelectElement>('set-choice');
  if (discEditorBusy()) {
    sel.value = formSetId ? '+new' : '';
    return;
  }
  const e = active();
  if (sel.value === '') {
    session.groupMode = { id: formSetId, title: val('title'), total: val('set-total') };
    for (const x of session.entries) {
      x.keptInclude = x.include;
      x.include = x === e;
      x.remove = false;
    }
    formSetId = '';
    lookupSlot.clearMultiple.current();
  } else {
    const g = session.groupMode;
    formSetId = g?.id || str(releaseSet({ id: '', title: '', set: formSetOriginal ?? undefined })?.id) || newSetId();
    if (g) {
      setVal('title', g.title);
      setVal('set-total', g.total);
    } else setVal('set-total', String(Math.max(2, formDiscNumber)));
    for (const x of session.entries) if (x.keptInclude !== undefined) x.include = x.keptInclude || x === e;
  }
  if (draw) applyMode();
  else modeLater = true;
  // The lookup captures the form itself once it has filled it.
  if (draw) captureDiscEntry();
}

// ---- the card-field block and the favorites picker ----------------------------------------------

// What the card-field block and the favorites picker were last drawn for: an entry switch that
// changes neither draws them again only when needed.
let cardDrawn = '';
let favDrawn = '';

function drawCardBlock(): void {
  const box = $('ff-box');
  if (!box || !session) return;
  const key = JSON.stringify([cardChoice, shelfHooks.defaultFields.current(), fieldPick.open, lang()]);
  if (key === cardDrawn && box.childElementCount) return;
  cardDrawn = key;
  const own = cardChoice !== null;
  const line = document.createElement('p');
  line.className = 'hint ff-line';
  line.append(t(own ? 'cardOwnCustom' : 'cardOwnDefault'));
  if (own) {
    const link = document.createElement('button');
    link.type = 'button';
    link.id = 'ff-default';
    link.className = 'link';
    link.textContent = t('useDefault');
    link.addEventListener('click', () => {
      cardChoice = null;
      drawCardBlock();
      document.getElementById('ff-toggle')?.focus();
    });
    line.append(' ', link);
  }
  shelfHooks.fieldPicker.current(box, 'ff', cardChoice ?? shelfHooks.defaultFields.current(), fieldPick, (list) => {
    cardChoice = shelfHooks.capFields.current(list);
    schedule(drawCardBlock);
  }, line);
}

function drawFavorites(): void {
  const box = $('form-fav-box');
  if (!box) return;
  const key = JSON.stringify([[...chosen].sort(), state.meta.albums.map((a) => [a.id, a.name]), favPick, lang()]);
  if (key === favDrawn && box.childElementCount) return;
  favDrawn = key;
  const acts = editorPickerActions(chosen, drawFavorites);
  const p = favPicker(favPick, 'form-fav', acts.isOn, acts.toggle, acts.create);
  box.replaceChildren(p.button, p.tags, p.list);
}

// ---- the duplicate warning ------------------------------------------------------------------------------

function hideDup(): void {
  const w = $('dup-warn');
  if (w) w.hidden = true;
}

function onCodeInput(): void {
  const e = active();
  const w = $('dup-warn');
  if (!w || w.hidden) return;
  w.hidden = true;
  if (e) e.dupWarned = null;
  const submit = $f<HTMLButtonElement>('submit');
  if (!submit.disabled) setText(submit, submitText());
}

// ---- reading the shown entry ------------------------------------------------------------------------

/** Opens whatever folds a faulty field and gives it the focus. */
export function focusCdError(field: HTMLElement | null): void {
  if (!field) return;
  const row = field.closest<HTMLElement>('.work-row');
  if (row && mediumValue() === 'vinyl' && row.dataset.side && row.dataset.side !== shownSide())
    document.getElementById('side-tab-' + row.dataset.side.replace(/[^a-z0-9-]/gi, '_'))?.click();
  for (let p = field.parentElement; p; p = p.parentElement) if (p instanceof HTMLDetailsElement) p.open = true;
  const menu = field.closest('.perf-options');
  if (menu instanceof HTMLElement) menu.hidden = false;
  field.focus();
}

interface Candidate {
  record: CdRecord;
  records: CdRecord[];
  entry: Entry;
  favorites: string[];
  existed: boolean;
  inSet: boolean;
}

function storedOf(e: Entry): CdRecord | null {
  return e.existing ? (state.cds.find((c) => c.id === e.id) ?? e.data) : null;
}

/** Validates the shown entry and builds its records, or shows why not (null). */
export function readDiscCandidate(removed: ReadonlySet<string>): Candidate | null {
  const e = active();
  if (!e || !session) return null;
  for (const f of ['title', 'recordingYear', 'releaseYear', 'works']) setErr(f, null);
  const title = val('title').trim();
  let first: HTMLElement | null = null;
  if (!title) {
    setErr('title', 'errTitle');
    first = $f('title');
  }
  const works = readWorks();
  if (!Array.isArray(works)) {
    setErr('works', 'errDuration');
    first ??= works;
  }
  if (first || !Array.isArray(works)) {
    focusCdError(first);
    return null;
  }
  if (!state.loaded) {
    toast(t('toastLoading'));
    return null;
  }
  const inSet = setMode();
  let draft = null;
  if (inSet) {
    setErr('set', null);
    const check = checkSetDraft({ id: formSetId, title, disc: formDiscNumber, total: val('set-total'), cds: state.cds, self: e.id, removed });
    if (!check.ok) {
      setErr('set', check.key, check.values);
      $f(check.focus)?.focus();
      return null;
    }
    draft = check.draft;
  }
  const stored = storedOf(e);
  const record = formRecord({ stored, form: readFields(), performers: readPerformers(), works, sides: readSides(), now: Date.now() });
  if (stored && typeof stored.addedAt !== 'number') record.addedAt = editingAddedAt;
  record.id = editingId || e.id;
  if (!e.existing) {
    const twin = findTwin(record, state.cds, inSet ? { id: formSetId, disc: formDiscNumber } : null);
    if (twin && !warnedBefore(e.dupWarned, twin, record)) {
      e.dupWarned = { twin: twin.id, barcode: str(record.barcode), catalogNo: str(record.catalogNo) };
      const w = $('dup-warn')!;
      setText(w, { key: 'dupWarn', values: { title: str(twin.title) } });
      w.hidden = false;
      const submit = $f<HTMLButtonElement>('submit');
      setText(submit, 'addAnyway');
      submit.focus();
      return null;
    }
  }
  if (cardChoice !== null) record.cardFields = [...cardChoice];
  if (AudioLib.ready) record.audio = e.audio.list.map((a) => ({ ...a }));
  const cover = coverValueForSaving();
  delete record.photo;
  delete record.photoFile;
  Object.assign(record, cover);
  const favorites = [...chosen].filter((id) => findAlbum(id, state.meta));
  let records: CdRecord[] = [record];
  if (inSet && draft) {
    const others = prepareSetChanges({ rec: record, stored, draft, itemName: e.itemName, cover, cds: state.cds, removed });
    records = [record, ...others];
  } else if (stored && releaseSet(stored)) delete record.set;
  return { record, records, entry: e, favorites, existed: e.existing, inSet: inSet || !!releaseSet(stored) };
}

// ---- saving ---------------------------------------------------------------------------------------------

function setSaving(on: boolean): void {
  if (!session) return;
  session.saving = on;
  for (const e of session.entries) e.audio.saving = on;
  const submit = $f<HTMLButtonElement>('submit');
  submit.disabled = on;
  setText(submit, on ? 'saving' : submitText());
  applyBusy();
  renderFormAudio();
}

async function saveAll(records: CdRecord[], removed: string[], choices: FavoriteChoice[], touchesSet: boolean): Promise<boolean> {
  const backend = state.backend;
  if (!backend) throw new Error('no storage');
  if (backend.saveRelease) {
    await backend.saveRelease(records, removed, choices);
    return true;
  }
  if (backend.changeDiscs && (removed.length || records.length > 1 || touchesSet)) await backend.changeDiscs(records, removed);
  else {
    for (const r of records) {
      if (state.cds.some((c) => c.id === r.id)) await backend.update(r.id, r);
      else await backend.add(r, r.id);
    }
    for (const id of removed) await backend.remove(id);
  }
  return false;
}

async function applyChoices(choices: FavoriteChoice[]): Promise<void> {
  for (const c of choices) await setMembership(c.id, c.ids);
}

/** Saves the session (the form's submit). */
export async function submitEditor(): Promise<void> {
  const submit = $f<HTMLButtonElement>('submit');
  if (!session || submit.disabled || discEditorBusy()) return;
  finishPerformerDrag(false);
  captureDiscEntry();
  const s = session;
  const startedOn = s.active;
  const saveErr = $('form-save-error');
  if (saveErr) saveErr.hidden = true;
  const included = s.entries.filter((e) => e.include);
  if (!included.length) {
    setErr('set', 'importNone');
    return;
  }
  const removedIds = new Set(s.entries.filter((e) => e.remove).map((e) => e.id));
  const inSet = setMode();
  const reads: Candidate[] = [];
  for (const e of included) {
    const storedSetId = str(releaseSet(storedOf(e))?.id);
    const sameMembership = storedSetId === (inSet ? formSetId : '');
    const untouched = !e.snapshot || e.fingerprint === e.initialFingerprint;
    if (e.existing && sameMembership && e.id !== startedOn && untouched) continue;
    if (s.active !== e.id) activateDiscEntry(e.id, false);
    const c = readDiscCandidate(removedIds);
    if (!c) return;
    reads.push(c);
  }
  if (s.active !== startedOn && s.entries.some((e) => e.id === startedOn)) activateDiscEntry(startedOn, false);
  const byId = new Map<string, CdRecord>();
  for (const c of reads) for (const r of c.records.slice(1)) if (!byId.has(r.id)) byId.set(r.id, r);
  for (const c of reads) byId.set(c.record.id, c.record);
  const records = [...byId.values()];
  const now = Date.now();
  if (inSet) {
    const shared = sharedAfterSave(formSetId, records, state.cds, removedIds);
    for (const r of records)
      if (releaseSet(r) && String(r.set!.id) === formSetId) {
        r.set = { ...r.set!, shared: { ...(r.set!.shared ?? {}), ...shared }, sharedAt: now };
      }
  }
  const removedItems = state.cds.filter((c) => removedIds.has(c.id));
  const before = clone(state.meta);
  const choices: FavoriteChoice[] = reads.map((c) => ({ id: c.record.id, ids: c.favorites }));
  const touchesSet = reads.some((c) => c.inSet);
  const title = inSet ? val('title').trim() : str(records[0]?.title);
  const message = t(reads.some((c) => c.existed) ? 'toastSaved' : 'toastAdded', { title });
  setSaving(true);
  const finish = async (savedChoices: boolean) => {
    for (const c of reads) await commitFormAudio(c.entry.audio);
    if (!savedChoices) await applyChoices(choices);
  };
  try {
    const savedChoices = await saveAll(records, [...removedIds], choices, touchesSet);
    setSaving(false);
    await finish(savedChoices);
    closeEditor();
    if (removedItems.length) shelfHooks.finishRemoval.current(removedItems, before, message);
    else toast(message);
  } catch (err) {
    setSaving(false);
    if (saveErr) saveErr.hidden = false;
    if (err instanceof StorageError && err.code === 'local_full') {
      await finish(false);
      closeEditor();
      toast(t('toastLocalFull'));
      return;
    }
    toast(t('toastSaveFail'));
    if (session === s && s.entries.some((e) => e.id === startedOn)) activateDiscEntry(startedOn, false);
  }
}

// ---- opening and closing --------------------------------------------------------------------------------

function viewMedium(): string {
  const view = shelfHooks.view.current();
  if (!view.startsWith('media:')) return 'cd';
  const cat = view.slice(6);
  if (cat === 'dvd-bluray') return 'dvd';
  return (MEDIA as readonly string[]).includes(cat) ? cat : 'other';
}

/** Empties the form (closing always leaves it empty) and deletes audio copied for unsaved entries. */
export function clearForm(): void {
  if (session) discardFormAudio(session.entries.map((e) => e.audio));
  session = null;
  editingId = '';
  formSetId = '';
  formSetOriginal = null;
  formDiscNumber = 1;
  cardChoice = null;
  chosen = new Set();
  favPick = newPickerState();
  fieldPick.open = false;
  panelFor = '';
  baseline = '';
  modeLater = false;
  cardDrawn = '';
  favDrawn = '';
  if (!document.getElementById('cd-form')) return;
  lookupSlot.reset.current();
  driveSlot.reset.current();
  closeRoleMenu();
  for (const f of FORM_FIELDS) if (f !== 'medium') setVal(f, '');
  for (const e of document.querySelectorAll('#cd-form .' + FILLED)) e.classList.remove(FILLED);
  $f<HTMLSelectElement>('medium').value = viewMedium();
  $f<HTMLSelectElement>('set-choice').value = '';
  setVal('set-total', '2');
  setVal('item-name', '');
  resetRows([]);
  resetWorks([], []);
  addWork();
  resetCover();
  clearErrors();
  const submit = $f<HTMLButtonElement>('submit');
  submit.disabled = false;
  setText(submit, 'addToCollection');
  details('albumOverall').open = true;
  details('more-details').open = false;
  details('form-audio-set').open = false;
  applyMedium();
  renderTabs();
}

function closeEditor(): void {
  closeWin('cd', true);
}

function startSession(entries: Entry[], activeId: string): void {
  session = { entries, active: activeId, saving: false, groupMode: null, lookupSet: false };
}

function afterOpen(): void {
  applyMode();
  drawCardBlock();
  drawFavorites();
  takeBaseline();
  openWin('cd');
  wireOpenScope();
  $f('title')?.focus();
}

/** Opens the editor for a new item. */
export function openAdd(): void {
  if (isOpen('cd') || !ensureBuilt()) return;
  clearForm();
  const id = newItemId();
  const data: CdRecord = { id, title: '' };
  startSession([newEntry(data, false, 1)], id);
  editingAddedAt = Date.now();
  const view = shelfHooks.view.current();
  chosen = new Set(findAlbum(view, state.meta) ? [view] : []);
  afterOpen();
}

/** Opens the editor on an existing item; every member of its set becomes an entry. */
export function startEdit(item: CdRecord): void {
  if (isOpen('cd') || !ensureBuilt()) return;
  clearForm();
  const s = releaseSet(item);
  const members = s ? setMembers(String(s.id), state.cds) : [item];
  const list = members.some((m) => m.id === item.id) ? members : [item, ...members];
  startSession(list.map((m) => newEntry(clone(m), true, s ? discNumber(m) : 1)), item.id);
  loadDiscEditor(item, false, true);
  renderAll();
  afterOpen();
}

function wireOpenScope(): void {
  const scope = winScope('cd');
  openScope = scope;
  scope.add(addRenderer(drawCardBlock));
  scope.add(
    i18nEvents.everything.on(() => {
      for (const f of ['title', 'recordingYear', 'releaseYear', 'works']) setErr(f, null);
      fillSuggestions();
      applyMode();
      drawFavorites();
    }),
  );
}

function askUnsaved(): void {
  openWin('cd-unsaved');
}

// ---- start ----------------------------------------------------------------------------------------------

let appScope: Disposables | null = null;
let built = false;
let composing = false;

/** Builds and wires the form the first time the editor opens. */
function ensureBuilt(): boolean {
  if (built) return true;
  const app = appScope;
  const panel = panelOf('cd');
  const unsaved = panelOf('cd-unsaved');
  if (!app || !panel || !unsaved) return false;
  built = true;
  buildForm(panel);
  buildUnsaved(unsaved);
  const click = (id: string, fn: () => void) => app.listen($(id)!, 'click', fn);
  const form = $f<HTMLFormElement>('cd-form');
  app.listen(form, 'submit', (e: Event) => {
    e.preventDefault();
    void submitEditor();
  });
  click('close-cd', () => closeWin('cd'));
  click('cancel-edit', () => closeWin('cd'));
  app.listen($f('medium'), 'change', onMediumChange);
  app.listen($f('mediumName'), 'input', () => {
    applyMedium();
    captureDiscEntry();
    renderTabs();
  });
  app.listen($f('set-choice'), 'change', () => onSetChoice());
  app.listen($f('barcode'), 'input', onCodeInput);
  app.listen($f('catalogNo'), 'input', onCodeInput);
  app.listen($f('title'), 'input', () => setMode() && schedule(renderTabs));
  // The tabs are drawn again and again: one listener each for all of them.
  const tabs = $('disc-tabs')!;
  app.listen(tabs, 'click', (ev: MouseEvent) => {
    const b = (ev.target as Element).closest<HTMLButtonElement>('button[data-entry]');
    const id = b?.dataset.entry;
    if (!b || !id || b.disabled || !tabs.contains(b)) return;
    if (b.classList.contains('disc-pen')) {
      activateDiscEntry(id, false);
      openItemPanel(panelFor !== id);
    } else activateDiscEntry(id, true);
  });
  app.listen(tabs, 'keydown', (ev: KeyboardEvent) => {
    const b = (ev.target as Element).closest<HTMLButtonElement>('button.disc-tab[data-entry]');
    if (!b || !session || (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight')) return;
    ev.preventDefault();
    const ids = [...tabs.querySelectorAll<HTMLButtonElement>('button.disc-tab[data-entry]')].map((x) => x.dataset.entry!);
    const at = ids.indexOf(b.dataset.entry!);
    activateDiscEntry(ids[(at + (ev.key === 'ArrowRight' ? 1 : ids.length - 1)) % ids.length], true);
  });
  click('form-add-disc', addDiscEntry);
  click('form-remove-disc', removeDiscEntry);
  click('item-done', closeItemPanel);
  app.listen($f('item-name'), 'input', () => {
    const e = active();
    if (e) e.itemName = val('item-name').slice(0, 200);
    schedule(renderTabs);
  });
  app.listen($('item-editor')!, 'keydown', (e: KeyboardEvent) => {
    if (e.key === 'Escape' || (e.key === 'Enter' && (e.target as HTMLElement).id === 'item-name')) {
      e.preventDefault();
      e.stopPropagation();
      closeItemPanel();
    }
  });
  click('unsaved-save', () => {
    closeWin('cd-unsaved');
    void submitEditor();
  });
  click('unsaved-discard', () => {
    closeWin('cd-unsaved');
    closeWin('cd', true);
  });
  click('unsaved-keep', () => closeWin('cd-unsaved'));
  initCover(app, { inSet: setMode, changed: () => {} });
  app.listen(form, 'compositionstart', () => (composing = true));
  app.listen(form, 'compositionend', () => (composing = false));
  lookupSlot.mount.current($('lookup-slot')!);
  driveSlot.mount.current($('drive-slot')!);
  clearForm();
  return true;
}

/** Registers the editor (its form is built when it first opens). */
export function initEditor(app: Disposables): void {
  appScope = app;
  linkLookup(app, lookupEditor);
  setAudioContext({
    draft: () => active()?.audio ?? null,
    all: () => session?.entries.map((e) => e.audio) ?? [],
    tracks: (showError) => {
      const works = readWorks();
      if (!Array.isArray(works)) {
        if (showError) {
          setErr('works', 'errDuration');
          focusCdError(works);
        }
        return null;
      }
      return discTracks({ medium: mediumValue(), works, sides: readSides() });
    },
    busy: discEditorBusy,
    changed: () => applyBusy(),
  });
  app.add(worksContext.medium.provide(mediumValue));
  app.add(worksContext.busy.provide(discEditorBusy));
  app.add(worksContext.audio.provide(() => active()?.audio.list ?? []));
  app.add(
    worksContext.setAudio.provide((list) => {
      const d = active()?.audio;
      if (d) d.list = list;
      schedule(renderFormAudio);
    }),
  );
  app.add(performerContext.busy.provide(discEditorBusy));
  app.add(worksEvents.changed.on(() => schedule(renderFormAudio)));
  app.add(refuseClose('cd', (force) => {
    if (force) return false;
    if (driveSlot.copying.current()) {
      driveSlot.cancel.current();
      return true;
    }
    if (session?.saving || active()?.audio.busy || active()?.audio.saving) return true;
    if (cdFormDirty()) {
      askUnsaved();
      return true;
    }
    return false;
  }));
  app.add(onWinClose('cd', () => {
    openScope = null;
    clearForm();
    renderAll();
  }));
  app.add(openEditor.provide(() => (session && editingId ? { id: editingId, close: () => closeWin('cd', true) } : null)));
  app.add(windowOpeners.add.provide(openAdd));
  app.add(
    windowOpeners.edit.provide((id) => {
      const item = state.cds.find((c) => c.id === id);
      if (item) startEdit(item);
    }),
  );
  // Ctrl+S (the key rules send it only with the editor on top); not while text is being composed.
  app.add(keyEvents.submitEditor.on(() => {
    if (topWindow() === 'cd' && !composing) void submitEditor();
  }));
  // The add button and Ctrl+N belong to the shelf, which opens the editor through its `openAdd` hook
  // (in a playlist view they add music instead).
  // The openers, for the areas that are not built yet and for the end-to-end tests.
  (window as unknown as Record<string, unknown>).__ORBO_EDITOR__ = { openAdd, startEdit: (id: string) => windowOpeners.edit.current(id), busy: discEditorBusy };
}


// ---- the online lookup's view of the editor ---------------------------------------------------------

const filledInputs = (root: Element | null): HTMLInputElement[] =>
  [...(root?.querySelectorAll<HTMLInputElement>('input[type=text]') ?? [])].filter((i) => i.value.trim() !== '');

function draftEntry(number: number, title: string): Entry {
  const id = newItemId();
  const medium = mediumValue();
  const data: CdRecord = { id, title, medium, performers: [], works: [] };
  if (formSetId) data.set = { id: formSetId, title: val('title').trim(), disc: number, total: Math.max(number, Number(val('set-total')) || 0) };
  const e = newEntry(data, false, number);
  session!.entries.push(e);
  return e;
}

// The title the shown form takes once the lookup's run over entries not shown ends (in a set, the
// title goes along from entry to entry as the entries are shown one after another).
let keptTitle: string | null = null;

const DRAFT_KEYS = new Set(['id', 'title', 'medium', 'performers', 'works', 'set']);

/** The snapshot of a new entry never shown, as showing it would load it; null for any other entry. */
function draftSnapshot(e: Entry): Snapshot | null {
  const d = e.data;
  const plain = !e.existing && Object.keys(d).every((k) => DRAFT_KEYS.has(k)) && !(Array.isArray(d.performers) && d.performers.length) && !(Array.isArray(d.works) && d.works.length);
  if (!plain) return null;
  const code = str(d.medium) || 'cd';
  const fields: FormValues = {};
  for (const f of FORM_FIELDS) fields[f] = '';
  fields.title = str(d.title).replace(/[\r\n]/g, '');
  fields.medium = mediumGroup(code);
  if (!isKnownMedium(code)) fields.mediumName = code;
  return {
    fields, filled: [], performers: [], works: [], sides: [], shownSide: '',
    folds: { albumOverall: true, 'works-set': false, 'more-details': false, 'form-audio-set': false },
    cover: captureCover(), cardChoice: null, favorites: [...(e.favoritesSeed ?? [])],
    storedSet: d.set && typeof d.set === 'object' ? clone(d.set) : null,
  };
}

/**
 * Fills an entry of the set that is not shown, in its kept state, the way showing it, filling the
 * shown form and capturing it would (the shown title and cover go along); nothing is drawn. Null when
 * the entry has to be shown for it (a stored item not shown yet, or no set).
 */
function fillKept(id: string, fill: (form: LookupForm) => number, favorites: string[] | null): number | null {
  const s = session;
  if (!s || s.active === id || !setMode()) return null;
  const e = s.entries.find((x) => x.id === id);
  const base = e && (e.snapshot ?? draftSnapshot(e));
  if (!e || !base) return null;
  const kept = new KeptForm(base);
  kept.fields.title = keptTitle ?? val('title');
  kept.cover = captureCover();
  if (!e.captured) {
    e.captured = true;
    e.initialFingerprint = fingerprintOf(kept.snapshot(false), e, true);
  }
  if (favorites) kept.favorites = [...favorites];
  const n = fill(kept.form);
  // The kept form ends here: its snapshot takes its lists as they are.
  e.snapshot = kept.snapshot(false);
  e.fingerprint = fingerprintOf(e.snapshot, e, true);
  keptTitle = e.snapshot.fields.title ?? '';
  return n;
}

/**
 * Ends a run of `fillKept`: the shown entry takes the title and is left as coming back to it leaves
 * it (the lookup captures it once it is done with the shown form).
 */
function settleKept(): void {
  if (keptTitle === null) return;
  setVal('title', keptTitle);
  keptTitle = null;
  driveSlot.reset.current();
  finishPerformerDrag(false);
  clearErrors();
}

/**
 * The editor as the online lookup fills it: the shown form, the session of entries and the set
 * fields, and the cover field. Null while the editor is closed.
 */
export function lookupEditor() {
  if (!session) return null;
  const s = session;
  const form = {
    value: (field: string) => (field === 'medium' ? mediumValue() : val(field)),
    filled: (field: string) => !!$f(field)?.classList.contains(FILLED),
    setValue: (field: string, value: string, filled: boolean) => {
      if (field === 'medium') {
        const sel = $f<HTMLSelectElement>('medium');
        if (sel.value !== value) sel.value = value;
      } else setVal(field, value);
      $f(field)?.classList.toggle(FILLED, filled);
      if (field === 'barcode' || field === 'catalogNo') onCodeInput();
    },
    mediumChanged: () => {
      applyMedium();
      captureDiscEntry();
      renderTabs();
    },
    setPerformers: (list: Performer[] | null) => resetRows(list ?? [], !!list),
    performersAllFilled: () => filledInputs($('perf-rows')).filter((i) => i.classList.contains('perf-name')).every((i) => i.classList.contains(FILLED)),
    setWorks: (works: Work[] | null) => {
      resetWorks(works ?? [], mediumValue() === 'vinyl' ? readSides() : []);
      if (!workRows().length) addWork();
      if (works) for (const i of filledInputs($('work-list'))) i.classList.add(FILLED);
      schedule(renderFormAudio);
    },
    worksAllFilled: () => filledInputs($('work-list')).every((i) => i.classList.contains(FILLED)),
    openDetails: () => {
      details('more-details').open = true;
    },
  };
  const entry = (id: string) => s.entries.find((e) => e.id === id);
  // The stored members of the form's set, found once for a set and a collection (a lookup asks for
  // each of its discs).
  let members: { id: string; cds: readonly CdRecord[]; list: CdRecord[] } | null = null;
  const storedMembers = (): CdRecord[] => {
    const cds = state.cds;
    if (!members || members.id !== formSetId || members.cds !== cds) members = { id: formSetId, cds, list: setMembers(formSetId, cds) };
    return members.list;
  };
  return {
    form,
    busy: discEditorBusy,
    entries: () => s.entries,
    activeId: () => s.active,
    activate: (id: string) => activateDiscEntry(id, false),
    capture: captureDiscEntry,
    fillKept,
    settleKept,
    redrawTabs: () => {
      applyMode(modeLater);
      modeLater = false;
    },
    lookupSet: () => s.lookupSet,
    setLookupSet: (on: boolean) => {
      s.lookupSet = on;
    },
    inSetMode: setMode,
    storedSet: () => !!formSetId && storedMembers().length > 0,
    toStandalone: () => {
      $f<HTMLSelectElement>('set-choice').value = '';
      onSetChoice();
    },
    toNewSet: () => {
      $f<HTMLSelectElement>('set-choice').value = '+new';
      onSetChoice(false);
    },
    setTotal: () => Number(val('set-total')) || 0,
    setSetTotal: (n: number) => setVal('set-total', String(n)),
    setActiveNumber: (n: number) => {
      const e = active();
      if (e) e.number = n;
      formDiscNumber = n;
    },
    entryFromStored: (number: number) => {
      const m = storedMembers().find((x) => discNumber(x) === number);
      if (!m) return null;
      const had = entry(m.id);
      if (had) return had;
      const e = newEntry(clone(m), true, number);
      s.entries.push(e);
      return e;
    },
    newEntry: (number: number, title: string) => draftEntry(number, title),
    favorites: () => [...chosen],
    setFavorites: (ids: string[]) => {
      chosen = new Set(ids);
      drawFavorites();
    },
    cover: {
      userCover: coverFromUser,
      fromLookup: coverFromLookup,
      remove: dropLookupCover,
      emptyUntouched: coverEmptyUntouched,
      place: (data: string) => setCoverPicture(data, true),
      snapshotEmpty: (id: string) => {
        const e = entry(id);
        if (!e) return true;
        if (e.snapshot) return !e.snapshot.cover.photoData && !e.snapshot.cover.editCover.file;
        return !str(e.data.photo) && !str(e.data.photoFile);
      },
      writeSnapshot: (id: string, data: string) => {
        const e = entry(id);
        if (!e) return;
        if (!e.snapshot) {
          e.data = { ...e.data, photo: data };
          delete e.data.photoFile;
          return;
        }
        e.snapshot.cover = { photoData: data, editCover: { file: null, touched: true }, crop: null, filled: true };
        e.fingerprint = fingerprintOf(e.snapshot, e);
      },
    },
  };
}

/** For the lookup panel and the drive panel: the session and what they may change. */
export const editorApi = {
  lookupEditor,
  session: () => session,
  active,
  busy: discEditorBusy,
  capture: captureDiscEntry,
  activate: activateDiscEntry,
  applyMode,
  setMode,
  addFiles: addFormAudio,
  sharedFields: SET_SHARED,
};
