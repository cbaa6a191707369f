// The page with the lookup panel on a test area, driving an item editor kept in memory, for the
// browser tests of the panel (search, candidates, discs, scanners) against the service stand-ins.
import '../../src/main';
import { createLookupPanel, PAGE_FILL_TEXTS } from '../../src/lookup/panel';
import { applyRelease } from '../../src/lookup/apply';
import { dgRelease } from '../../src/lookup/discogs';
import { el } from '../../src/ui/dom';
import { FakeEditor } from '../unit/lookup/fake-editor';

const area = el('main', { id: 'test-area', class: 'test-area' });
document.body.prepend(area);

let editor = new FakeEditor();
let panel = createLookupPanel({ editor: () => editor });
area.replaceChildren(panel.root);

(window as unknown as { __LOOKUP__: unknown }).__LOOKUP__ = {
  get editor() {
    return editor;
  },
  get panel() {
    return panel;
  },
  /** A fresh panel and editor. */
  remount(medium = 'cd') {
    panel.dispose();
    editor = new FakeEditor();
    editor.shown.values.medium = medium;
    panel = createLookupPanel({ editor: () => editor });
    area.replaceChildren(panel.root);
  },
  /** The release mapping alone (for the benchmark). */
  map: (doc: unknown) => dgRelease(doc),
  /** Mapping and applying to a fresh editor in memory, without the network (for the benchmark). */
  mapAndApply: (doc: unknown) => applyRelease(new FakeEditor(), dgRelease(doc), { selected: 1, multiple: false, ticked: [] }, PAGE_FILL_TEXTS),
  /** What the editor holds, as plain data. */
  snapshot() {
    editor.capture();
    return {
      active: editor.active,
      setMode: editor.setMode,
      total: editor.total,
      entries: editor.list.map((e) => ({
        id: e.id,
        number: e.number,
        include: e.include,
        lookupDisc: e.lookupDisc,
        values: e.snapshot?.values,
        works: e.snapshot?.works.list.map((w) => w.title),
        cover: e.snapshot?.cover.data ? e.snapshot.cover.data.slice(0, 23) : null,
      })),
    };
  },
};
