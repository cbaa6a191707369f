// @vitest-environment happy-dom
// The real item editor in a document: the lookup's releases applied to its session of entries, and
// the lookup's marks on performer and work rows across switching entries.
import { readFileSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';
import type { LookupResult } from '../../src/lookup/discogs';

const html = readFileSync('page/index.html', 'utf8');
document.body.innerHTML = /<body[^>]*>([\s\S]*)<\/body>/.exec(html)![1].replace(/<script[\s\S]*?<\/script>/g, '');
await import('../../src/main');
const { editorApi, openAdd } = await import('../../src/editor/index');
const { applyRelease, chooseDisc, syncDiscChoices } = await import('../../src/lookup/apply');
const { PAGE_FILL_TEXTS } = await import('../../src/lookup/panel');
const { dgRelease } = await import('../../src/lookup/discogs');
const { closeWin } = await import('../../src/ui/windows');
const { RELEASES, withAddresses } = await import('../../../tools/standins/lookup/data.mjs');

type Session = NonNullable<ReturnType<typeof editorApi.lookupEditor>>;
const row = () => ({ selected: 1, multiple: false, ticked: [] as number[] });
const FILLED = 'lookup-filled';

/** The editor, either filling entries not shown where they are kept or showing each one to fill it. */
function editor(kept: boolean): Session {
  const s = editorApi.lookupEditor()!;
  if (kept) return s;
  const { fillKept: _fill, settleKept: _settle, ...shown } = s;
  return shown as Session;
}

const standin = (id: number): LookupResult =>
  dgRelease(withAddresses(RELEASES.find((r) => r.id === id)!.doc, { discogs: 'http://x', discogsImg: 'http://x' }));

const perf = (name: string, role: string) => ({ name, role });
// Two records: a person in two roles, work performers in addition to the release's, a disc without
// works, a custom role, and track positions that put the works on sides.
const vinyl: LookupResult = {
  title: 'Songs on Two Records',
  composer: 'Clara Weiss',
  medium: 'vinyl',
  performers: [perf('Ida Lund', 'Singer'), perf('Ida Lund', 'Conductor'), perf('Duo Nord', 'Hurdy-gurdy')],
  label: 'Nordlys',
  lookupDisc: 1,
  lookupDiscs: [
    {
      disc: 1, medium: 'vinyl', mediumName: '',
      works: [
        { title: 'Cycle I', composer: '', tracks: [{ title: 'Dawn', duration: '3:10', position: 'A1' }, { title: 'Dusk', duration: '4:00', position: 'B1' }] },
        { title: 'Lament', composer: 'Anon.', type: 'Song', duration: '5:00', position: 'B2', performers: [perf('Per Sand', 'Pianist')], performersMode: 'additional', tracks: [] },
      ],
    },
    { disc: 2, medium: 'other', mediumName: 'Shellac', works: [] },
  ],
} as unknown as LookupResult;

/** What the editor holds, entry by entry in number order, without the generated ids. */
function held() {
  const s = editorApi.session()!;
  editorApi.capture();
  const byNumber = [...s.entries].sort((a, b) => a.number - b.number);
  return {
    active: editorApi.active()!.number,
    tabs: [...document.querySelectorAll('#disc-tabs .disc-tab')].map((t) => t.textContent),
    title: (document.getElementById('title') as HTMLInputElement).value,
    entries: byNumber.map((e) => ({
      number: e.number, include: e.include, lookupDisc: e.lookupDisc, captured: e.captured,
      snapshot: e.snapshot && { ...e.snapshot, storedSet: e.snapshot.storedSet && { ...e.snapshot.storedSet, id: 'set' } },
      fingerprint: e.fingerprint, initial: e.initialFingerprint, favorites: e.favoritesSeed,
    })),
  };
}

function reopen(): void {
  closeWin('cd', true);
  openAdd();
}

beforeEach(reopen);

describe('applying a release to the entries of a set', () => {
  const steps: Array<[string, (kept: boolean) => void]> = [
    ['ten discs', (kept) => void applyRelease(editor(kept), standin(5010), row(), PAGE_FILL_TEXTS)],
    ['two records with sides, custom roles and a disc without works', (kept) => void applyRelease(editor(kept), vinyl, row(), PAGE_FILL_TEXTS)],
    ['ten discs, then three from the third entry shown', (kept) => {
      applyRelease(editor(kept), standin(5010), row(), PAGE_FILL_TEXTS);
      const third = editorApi.session()!.entries.find((e) => e.number === 3)!;
      editorApi.activate(third.id, false);
      (document.getElementById('title') as HTMLInputElement).value = 'Typed set title';
      applyRelease(editor(kept), standin(5003), row(), PAGE_FILL_TEXTS);
    }],
    ['three discs, then the records', (kept) => {
      applyRelease(editor(kept), standin(5003), row(), PAGE_FILL_TEXTS);
      applyRelease(editor(kept), vinyl, row(), PAGE_FILL_TEXTS);
    }],
    ['one disc, then "Import multiple items" with two discs ticked', (kept) => {
      const r = row();
      applyRelease(editor(kept), standin(5003), r, PAGE_FILL_TEXTS);
      chooseDisc(editor(kept), standin(5003), r, 2, PAGE_FILL_TEXTS);
      r.multiple = true;
      r.ticked = [2, 3];
      syncDiscChoices(editor(kept), standin(5003), r, PAGE_FILL_TEXTS);
    }],
  ];

  it.each(steps)('%s: the same entries as showing each entry to fill it', (_name, run) => {
    run(false);
    const shown = held();
    reopen();
    run(true);
    const kept = held();
    expect(kept.entries.length).toBeGreaterThan(1);
    expect(kept).toEqual(shown);
  });

  it('draws no entry but the shown one', () => {
    const list = document.getElementById('work-list')!;
    const seen = new MutationObserver(() => {});
    seen.observe(list, { childList: true });
    applyRelease(editor(true), standin(5010), row(), PAGE_FILL_TEXTS);
    const drawn = seen.takeRecords().reduce((n, m) => n + m.addedNodes.length, 0);
    seen.disconnect();
    expect(editorApi.session()!.entries.filter((e) => e.include)).toHaveLength(10);
    // Filling the shown entry's two works is all that is drawn.
    expect(drawn).toBeLessThanOrEqual(2);
  });
});

describe('the marks on performer and work rows', () => {
  const marked = (sel: string) => [...document.querySelectorAll<HTMLInputElement>(sel)].filter((i) => i.classList.contains(FILLED)).map((i) => i.value);

  it('stay with each entry when switching entries, and a later release without them empties those rows', () => {
    applyRelease(editor(false), vinyl, row(), PAGE_FILL_TEXTS);
    const s = editorApi.session()!;
    const [one, two] = [...s.entries].sort((a, b) => a.number - b.number);
    const before = { names: marked('#perf-rows .perf-name'), works: marked('#work-list input') };
    expect(before.names).toEqual(['Ida Lund', 'Duo Nord']);
    expect(before.works).toContain('Lament');
    expect(before.works).toContain('Per Sand');
    editorApi.activate(two.id, false);
    editorApi.activate(one.id, false);
    expect({ names: marked('#perf-rows .perf-name'), works: marked('#work-list input') }).toEqual(before);

    // A typed name takes its mark away; the other rows keep theirs across a switch.
    const typed = document.querySelector<HTMLInputElement>('#perf-rows .perf-name')!;
    typed.value = 'Ida Lund-Berg';
    typed.dispatchEvent(new Event('input', { bubbles: true }));
    editorApi.activate(two.id, false);
    editorApi.activate(one.id, false);
    expect(marked('#perf-rows .perf-name')).toEqual(['Duo Nord']);

    // Only rows the lookup filled give way to a release that has none.
    const ed = editorApi.lookupEditor()!;
    expect(ed.form.worksAllFilled()).toBe(true);
    expect(ed.form.performersAllFilled()).toBe(false);
    applyRelease(editor(false), { title: 'Plain', medium: 'vinyl' } as LookupResult, row(), PAGE_FILL_TEXTS);
    expect(editorApi.session()!.entries.filter((e) => e.include)).toHaveLength(1);
    expect([...document.querySelectorAll<HTMLInputElement>('#work-list .work-title')].map((i) => i.value)).toEqual(['']);
    expect([...document.querySelectorAll<HTMLInputElement>('#perf-rows .perf-name')].map((i) => i.value)).toEqual(['Ida Lund-Berg', 'Duo Nord']);
  });
});
