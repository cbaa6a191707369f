// The editor's audio draft: files copied into the library for the item being edited, their order
// and tracks; files copied for an item that is never saved are deleted again.
import type { AudioEntry, CdRecord } from '../core/doc';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { schedule } from '../ui/render';
import { toast } from '../ui/toast';
import { AudioLib, cleanDraftAudio } from '../audio/lib';
import { appendEntries, assignTrack, audioSorted, type DiscTrack } from '../audio/tracks';
import { playerHooks } from '../audio/hooks';
import { str } from '../catalogue/values';

export interface AudioDraft {
  id: string;
  list: AudioEntry[];
  original: AudioEntry[];
  copied: Set<string>;
  busy: boolean;
  saving: boolean;
}

export const makeFormAudio = (id: string, item: CdRecord | null): AudioDraft => {
  const list = Array.isArray(item?.audio) ? item!.audio.map((a) => ({ ...a })) : [];
  return { id, list, original: list.map((a) => ({ ...a })), copied: new Set(), busy: false, saving: false };
};

interface Context {
  /** The draft of the entry shown now. */
  draft: () => AudioDraft | null;
  /** Every draft of the session (for discarding). */
  all: () => AudioDraft[];
  /** The tracks of the form as it stands, or null after showing the length error. */
  tracks: (showError: boolean) => DiscTrack[] | null;
  busy: () => boolean;
  changed: () => void;
}

let ctx: Context | null = null;

export function setAudioContext(c: Context | null): void {
  ctx = c;
}

/** Adds files or a folder to the shown entry's draft. */
export async function addFormAudio(kind: 'files' | 'folder'): Promise<void> {
  const c = ctx;
  const d = c?.draft();
  if (!c || !d || d.busy || d.saving) return;
  if (!c.tracks(true)) return;
  d.busy = true;
  renderFormAudio();
  c.changed();
  let got: AudioEntry[] = [];
  try {
    got = await AudioLib.call(kind === 'files' ? 'add_audio' : 'add_audio_folder', { cdId: d.id });
    if (ctx !== c || c.draft() !== d) {
      await cleanDraftAudio(got.map((a) => a.file));
      return;
    }
    for (const a of got) {
      d.copied.add(a.file);
      AudioLib.present.set(a.file, true);
    }
    d.list = appendEntries(d.list, got, c.tracks(false) ?? []);
  } catch {
    const files = got.map((a) => a.file);
    for (const f of files) d.copied.delete(f);
    d.list = d.list.filter((a) => !files.includes(a.file));
    if (files.length) await cleanDraftAudio(files);
    toast(t('toastAudioFail'));
  } finally {
    d.busy = false;
    renderFormAudio();
    c.changed();
  }
}

function trackChoices(select: HTMLSelectElement, tracks: readonly DiscTrack[], current: number): void {
  select.append(el('option', { value: '0', i18n: 'audioTrackNone' }));
  for (const tr of tracks) select.append(el('option', { value: String(tr.no) }, `${tr.position || tr.no}. ${tr.title || tr.work}`));
  if (current && !tracks.some((tr) => tr.no === current)) select.append(el('option', { value: String(current) }, String(current)));
  select.value = String(current || 0);
}

/** Draws the editor's Audio block (hidden outside the desktop program). */
export function renderFormAudio(): void {
  const box = document.getElementById('form-audio');
  const set = document.getElementById('form-audio-set');
  if (!box || !set) return;
  set.hidden = !AudioLib.ready;
  const c = ctx;
  const d = c?.draft();
  if (!AudioLib.ready || !c || !d) {
    box.replaceChildren();
    return;
  }
  const off = d.busy || d.saving || c.busy();
  const tracks = c.tracks(false) ?? [];
  const rows = audioSorted(d.list).map((a, i) => {
    const name = str(a.name);
    const shown = AudioLib.present.get(a.file) === false ? t('audioMissing', { name }) : name;
    const select = el('select', { id: 'form-audio-track-' + i, 'aria-label': t('audioTrackAria', { name }), disabled: off });
    trackChoices(select, tracks, Number(a.track) || 0);
    select.addEventListener('change', () => {
      d.list = assignTrack(d.list, a.file, Number(select.value));
      schedule(renderFormAudio);
      c.changed();
    });
    const remove = el('button', { type: 'button', class: 'icon', id: 'form-audio-remove-' + i, 'aria-label': t('audioRemove') + ' ' + name, title: t('audioRemove'), disabled: off }, '×');
    remove.addEventListener('click', () => {
      d.list = d.list.filter((x) => x.file !== a.file);
      schedule(renderFormAudio);
      c.changed();
    });
    return el('li', { class: 'audio-row' }, el('span', { class: 'audio-name' }, shown), select, remove);
  });
  const add = el('button', { type: 'button', id: 'audio-add', class: 'link', i18n: 'audioAdd', disabled: off });
  add.addEventListener('click', () => void addFormAudio('files'));
  const folder = el('button', { type: 'button', id: 'audio-add-folder', class: 'link', i18n: 'audioAddFolder', disabled: off });
  folder.addEventListener('click', () => void addFormAudio('folder'));
  box.replaceChildren(
    d.list.length ? el('ul', { class: 'audio-list' }, ...rows) : el('p', { class: 'hint', i18n: 'audioNone' }),
    ...(AudioLib.canAdd ? [el('div', { class: 'actions' }, add, folder), el('p', { class: 'hint', i18n: 'audioFolderHint' })] : []),
  );
}

/** After the item's save: the draft's files become the item's; files it dropped are deleted. */
export async function commitFormAudio(d: AudioDraft): Promise<void> {
  const kept = new Set(d.list.map((a) => a.file));
  const removed = d.original.map((a) => a.file).filter((f) => !kept.has(f));
  const unused = [...d.copied].filter((f) => !kept.has(f));
  d.copied.clear();
  d.original = d.list.map((a) => ({ ...a }));
  void AudioLib.check([...kept]);
  if (removed.length) playerHooks.forget.current(d.id, removed);
  const gone = [...new Set([...removed, ...unused])];
  if (gone.length && AudioLib.ready) await cleanDraftAudio(gone);
}

/** Deletes the files copied for drafts that were never saved (each file once). */
export function discardFormAudio(drafts: readonly AudioDraft[]): void {
  const files = new Set<string>();
  for (const d of drafts) for (const f of d.copied) files.add(f);
  for (const d of drafts) d.copied.clear();
  if (files.size && AudioLib.ready) void cleanDraftAudio([...files]);
}

/** For the drive panel: the form's tracks (null after showing the length error) and the change signal. */
export const formTracks = (showError: boolean): DiscTrack[] | null => ctx?.tracks(showError) ?? null;
export const formAudioChanged = (): void => ctx?.changed();
