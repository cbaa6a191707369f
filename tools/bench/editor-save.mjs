// Saving one edited item from the item editor in the real window (WebKitGTK through WebKitWebDriver),
// from the click on Save until the save has answered (the host renames collection.json before it
// answers) and the toast shows, against a bare `save_data` of the same document in the same run.
//
//   xvfb-run -a node tools/bench/editor-save.mjs [items, default 10000] [saves, default 7]
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Desktop, removeQuietly } from '../../page/tests/desktop/webdriver.mjs';
import { canonical, makeCollection } from './collection-gen.mjs';

const n = Number(process.argv[2] || 10000);
const reps = Number(process.argv[3] || 7);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const RUN = `
  const [reps] = args;
  const o = window.__ORBO_PAGE__;
  const E = window.__ORBO_EDITOR__;
  const wait = async (fn) => { for (;;) { if (fn()) return; await new Promise((r) => setTimeout(r, 5)); } };
  const saves = [];
  const bare = [];
  for (let k = 0; k < reps; k++) {
    const item = o.state.cds.find((c) => !c.set) ?? o.state.cds[0];
    E.startEdit(item.id);
    await wait(() => !document.getElementById('win-cd').hidden);
    const f = document.getElementById('composer');
    f.value = f.value + ' ·';
    f.dispatchEvent(new Event('input', { bubbles: true }));
    const toast = document.getElementById('toast');
    const shown = new Promise((r) => new MutationObserver((_, obs) => { if (/Saved changes/.test(toast.textContent)) { obs.disconnect(); r(); } })
      .observe(toast, { childList: true, subtree: true, characterData: true }));
    const t0 = performance.now();
    document.getElementById('submit').click();
    await shown;
    saves.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 300));
    const doc = { cds: o.state.cds, meta: o.state.meta, sync: o.collection.get().sync };
    const t1 = performance.now();
    await window.__ORBO_SHELL__.invoke('save_data', { data: doc });
    bare.push(performance.now() - t1);
  }
  return { saves, bare };`;

const home = mkdtempSync(join(tmpdir(), 'orbo-bench-editor-save-'));
const dir = join(home, 'com.zem.collection');
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, 'collection.json'), canonical(makeCollection(n)));
const d = await Desktop.start({ dataHome: home });
try {
  await d.cmd('POST', '/timeouts', { script: 600000 });
  const r = await d.asyncScript(RUN, reps);
  if (!r.ok) throw new Error(r.rejected);
  const save = median(r.ok.saves);
  const bare = median(r.ok.bare);
  console.log(`${n} items: save from the editor ${save.toFixed(1)} ms, bare save_data ${bare.toFixed(1)} ms, ratio ${(save / bare).toFixed(2)}x`);
  // The storage layer sends only the change when the host takes it (save_changes), so the editor's
  // save can be cheaper than writing the whole document.
} finally {
  await d.stop();
  removeQuietly(home);
}
