// The lookup panel of the item editor: the search box and its candidates, the multi-disc row, the
// photo and camera scanners and the Discogs token. It draws what the flow (lookup.ts) tells it and
// hands the person's actions to the flow.
import { Disposables } from '../core/disposables';
import { MEDIA } from '../core/doc';
import { shell } from '../core/shell';
import { workTypeText } from '../catalogue/vocab';
import { host } from '../data/host';
import { t } from '../i18n/texts';
import { el, setText } from '../ui/dom';
import { barcodeFromFile, readBarcode } from '../barcode/reader';
import type { DiscRow, FillTexts } from './apply';
import { discsOf } from './apply';
import { mbPacer, type CoverDeps } from './cover';
import type { LookupResult } from './discogs';
import { Lookup, type LookupEditor, type LookupView, type UseState } from './lookup';
import { blobToCover } from './picture';
import { candidateRow } from './candidate-row';
import { services, setDiscogsToken } from './services';
import { LOOKUP_SOURCES, type Candidate, type LookupSource } from './sources';

export const PAGE_FILL_TEXTS: FillTexts = {
  media: MEDIA,
  mediumText: (code) => t('medium.' + code),
  typeText: (code) => workTypeText(code),
};

/** The page's own cover search: the desktop download, the services of the settings, the cover rule. */
export function pageCoverDeps(toCover: (b: Blob) => Promise<string> = blobToCover): CoverDeps {
  const s = services();
  return {
    fetchCover: shell() ? (url) => host('fetch_cover', { url }) : undefined,
    getJson: async (url) => {
      const r = await fetch(url, { headers: { Accept: 'application/json' }, credentials: 'omit' });
      return r.ok ? r.json() : null;
    },
    getPicture: async (url) => {
      const r = await fetch(url, { mode: 'cors', credentials: 'omit' });
      if (!r.ok) throw new Error('picture ' + r.status);
      return r.blob();
    },
    toCover,
    musicBrainz: s.musicBrainz,
    coverArtArchive: s.coverArtArchive,
    pacer: mbPacer,
  };
}

export interface PanelOptions {
  editor: () => LookupEditor | null;
  sources?: LookupSource[];
  toCover?: (b: Blob) => Promise<string>;
  texts?: FillTexts;
}

/** How the camera loop spends its time (for the benchmark). */
export interface CameraStats {
  frames: number;
  busyMs: number;
  sinceMs: number;
}

export interface LookupPanel {
  root: HTMLElement;
  lookup: Lookup;
  reset(): void;
  stopCamera(): void;
  /** The disc controls follow the editor's busy state. */
  setDisabled(disabled: boolean): void;
  cameraStats(): CameraStats;
  dispose(): void;
}

const INTERVAL = 400;

export function createLookupPanel(options: PanelOptions): LookupPanel {
  const scope = new Disposables();
  const q = el('input', {
    id: 'lookup-q',
    type: 'search',
    autocomplete: 'off',
    spellcheck: 'false',
    inputmode: 'text',
    i18nPh: 'lookupPh',
    i18nAria: 'lookupPh',
  });
  const go = el('button', { id: 'lookup-go', type: 'button', class: 'primary', i18n: 'lookupGo' });
  const msg = el('p', { id: 'lookup-msg', class: 'lookup-msg', role: 'status', 'aria-live': 'polite' });
  const results = el('ul', { id: 'lookup-results', class: 'lookup-results' });
  const file = el('input', { id: 'scan-file', type: 'file', accept: 'image/*', hidden: true, tabindex: -1 });
  const photoBtn = el('button', { id: 'scan-photo', type: 'button', i18n: 'scanPhoto' });
  const cameraBtn = el('button', { id: 'scan-camera', type: 'button', i18n: 'scanCamera' });
  const video = el('video', { id: 'scan-video', playsinline: true, muted: true, autoplay: true });
  video.muted = true;
  const stopBtn = el('button', { id: 'scan-stop', type: 'button', i18n: 'scanStop' });
  const cam = el('div', { id: 'scan-cam', class: 'scan-cam', hidden: true }, video, stopBtn);

  const discSelect = el('select', { id: 'lookup-disc' });
  const multiple = el('input', { id: 'lookup-multiple', type: 'checkbox' });
  const choiceList = el('div', { id: 'lookup-disc-choices', class: 'lookup-disc-choices', hidden: true });
  const selectAll = el('button', { id: 'lookup-select-all', type: 'button', i18n: 'importAll' });
  const preview = el('p', { id: 'lookup-disc-preview', class: 'lookup-disc-preview' });
  const discRow = el(
    'div',
    { id: 'lookup-disc-row', class: 'lookup-disc-row', hidden: true },
    el('label', { class: 'lookup-disc-pick' }, el('span', { i18n: 'lookupDisc' }), discSelect),
    el('label', { class: 'lookup-multiple' }, multiple, el('span', { i18n: 'importMultiple' })),
    choiceList,
    preview,
  );

  const tokenInput = el('input', { id: 'lookup-token', type: 'password', autocomplete: 'off', spellcheck: 'false', i18nPh: 'lookupTokenPh', i18nAria: 'lookupTokenHead' });
  const tokenSave = el('button', { id: 'lookup-token-save', type: 'button', i18n: 'lookupTokenSave' });
  const tokenMsg = el('p', { id: 'lookup-token-msg', class: 'lookup-token-msg', role: 'status' });
  const tokenBox = el(
    'details',
    { id: 'lookup-token-box', class: 'lookup-token-box' },
    el('summary', { i18n: 'lookupTokenHead' }),
    el('p', { class: 'hint', i18n: 'lookupTokenHint' }),
    el('div', { class: 'lookup-token-row' }, tokenInput, tokenSave),
    tokenMsg,
  );

  const root = el(
    'section',
    { id: 'lookup', class: 'lookup', 'aria-labelledby': 'lookup-h' },
    el('h3', { id: 'lookup-h', class: 'lookup-head', i18n: 'lookupHead' }),
    el('p', { class: 'hint', i18n: 'lookupNote' }),
    el('div', { class: 'lookup-row' }, q, go),
    el('div', { class: 'scan-row' }, photoBtn, cameraBtn, file),
    cam,
    msg,
    results,
    discRow,
    tokenBox,
  );

  let useButtons: HTMLButtonElement[] = [];
  let release: LookupResult | null = null;

  const view: LookupView = {
    query: () => q.value,
    setQuery: (v) => (q.value = v),
    focusQuery: () => q.focus(),
    message: (text) => {
      msg.textContent = text;
      if (text === t('lookupToken')) tokenBox.open = true;
    },
    searchEnabled: (on) => (go.disabled = !on),
    candidates: (list: Candidate[]) => {
      useButtons = list.map((_, i) => el('button', { id: 'lookup-use-' + i, type: 'button', i18n: 'lookupUse', on: { click: () => void lookup.useLookup(i) }, scope }));
      results.replaceChildren(
        ...list.map((c, i) =>
          candidateRow(c, useButtons[i]),
        ),
      );
    },
    useButton: (i, state: UseState) => {
      const b = useButtons[i];
      if (!b) return;
      const off = state !== 'use';
      if (b.disabled !== off) b.disabled = off;
      // The text follows the language by its key: a button already showing the key keeps its text.
      const key = state === 'inUse' ? 'lookupInUse' : 'lookupUse';
      if (b.dataset.i18n !== key) setText(b, key);
    },
    discRow: (r, row) => {
      release = r;
      drawDiscRow(r, row);
    },
    stopCamera: () => stopCamera(),
  };

  const lookup = new Lookup(view, {
    sources: options.sources ?? LOOKUP_SOURCES,
    editor: options.editor,
    texts: options.texts ?? PAGE_FILL_TEXTS,
    cover: () => pageCoverDeps(options.toCover),
  });

  function drawDiscRow(r: LookupResult | null, row: DiscRow): void {
    const discs = discsOf(r);
    if (!discs && discRow.hidden && !discSelect.options.length && !choiceList.childElementCount) return; // already cleared
    if (discRow.hidden !== !discs) discRow.hidden = !discs;
    if (!discs) {
      discSelect.replaceChildren();
      choiceList.replaceChildren();
      preview.textContent = '';
      multiple.checked = false;
      return;
    }
    const total = discs.length;
    const label = (n: number) => ({ key: 'setPosition', values: { n, total } });
    if (discSelect.options.length !== total) {
      discSelect.replaceChildren(...discs.map((d) => el('option', { props: { value: String(d.disc) }, i18n: label(d.disc) })));
    }
    if (discSelect.value !== String(row.selected)) discSelect.value = String(row.selected);
    if (multiple.checked !== row.multiple) multiple.checked = row.multiple;
    if (choiceList.hidden !== !row.multiple) choiceList.hidden = !row.multiple;
    if (choiceList.childElementCount !== total + 1) {
      // One row is built and copied for each disc; the list's one listener hears every box.
      const model = el('label', { class: 'lookup-disc-choice' }, el('input', { type: 'checkbox' }), el('span'));
      choiceList.replaceChildren(
        ...discs.map((d) => {
          const choice = model.cloneNode(true) as HTMLLabelElement;
          const box = choice.firstChild as HTMLInputElement;
          box.id = 'lookup-disc-' + d.disc;
          box.dataset.disc = String(d.disc);
          setText(choice.lastChild as HTMLElement, label(d.disc));
          return choice;
        }),
        selectAll,
      );
    }
    for (const box of choiceList.querySelectorAll<HTMLInputElement>('input[type=checkbox]')) {
      const on = row.ticked.includes(Number(box.dataset.disc));
      if (box.checked !== on) box.checked = on;
    }
    const shown = !row.multiple ? '' : row.ticked.length ? t('importPreview', { n: row.ticked.length, discs: [...row.ticked].sort((a, b) => a - b).join(', ') }) : t('importNone');
    if (preview.textContent !== shown) preview.textContent = shown;
  }

  function choiceChanged(): void {
    lookup.row.ticked = [...choiceList.querySelectorAll<HTMLInputElement>('input[type=checkbox]')].filter((b) => b.checked).map((b) => Number(b.dataset.disc));
    lookup.discChoicesChanged();
  }

  // Camera
  let stream: MediaStream | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let canvas: HTMLCanvasElement | null = null;
  const stats: CameraStats = { frames: 0, busyMs: 0, sinceMs: 0 };

  function stopCamera(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
    stream?.getTracks().forEach((track) => track.stop());
    stream = null;
    video.srcObject = null;
    cam.hidden = true;
  }

  function frame(): void {
    if (!stream || !video.videoWidth || !video.videoHeight) return;
    const start = performance.now();
    const scale = Math.min(1, 1280 / video.videoWidth);
    canvas ??= document.createElement('canvas');
    // One canvas for every frame; setting its size (even to the same) would clear and reallocate it.
    const width = Math.round(video.videoWidth * scale);
    const height = Math.round(video.videoHeight * scale);
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    if (!g) return;
    g.drawImage(video, 0, 0, canvas.width, canvas.height);
    // Sharp codes read on every frame; the slower reading of blurred ones runs on every fourth, so
    // frames without a code stay cheap while a held-up code is still read within two seconds.
    const code = readBarcode(canvas, { profile: stats.frames % 4 === 0 });
    stats.frames++;
    stats.busyMs += performance.now() - start;
    if (code) {
      stopCamera();
      void lookup.foundBarcode(code);
    }
  }

  async function startCamera(): Promise<void> {
    if (stream || starting) return;
    const media = navigator.mediaDevices;
    if (!media?.getUserMedia) {
      view.message(t('cameraFail'));
      return;
    }
    starting = true;
    const run = lookup.run;
    try {
      const s = await media.getUserMedia({ video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false });
      if (scope.disposed || lookup.run !== run) {
        s.getTracks().forEach((track) => track.stop());
        return;
      }
      stream = s;
    } catch {
      view.message(t('cameraFail'));
      return;
    } finally {
      starting = false;
    }
    video.srcObject = stream;
    cam.hidden = false;
    view.message(t('cameraHint'));
    void video.play().catch(() => {});
    stats.frames = 0;
    stats.busyMs = 0;
    stats.sinceMs = performance.now();
    timer = setInterval(frame, INTERVAL);
  }
  let starting = false;

  async function scanFile(): Promise<void> {
    const chosen = file.files?.[0];
    file.value = '';
    if (!chosen) return;
    const run = ++lookup.run;
    view.candidates([]);
    view.message(t('scanReading'));
    let code: string | null = null;
    try {
      code = await barcodeFromFile(chosen);
    } catch {
      code = null;
    }
    if (lookup.run !== run) return;
    if (code) await lookup.foundBarcode(code);
    else view.message(t('scanNone'));
  }

  async function saveToken(): Promise<void> {
    const v = tokenInput.value;
    const done = await setDiscogsToken(v);
    if (done !== 'ok') {
      tokenMsg.textContent = t(done === 'bad' ? 'lookupTokenBad' : 'lookupTokenFail');
      return;
    }
    tokenInput.value = '';
    tokenMsg.textContent = v.trim() ? t('lookupTokenSaved') : t('lookupTokenCleared');
  }

  scope.listen(go, 'click', () => void lookup.runLookup());
  scope.listen(q, 'keydown', (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      void lookup.runLookup();
    }
  });
  scope.listen(photoBtn, 'click', () => file.click());
  scope.listen(file, 'change', () => void scanFile());
  scope.listen(cameraBtn, 'click', () => void startCamera());
  scope.listen(stopBtn, 'click', () => {
    stopCamera();
    view.message('');
    cameraBtn.focus();
  });
  scope.listen(discSelect, 'change', () => lookup.discChosen(Number(discSelect.value)));
  scope.listen(choiceList, 'change', (e: Event) => {
    if ((e.target as HTMLElement | null)?.matches?.('input[type=checkbox][data-disc]')) choiceChanged();
  });
  scope.listen(multiple, 'change', () => {
    lookup.row.multiple = multiple.checked;
    lookup.discChoicesChanged();
    if (release) drawDiscRow(release, lookup.row);
  });
  scope.listen(selectAll, 'click', () => {
    for (const box of choiceList.querySelectorAll<HTMLInputElement>('input[type=checkbox]')) box.checked = true;
    choiceChanged();
  });
  scope.listen(tokenSave, 'click', () => void saveToken());
  scope.listen(tokenInput, 'keydown', (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      void saveToken();
    }
  });
  scope.add(() => stopCamera());

  return {
    root,
    lookup,
    reset: () => lookup.resetLookup(),
    stopCamera,
    setDisabled: (disabled) => {
      for (const c of [discSelect, multiple, selectAll, ...choiceList.querySelectorAll<HTMLInputElement>('input')]) if (c.disabled !== disabled) c.disabled = disabled;
    },
    cameraStats: () => ({ ...stats, sinceMs: stats.sinceMs ? performance.now() - stats.sinceMs : 0 }),
    dispose: () => scope.dispose(),
  };
}
