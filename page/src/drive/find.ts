// "Find this disc online" in the drive panel: asks MusicBrainz for the releases with the read disc's
// table of contents, lists them as the lookup lists its candidates, and fills the editor from the chosen
// one: through the Discogs lookup when the release's barcode or catalogue number finds it there, else
// from the MusicBrainz release itself. Answers for a disc that was forgotten meanwhile are dropped.
import { el, setText } from '../ui/dom';
import { candidateRow } from '../lookup/candidate-row';
import { applyRelease, type FillTexts } from '../lookup/apply';
import { findCover, type CoverDeps } from '../lookup/cover';
import type { LookupEditor } from '../lookup/lookup';
import type { LookupResult } from '../lookup/discogs';
import type { Candidate, LookupSource } from '../lookup/sources';
import { discId, discToc } from './discid';
import { FindError, findDisc, lineHasCatno, releaseLines, releaseResult, withDiscLengths, type FindDeps, type MbRelease } from './online';
import type { DiscLayout } from './rules';

type Values = Record<string, string | number>;

export interface FindOptions {
  find: () => FindDeps;
  /** The Discogs lookup, tried first with the release's barcode and catalogue number. */
  discogs: LookupSource;
  editor: () => LookupEditor | null;
  texts: FillTexts;
  /** After a release was applied: the editor's track rows without lengths get the disc's. */
  afterFill?: (layout: DiscLayout) => void;
  /** The lookup's cover search, run after a choice as the lookup runs it; none: no cover search. */
  cover?: () => CoverDeps;
}

export interface FindSection {
  readonly root: HTMLElement;
  /** The disc read now, or none: forgets what was found. */
  setDisc(layout: DiscLayout | null): void;
  /** The controls follow the panel's copy (disabled while it runs). */
  setDisabled(disabled: boolean): void;
}

export function createFindSection(options: FindOptions): FindSection {
  let run = 0;
  let disc: DiscLayout | null = null;
  let shown: MbRelease[] = [];
  let id = '';
  let disabled = false;
  let uses: HTMLButtonElement[] = [];

  const findBtn = el('button', { type: 'button', id: 'drive-find', i18n: 'driveFind' });
  const text = el('span');
  const coverLine = el('span', { class: 'drive-find-cover' });
  const msg = el('p', { id: 'drive-find-msg', class: 'lookup-msg', role: 'status', 'aria-live': 'polite' }, text, coverLine);
  const list = el('ul', { id: 'drive-found', class: 'lookup-results' });
  const root = el('div', { id: 'drive-online', class: 'drive-online' }, findBtn, msg, list);

  const blank = (node: HTMLElement) => {
    delete node.dataset.i18n;
    node.textContent = '';
  };
  const show = (key: string, values?: Values) => {
    setText(text, values ? { key, values } : key);
    blank(coverLine);
  };
  const clear = () => {
    blank(text);
    blank(coverLine);
  };

  function drawList(releases: MbRelease[]): void {
    uses = releases.map((_, i) => el('button', { type: 'button', id: 'drive-use-' + i, i18n: 'lookupUse', props: { disabled } }));
    uses.forEach((b, i) => b.addEventListener('click', () => void use(i)));
    list.replaceChildren(...releases.map((r, i) => candidateRow(releaseLines(r), uses[i])));
  }

  function setDisc(layout: DiscLayout | null): void {
    run++;
    disc = layout;
    shown = [];
    id = '';
    list.replaceChildren();
    uses = [];
    clear();
    findBtn.disabled = disabled || !layout;
  }

  async function find(): Promise<void> {
    const layout = disc;
    const toc = layout ? discToc(layout) : null;
    if (!layout || disabled) return;
    const my = ++run;
    shown = [];
    list.replaceChildren();
    if (!toc) {
      show('driveFindNone');
      return;
    }
    findBtn.disabled = true;
    show('driveFinding');
    try {
      const ask = await discId(toc);
      const answer = await findDisc(options.find(), ask, toc);
      if (my !== run) return;
      id = ask;
      shown = answer.releases;
      drawList(shown);
      const n = shown.length;
      if (!n) show('driveFindNone');
      else if (!answer.exact) show('driveFoundNear', { n });
      else show('driveFound', { n });
    } catch (e) {
      if (my !== run) return;
      const code = e instanceof FindError ? e.code : 'http';
      show(code === 'busy' ? 'driveFindBusy' : code === 'offline' ? 'driveFindOffline' : 'driveFindFail');
    } finally {
      if (my === run) findBtn.disabled = disabled;
    }
  }

  /** The Discogs release for an MusicBrainz release, found by its barcode, then its catalogue number; null when none. */
  async function fromDiscogs(mb: LookupResult): Promise<LookupResult | null> {
    for (const q of [mb.barcode, mb.catalogNo]) {
      if (!q) continue;
      let found: Candidate[];
      try {
        found = await options.discogs.search(q, { medium: 'cd' });
      } catch {
        return null; // no token, busy or offline: the release itself fills the editor
      }
      if (!found.length) continue;
      const pick = (mb.catalogNo && found.find((c) => lineHasCatno(c.line, mb.catalogNo!))) || found[0];
      try {
        return await options.discogs.details(pick, q);
      } catch {
        return null;
      }
    }
    return null;
  }

  async function use(index: number): Promise<void> {
    const release = shown[index];
    const layout = disc;
    const editor = options.editor();
    if (!release || !layout || disabled || !editor || editor.busy()) return;
    const my = ++run;
    uses.forEach((b) => (b.disabled = true));
    show('lookupLoading');
    const own = releaseResult(release, id, layout);
    const other = await fromDiscogs(own);
    if (my !== run) return;
    const now = options.editor();
    if (!now || now.busy() || disabled) {
      uses.forEach((b) => (b.disabled = disabled));
      show('discImportBusy');
      return;
    }
    const result = withDiscLengths(other ?? own, layout);
    const n = applyRelease(now, result, { selected: 1, multiple: false, ticked: [] }, options.texts);
    options.afterFill?.(layout);
    uses.forEach((b, i) => {
      b.disabled = disabled || i === index;
      setText(b, i === index ? 'lookupInUse' : 'lookupUse');
    });
    if (n > 0) show('lookupFilled', { n, source: other ? 'Discogs' : 'MusicBrainz' });
    else show('lookupNothing');
    await coverFor(my, now, result);
  }

  /** A cover for the chosen release, into an editor whose cover is still empty and untouched. */
  async function coverFor(my: number, editor: LookupEditor, result: LookupResult): Promise<void> {
    if (!options.cover || editor.cover.userCover()) return;
    if (editor.cover.fromLookup()) editor.cover.remove();
    const target = editor.activeId();
    setText(coverLine, 'coverSearching');
    const found = await findCover(result, options.cover());
    if (my !== run) return;
    const still = options.editor();
    if (!found) setText(coverLine, 'coverNone');
    else if (still && !still.busy() && still.activeId() === target && still.cover.emptyUntouched()) {
      still.cover.place(found.data);
      still.capture();
      setText(coverLine, found.exact ? 'coverFoundExact' : 'coverFound');
    } else blank(coverLine);
  }

  findBtn.addEventListener('click', () => void find());
  findBtn.disabled = true;

  return {
    root,
    setDisc,
    setDisabled(on) {
      disabled = on;
      findBtn.disabled = on || !disc;
      uses.forEach((b) => (b.disabled = on || b.dataset.i18n === 'lookupInUse'));
    },
  };
}
