// Page start-up: language and theme first, the common machinery, then the storage backend.
import { IS_SHELL, download } from './core/shell';
import { hooks, addRenderer, renderAll } from './data/hooks';
import { state, setCds } from './data/state';
import { createDesktopBackend } from './data/desktop';
import { createLocalBackend } from './data/local';
import { commitMeta } from './data/meta';
import { hideNotice, initNotice, showNotice } from './data/notice';
import { Store, startPing } from './data/store';
import { Covers, coverSrc, withCoverData } from './data/covers';
import { LANGS, applyAll, applyMetaLang, detectLang, i18nHooks, lang, setCurrentLang, setLang, t, tn, tnv } from './i18n/texts';
import { el } from './ui/dom';
import { closeWin, initBackdrops, openWin, stack } from './ui/windows';
import { toast } from './ui/toast';
import { setFoldVisibility } from './ui/fold';
import { initAnimatedSelect, refreshAllSelects, syncAnimatedSelect } from './ui/select';
import { applyTheme, currentTheme } from './ui/theme';
import { initKeys } from './ui/keys';
import { closeRecovery, initRecovery, openRecovery } from './ui/recovery';

declare global {
  interface Window {
    ZEM_DOWNLOAD?: (data: Blob, fileName: string) => void;
    __ORBO_PAGE__?: Record<string, unknown>;
  }
}

// The shelf's simplest drawing, until the shelf area registers its own renderer.
function drawPlainShelf(): void {
  const grid = document.getElementById('grid');
  const count = document.getElementById('count');
  const empty = document.getElementById('empty');
  if (!grid || !count || !empty) return;
  grid.replaceChildren(
    ...state.cds.map((cd) => el('article', { class: 'card', id: 'card-' + String(cd.id), tabindex: 0 }, el('h3', {}, String(cd.title ?? '')))),
  );
  count.textContent = state.loaded ? tn('itemTally', state.cds.length) : t('loading');
  empty.hidden = !state.loaded || state.cds.length > 0;
}

function fillLanguageSelect(): void {
  const select = document.getElementById('lang-set') as HTMLSelectElement | null;
  if (!select) return;
  if (!select.options.length)
    select.replaceChildren(...LANGS.map((l) => el('option', { value: l.code }, l.name)));
  select.value = lang();
  syncAnimatedSelect('lang-set');
}

function wireHooks(): void {
  hooks.toast = (message) => toast(message);
  hooks.showNotice = showNotice;
  hooks.hideNotice = hideNotice;
  hooks.openRecovery = () => void openRecovery();
  hooks.closeRecovery = closeRecovery;
  hooks.loadState = (s) => (document.body.dataset.state = s);
  hooks.showLocalNote = () => {
    const note = document.getElementById('local-note');
    if (note) note.hidden = false;
  };
  hooks.applyMeta = () => {
    applyMetaLang(state.meta.settings);
    applyTheme(currentTheme());
  };
  i18nHooks.persistLang = (code) => void commitMeta((m) => (m.settings.lang = code));
  i18nHooks.afterFixed.push(refreshAllSelects, fillLanguageSelect);
  i18nHooks.everything.push(renderAll);
  addRenderer(drawPlainShelf);
  // The account corner applies the theme on every redraw.
  addRenderer(() => applyTheme(currentTheme()));
}

function wireControls(): void {
  initBackdrops();
  initKeys();
  initNotice();
  initRecovery();
  initAnimatedSelect('sort', 'sort', 'sort-label');
  initAnimatedSelect('lang-set', 'lang', 'lang-label');
  document.getElementById('lang-set')?.addEventListener('change', (e) => setLang((e.target as HTMLSelectElement).value, true));
  document.getElementById('settings-btn')?.addEventListener('click', () => openWin('settings'));
  document.getElementById('settings-close')?.addEventListener('click', () => closeWin('settings'));
  for (const v of ['system', 'light', 'dark'] as const) {
    document.getElementById('theme-' + v)?.addEventListener('click', () => {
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
    if (IS_SHELL) {
      window.ZEM_DOWNLOAD = download;
      state.downloadsApi = { download };
    } else {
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

setCurrentLang(detectLang());
applyTheme(currentTheme());
wireHooks();
wireControls();
applyAll();
const add = document.getElementById('add-btn');
if (add && !add.textContent) add.textContent = t('add');

// The page's own objects, for the areas built on top and for the end-to-end tests.
window.__ORBO_PAGE__ = {
  state, setCds, commitMeta, renderAll, hooks, openWin, closeWin, stack, toast, setFoldVisibility,
  setLang, t, tn, tnv, applyTheme, currentTheme, coverSrc, withCoverData,
};

void start();
