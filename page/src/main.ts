// Page start-up: language and theme first, the common machinery, then the storage backend.
import { mark } from './boot/marks';
import { Disposables } from './core/disposables';
import { IS_SHELL, download } from './core/shell';
import { storageEvents } from './data/events';
import { collection, setCds, state } from './data/state';
import { createDesktopBackend } from './data/desktop';
import { createLocalBackend } from './data/local';
import { commitMeta } from './data/meta';
import { host, serveTransport, useTransport } from './data/host';
import { readLocal, writeLocal } from './data/prefs';
import { Store, startPing } from './data/store';
import { hostDownloads } from './data/downloads';
import { Covers, coverSrc, withCoverData } from './data/covers';
import { LANGS, LANG_KEY, applyAll, applyMetaLang, detectLang, i18nEvents, lang, setCurrentLang, setLang, t, tn, tnv } from './i18n/texts';
import { $, el } from './ui/dom';
import { addRenderer, renderAll, renderNow } from './ui/render';
import { closeWin, initBackdrops, openWin, stack } from './ui/windows';
import { toast } from './ui/toast';
import { setFoldVisibility } from './ui/fold';
import { initAnimatedSelect, refreshAllSelects, syncAnimatedSelect } from './ui/select';
import { applyTheme, currentTheme } from './ui/theme';
import { initKeys } from './ui/keys';
import { initNoticeBar } from './ui/notice-bar';
import { closeRecovery, initRecovery, openRecovery } from './ui/recovery';
import { initShelf } from './shelf';
import { initEditor } from './editor';
import { initProfile } from './profile';
import { initAudio } from './audio';
import { wireAreas } from './wiring';
import { initCoverFallback } from './ui/cover';
import { initAccount } from './account';
import { initSettings } from './settings';
import { initPlayer } from './player';
import { initLookup } from './lookup/editor-link';
import { initDrive } from './drive';

declare global {
  interface Window {
    ZEM_DOWNLOAD?: (data: Blob, fileName: string) => void;
    __ORBO_PAGE__?: Record<string, unknown>;
  }
}

// The page's own lifetime: everything wired at start.
const app = new Disposables();

function fillLanguageSelect(): void {
  const select = $<HTMLSelectElement>('lang-set');
  if (!select) return;
  if (!select.options.length) select.replaceChildren(...LANGS.map((l) => el('option', { props: { value: l.code } }, l.name)));
  select.value = lang();
  syncAnimatedSelect('lang-set');
}

// The collection has arrived and the shelf has not been drawn with it yet.
let readyPending = false;
function markDrawn(): void {
  if (!readyPending || !state.loaded) return;
  readyPending = false;
  document.body.dataset.state = 'ready';
  mark('drawn');
  // The frame that paints it begins (for the start-up timeline).
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => mark('frame'));
}

function wireEvents(): void {
  const s = storageEvents;
  app.add(s.toast.on((message) => toast(message)));
  app.add(s.recovery.on((open) => (open ? void openRecovery() : closeRecovery())));
  // 'ready' waits for the first full redraw with the collection (see markDrawn): whoever waits for
  // it finds the person's cards on screen.
  app.add(
    s.loadState.on((v) => {
      readyPending = v === 'ready';
      if (!readyPending) document.body.dataset.state = v;
      else {
        mark('ready');
        renderAll();
      }
    }),
  );
  app.add(
    s.localNote.on(() => {
      const note = $('local-note');
      if (note) note.hidden = false;
    }),
  );
  app.add(
    s.metaApplied.on(() => {
      applyMetaLang(state.meta.settings);
      applyTheme(currentTheme());
    }),
  );
  app.add(
    i18nEvents.chosen.on(({ code, persist }) => {
      writeLocal(LANG_KEY, code);
      if (persist) void commitMeta((m) => (m.settings.lang = code));
    }),
  );
  app.add(i18nEvents.afterFixed.on(refreshAllSelects));
  app.add(i18nEvents.afterFixed.on(fillLanguageSelect));
  app.add(i18nEvents.everything.on(renderAll));
  // Every change of the collection state redraws, once per frame.
  app.add(collection.subscribe(renderAll));
  // The account corner applies the theme on every redraw.
  app.add(addRenderer(() => applyTheme(currentTheme())));
}

function wireControls(): void {
  initBackdrops(app);
  initKeys(app);
  initNoticeBar(app);
  initRecovery(app);
  initAccount(app);
  initPlayer(app);
  initAnimatedSelect('sort', 'sort', 'sort-label');
  initAnimatedSelect('lang-set', 'lang', 'lang-label');
  const click = (id: string, fn: () => void) => {
    const b = $(id);
    if (b) app.listen(b, 'click', fn);
  };
  const langSet = $<HTMLSelectElement>('lang-set');
  if (langSet) app.listen(langSet, 'change', () => setLang(langSet.value, true));
  click('settings-close', () => closeWin('settings'));
  for (const v of ['system', 'light', 'dark'] as const) {
    click('theme-' + v, () => {
      void commitMeta((m) => {
        if (v === 'system') delete m.settings.theme;
        else m.settings.theme = v;
      });
      applyTheme(v);
    });
  }
}

async function start(): Promise<void> {
  const desktop = IS_SHELL || window.ZEM_DESKTOP === true;
  if (desktop) {
    window.ZEM_DESKTOP = true;
    // Exports: in the program the host asks where to save; serve mode's browser takes a download.
    state.downloadsApi = IS_SHELL ? hostDownloads : { download };
    if (IS_SHELL) {
      window.ZEM_DOWNLOAD = download;
    } else {
      useTransport(serveTransport());
      startPing();
    }
    state.backend = createDesktopBackend(Store, Covers);
  } else {
    Covers.ready = false;
    state.backend = createLocalBackend();
  }
  state.acct.loading = false;
  try {
    await state.backend.start();
  } catch {
    /* the recovery window is open */
  }
}

setCurrentLang(detectLang(readLocal(LANG_KEY)));
applyTheme(currentTheme());
wireEvents();
wireControls();
initEditor(app);
initProfile(app);
initAudio(app);
initSettings(app);
initLookup(app);
initDrive(app);
applyAll();

// The page's own objects, for the areas built on top and for the end-to-end tests. `renderAll` here
// redraws at once (the page itself asks for redraws in the next frame).
window.__ORBO_PAGE__ = {
  state, setCds, commitMeta, renderAll: renderNow, hooks: storageEvents, openWin, closeWin, stack, toast, setFoldVisibility,
  setLang, t, tn, tnv, applyTheme, currentTheme, coverSrc, withCoverData, collection, host,
};
initShelf(app);
// Drawn after the shelf's own renderer, in the same redraw: the collection is on screen.
app.add(addRenderer(markDrawn));
wireAreas(app);
initCoverFallback(app);

mark('wired');
void start();
