// The drive panel in the item editor's Audio block: lists the drives, reads the disc, copies its audio
// through the host's import job and hands the copied tracks to the editor's audio draft. Answers that
// a newer question overtook (a later `run`) are dropped.
import { host } from '../data/host';
import { el, setText } from '../ui/dom';
import { schedule } from '../ui/render';
import { AudioLib, cleanDraftAudio } from '../audio/lib';
import type { Work } from '../core/doc';
import { renumberTracks } from '../catalogue/ui/works';
import { FILLED } from '../catalogue/ui/performers';
import { editorApi } from '../editor/index';
import { formAudioChanged, formTracks, renderFormAudio } from '../editor/audio';
import { t } from '../i18n/texts';
import { copyingValues, discKind, driveMessageKey, failureCode, lengthTargets, parseLayout, parseStatus, type DiscLayout } from './rules';
import { mbPacer } from '../lookup/cover';
import { PAGE_FILL_TEXTS, pageCoverDeps } from '../lookup/panel';
import { services } from '../lookup/services';
import { discogsSource } from '../lookup/sources';
import { createFindSection, type FindOptions } from './find';

type Values = Record<string, string | number>;
const POLL_MS = 250;
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface DrivePanel {
  readonly root: HTMLElement;
  readonly busy: boolean;
  reset(): void;
  cancel(close: boolean, force: boolean): void;
}

/** The page's own way of asking MusicBrainz: the service of the settings, the lookup's pacing. */
function pageFind(): FindOptions['find'] {
  return () => ({
    base: services().musicBrainz,
    pacer: mbPacer,
    get: async (url) => {
      const r = await fetch(url, { headers: { Accept: 'application/json' }, credentials: 'omit' });
      let body: unknown = null;
      try {
        body = await r.json();
      } catch {
        body = null;
      }
      return { status: r.status, body };
    },
  });
}

/** The editor's track rows with a title or a length that have no length get the disc's, when they are as many as its tracks. */
function fillMissingLengths(layout: DiscLayout): void {
  const rows = [...document.querySelectorAll<HTMLElement>('#work-list .track-row')].filter((r) =>
    ['.track-title', '.track-len'].some((sel) => !!r.querySelector<HTMLInputElement>(sel)?.value.trim()),
  );
  if (rows.length !== layout.tracks.length) return;
  rows.forEach((r, i) => {
    const len = r.querySelector<HTMLInputElement>('.track-len');
    if (len && !len.value.trim()) len.value = layout.tracks[i].duration;
  });
}

export function createDrivePanel(closeEditor: (force: boolean) => void, findOptions: Partial<FindOptions> = {}): DrivePanel {
  let run = 0;
  let disc: DiscLayout | null = null;
  let busy = false;
  let job = '';
  let cancelRequested = false;
  let closing: { force: boolean } | null = null;
  let reading = false;
  let locked: Array<[HTMLElement & { disabled: boolean }, boolean]> = [];

  const open = el('button', { type: 'button', id: 'drive-open', class: 'link', i18n: 'driveOpen', 'aria-expanded': 'false', 'aria-controls': 'drive-panel' });
  const device = el('select', { id: 'drive-device' });
  const refreshBtn = el('button', { type: 'button', id: 'drive-refresh', class: 'link', i18n: 'driveRefresh' });
  const readBtn = el('button', { type: 'button', id: 'drive-read', i18n: 'driveRead', disabled: true });
  const tracks = el('ol', { id: 'drive-tracks', class: 'drive-tracks' });
  const format = el('select', { id: 'drive-format' }, el('option', { value: 'flac' }, 'FLAC'), el('option', { value: 'wav' }, 'WAV'));
  const copyBtn = el('button', { type: 'button', id: 'drive-copy', i18n: 'driveCopy' });
  const kind = el('p', { id: 'drive-kind', class: 'hint', hidden: true });
  const online = createFindSection({
    find: pageFind(),
    discogs: discogsSource,
    editor: () => editorApi.lookupEditor(),
    texts: PAGE_FILL_TEXTS,
    afterFill: fillMissingLengths,
    cover: () => pageCoverDeps(),
    ...findOptions,
  });
  const preview = el('div', { id: 'drive-preview', hidden: true },
    kind,
    tracks,
    el('label', { class: 'drive-field' }, el('span', { i18n: 'driveFormat' }), format),
    copyBtn,
    online.root);
  const progress = el('progress', { id: 'drive-progress', max: 100, value: 0, i18nAria: 'driveProgress', hidden: true });
  const status = el('p', { id: 'drive-status', class: 'drive-status', role: 'status', 'aria-live': 'polite' });
  const cancelBtn = el('button', { type: 'button', id: 'drive-cancel', i18n: 'driveCancel', hidden: true });
  const panel = el('div', { id: 'drive-panel', class: 'drive-panel', hidden: true },
    el('p', { class: 'hint', i18n: 'driveHint' }),
    el('div', { class: 'drive-row' }, el('label', { class: 'drive-field' }, el('span', { i18n: 'driveDevice' }), device), refreshBtn, readBtn),
    preview, progress, status, cancelBtn);
  const root = el('div', { id: 'drive-section', class: 'drive-section' }, open, panel);

  const show = (key: string, values?: Values) => setText(status, values ? { key, values } : key);
  const clearStatus = () => {
    delete status.dataset.i18n;
    status.textContent = '';
  };
  const error = (e: unknown) => show(driveMessageKey(e));

  function drawTracks(): void {
    tracks.replaceChildren(...(disc?.tracks ?? []).map((tr) => {
      const name = el('span', { class: 'drive-track-name' });
      setText(name, { key: 'driveTrack', values: { n: tr.number } });
      return el('li', { class: 'drive-track' }, el('span', { class: 'drive-track-no' }, String(tr.number)), name, el('span', { class: 'drive-track-len' }, tr.duration));
    }));
  }

  function forgetDisc(): void {
    disc = null;
    preview.hidden = true;
    tracks.replaceChildren();
    kind.hidden = true;
    online.setDisc(null);
  }

  function reset(): void {
    if (busy) return;
    run++;
    forgetDisc();
    job = '';
    reading = false;
    panel.hidden = true;
    open.setAttribute('aria-expanded', 'false');
    progress.hidden = true;
    cancelBtn.hidden = true;
    device.replaceChildren();
    readBtn.disabled = false;
    copyBtn.disabled = false;
    clearStatus();
  }

  async function refresh(): Promise<void> {
    if (busy) return;
    const my = ++run;
    forgetDisc();
    readBtn.disabled = true;
    show('driveReading');
    try {
      const drives = await host('list_cd_drives');
      if (my !== run) return;
      const ids = Array.isArray(drives) ? drives.map(String) : [];
      device.replaceChildren(...ids.map((id) => el('option', { value: id }, id)));
      readBtn.disabled = ids.length === 0;
      show(ids.length ? 'driveReady' : 'driveNoDrives');
    } catch (e) {
      if (my === run) error(e);
    }
  }

  async function read(): Promise<void> {
    if (busy || !device.value) return;
    const my = ++run;
    reading = true;
    forgetDisc();
    readBtn.disabled = true;
    show('driveReading');
    try {
      const answer = await host('read_cd_disc', { driveId: device.value });
      if (my !== run) return;
      const layout = parseLayout(answer);
      if (!layout) throw new Error('drive_disc');
      disc = layout;
      drawTracks();
      const k = discKind(layout);
      kind.hidden = !k;
      if (k) setText(kind, k);
      else kind.textContent = '';
      online.setDisc(layout);
      preview.hidden = false;
      show('driveLayout', { n: layout.tracks.length });
    } catch (e) {
      if (my === run) error(e);
    } finally {
      if (my === run) {
        readBtn.disabled = false;
        reading = false;
      }
    }
  }

  function lock(): void {
    const form = document.getElementById('cd-form');
    locked = [];
    for (const c of form?.querySelectorAll<HTMLElement & { disabled: boolean }>('input, select, textarea, button') ?? []) {
      if (c === cancelBtn) continue;
      locked.push([c, c.disabled]);
      c.disabled = true;
    }
    cancelBtn.hidden = false;
    progress.hidden = false;
    online.setDisabled(true);
  }

  function unlock(): void {
    for (const [c, was] of locked) if (c.isConnected) c.disabled = was;
    locked = [];
    cancelBtn.hidden = true;
    progress.hidden = true;
    online.setDisabled(false);
  }

  /** Puts the disc's lengths into the editor's works; titles and other fields stay as they are. */
  function fillLengths(hadSlots: boolean, layout: DiscLayout): void {
    const lengths = layout.tracks.map((t) => t.duration);
    const editor = editorApi.lookupEditor();
    if (!hadSlots) {
      const details = document.getElementById('works-set') as HTMLDetailsElement | null;
      const wasOpen = details?.open ?? false;
      const list = layout.tracks.map((tr, i) => ({ title: t('driveTrack', { n: tr.number }), duration: lengths[i] }));
      editor?.form.setWorks([{ title: '', composer: '', tracks: list }] as Work[]);
      // The tracks come from the disc, not from an online lookup: no lookup marks.
      for (const i of document.querySelectorAll('#work-list .' + FILLED)) i.classList.remove(FILLED);
      if (details) details.open = wasOpen;
      renumberTracks();
      return;
    }
    const rows = [...document.querySelectorAll<HTMLElement>('#work-list .work-row')];
    const slots = rows.map((row) => {
      const trackRows = [...row.querySelectorAll<HTMLElement>('.track-row')];
      const has = (sel: string, r: Element) => !!r.querySelector<HTMLInputElement>(sel)?.value.trim();
      const content = ['.work-title', '.work-composer', '.work-type', '.work-duration'].some((s) => has(s, row)) ||
        [...row.querySelectorAll<HTMLInputElement>('.perf-name')].some((i) => i.value.trim() !== '');
      return { content, tracks: trackRows.map((tr) => has('.track-title', tr) || has('.track-len', tr)) };
    });
    lengthTargets(slots).forEach((t, i) => {
      if (i >= lengths.length) return;
      const row = rows[t.work];
      const fieldEl = t.track < 0 ? row.querySelector<HTMLInputElement>('.work-duration') : row.querySelectorAll<HTMLElement>('.track-row')[t.track]?.querySelector<HTMLInputElement>('.track-len');
      if (fieldEl) fieldEl.value = lengths[i];
    });
    renumberTracks();
  }

  async function copy(): Promise<void> {
    const api = editorApi;
    if (busy || reading || !disc || api.busy()) return;
    const entry = api.active();
    const d = entry?.audio;
    if (!d || d.list.length) {
      show('driveHasAudio');
      return;
    }
    const slots = formTracks(true);
    if (!slots) return;
    const layout = disc;
    if (slots.length && slots.length !== layout.tracks.length) {
      show('driveMismatch', { current: slots.length, total: layout.tracks.length });
      return;
    }
    const chosen = format.value === 'wav' ? 'wav' : 'flac';
    busy = true;
    d.busy = true;
    job = '';
    cancelRequested = false;
    closing = null;
    formAudioChanged();
    lock();
    progress.value = 0;
    show('driveCopying', { n: 1, total: layout.tracks.length, progress: 0 });
    let adopted: string[] = [];
    try {
      job = await host('start_cd_import', { driveId: device.value || layout.driveId, fingerprint: layout.fingerprint, format: chosen });
      if (cancelRequested) void host('cancel_cd_import', { jobId: job }).catch(() => {});
      for (;;) {
        const s = parseStatus(await host('cd_import_status', { jobId: job }));
        progress.value = s.progress;
        if (!cancelRequested) show('driveCopying', copyingValues(s, layout.tracks.length));
        if (s.state === 'done') break;
        const code = failureCode(s);
        if (code) throw new Error(code);
        await wait(POLL_MS);
      }
      if (cancelRequested) throw new Error('drive_cancelled');
      const got = await host('adopt_cd_import', { jobId: job, cdId: d.id });
      adopted = got.map((a) => a.file);
      if (cancelRequested || api.active()?.audio !== d) {
        await cleanDraftAudio(adopted);
        adopted = [];
        throw new Error('drive_cancelled');
      }
      fillLengths(slots.length > 0, layout);
      for (const a of got) {
        d.copied.add(a.file);
        AudioLib.present.set(a.file, true);
      }
      d.list = [...d.list, ...got];
      show('driveComplete');
    } catch (e) {
      if (job) await host('cancel_cd_import', { jobId: job }).catch(() => {});
      show(driveMessageKey(cancelRequested ? 'drive_cancelled' : e));
    } finally {
      busy = false;
      d.busy = false;
      unlock();
      schedule(renderFormAudio);
      formAudioChanged();
      const c = closing as { force: boolean } | null;
      closing = null;
      if (c) closeEditor(c.force);
    }
  }

  function cancel(close: boolean, force: boolean): void {
    if (!busy) return;
    if (close) closing = { force };
    cancelRequested = true;
    show('driveCancelling');
    if (job) void host('cancel_cd_import', { jobId: job }).catch(() => {});
  }

  open.addEventListener('click', () => {
    if (busy) return;
    panel.hidden = !panel.hidden;
    open.setAttribute('aria-expanded', String(!panel.hidden));
    if (!panel.hidden) void refresh();
  });
  refreshBtn.addEventListener('click', () => void refresh());
  readBtn.addEventListener('click', () => void read());
  copyBtn.addEventListener('click', () => void copy());
  cancelBtn.addEventListener('click', () => cancel(false, false));
  device.addEventListener('change', () => {
    if (busy) return;
    run++;
    forgetDisc();
    reading = false;
    readBtn.disabled = false;
    show('driveReady');
  });

  return {
    root,
    get busy() {
      return busy;
    },
    reset,
    cancel,
  };
}
