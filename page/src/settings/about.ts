// The About section: the program's version and build, and the check for a newer published version.
import type { Disposables } from '../core/disposables';
import { shell } from '../core/shell';
import { host } from '../data/host';
import { i18nEvents, t } from '../i18n/texts';
import { el, setText } from '../ui/dom';
import { toast } from '../ui/toast';
import { readReleaseCheck, versionLine, type BuildRecord, type CheckOutcome } from './rules';

declare global {
  interface Window {
    ZEM_BUILD?: BuildRecord;
  }
}

// The program's version, asked from the shell once per page (undefined: not asked yet; null: unknown).
let version: string | null | undefined;

async function programVersion(): Promise<string | null> {
  if (version !== undefined) return version;
  const api = shell();
  if (!api) return (version = null);
  try {
    const v = await api.version();
    version = typeof v === 'string' && v ? v : null;
  } catch {
    version = null;
  }
  return version;
}

// Requests the release-check address; every failure becomes an outcome.
export async function checkRelease(url: string, current: string | null, fetchFn: typeof fetch = (...a) => fetch(...a)): Promise<CheckOutcome> {
  if (!url) return { kind: 'fail' };
  try {
    const r = await fetchFn(url, { headers: { Accept: 'application/vnd.github+json' }, cache: 'no-store' });
    if (r.status === 404 || !r.ok) return readReleaseCheck(r.status, null, current);
    let body: unknown = null;
    try {
      body = await r.json();
    } catch {
      return { kind: 'fail' };
    }
    return readReleaseCheck(r.status, body, current);
  } catch {
    return { kind: 'fail' };
  }
}

export interface AboutSection {
  root: HTMLElement;
  render(): void;
}

export function aboutSection(scope: Disposables): AboutSection {
  const line = el('p', { id: 'about-version', class: 'about-line' });
  const message = el('p', { id: 'update-msg', class: 'update-msg', 'aria-live': 'polite' });
  const openPage = el('button', {
    type: 'button',
    id: 'open-releases',
    class: 'link',
    i18n: 'openReleases',
    props: { hidden: true },
    on: { click: () => void host('open_releases').catch(() => toast(t('updFail'))) },
    scope,
  });
  let run = 0;
  const check = el('button', {
    type: 'button',
    id: 'check-update',
    i18n: 'checkUpdate',
    scope,
    on: {
      click: async () => {
        const mine = ++run;
        openPage.hidden = true;
        setText(message, 'updChecking');
        const url = String(shell()?.settings?.releaseCheckUrl ?? '');
        const outcome = await checkRelease(url, await programVersion());
        if (mine !== run) return;
        if (outcome.kind === 'available') {
          setText(message, { key: 'updAvailable', values: { v: outcome.version } });
          openPage.hidden = false;
        } else setText(message, outcome.kind === 'none' ? 'updNone' : outcome.kind === 'fail' ? 'updFail' : 'updLatest');
      },
    },
  });
  const row = el('div', { id: 'update-row', class: 'update-row', props: { hidden: true } }, check, message, openPage);
  const root = el(
    'section',
    { id: 'settings-about', class: 'set-section', 'aria-labelledby': 'about-head' },
    el('h3', { id: 'about-head', i18n: 'aboutSection' }),
    line,
    row,
  );

  let drawn: string | null = shell() ? '' : null;
  const drawLine = () => {
    // In the desktop program nothing is shown until the version is known.
    line.textContent = drawn === '' ? '' : versionLine(drawn, window.ZEM_BUILD ?? null);
  };
  scope.add(i18nEvents.afterFixed.on(drawLine));

  return {
    root,
    // `renderAbout`: each time Settings opens.
    render() {
      row.hidden = !shell();
      if (version !== undefined) drawn = version;
      drawLine();
      void programVersion().then((v) => {
        drawn = v;
        drawLine();
      });
    },
  };
}
