// Editing in the real window (WebKitGTK through WebKitWebDriver): one item edited end to end, from
// the call to `update` until collection.json is renamed on disk and the page has redrawn, against
// writing and flushing the same file with a plain program in the same run; 100 quick edits in a
// row against 100 plain writes; the window's memory at the largest size against the bare window.
// "Redrawn" is when the page's DOM shows the edit (seen by a MutationObserver on the grid), not the
// next animation frame: a plain write includes no paint either.
//
//   xvfb-run -a node tools/bench/edit.mjs [sizes, default 1000,10000,50000] [edits per size, default 7]
//     [--memory-only] [--no-memory] [--memory-runs=N, default 3]
import { spawnSync } from 'node:child_process';
import { closeSync, fsyncSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, writeFileSync, writeSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Desktop, orboBinary, removeQuietly } from '../../page/tests/desktop/webdriver.mjs';
import { canonical, makeCollection } from './collection-gen.mjs';

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const sizes = (positional[0] || '1000,10000,50000').split(',').map(Number);
const reps = Number(positional[1] || 7);
const memoryRuns = Number(process.argv.find((a) => a.startsWith('--memory-runs='))?.slice(14) || 3);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(8) + ' ms';

// The floor: the same bytes written to a new file, flushed, renamed over the target, folder synced.
function plainWrite(dir, bytes) {
  const t0 = performance.now();
  const tmp = join(dir, 'plain.json.tmp');
  const fd = openSync(tmp, 'wx');
  writeSync(fd, bytes);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(tmp, join(dir, 'plain.json'));
  const d = openSync(dir, 'r');
  fsyncSync(d);
  closeSync(d);
  return performance.now() - t0;
}

// One edit; the page's time from the call to \`update\` to the card drawn again with the new title.
// "Drawn" is the moment the page's DOM shows the edit: a MutationObserver on the grid checks after
// every change of it (its callbacks run right after the script that changed the DOM), so no time is
// counted for waiting on animation frames; painting is not counted, as a plain write has none either.
const EDIT = `
  const [k] = args;
  const o = window.__ORBO_PAGE__;
  const b = o.state.backend;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  await frame();
  // The shelf draws the cards on screen only: edit an item that has a card of its own there (a set's
  // card shows the set's title, not its members').
  const releases = new Map(o.shelf.shown().map((r) => [r.id, r]));
  const shown = [...document.querySelectorAll('#grid [data-id]')].map((e) => e.dataset.id).filter((id) => releases.get(id) && !releases.get(id)._members);
  const id = shown[(k * 7) % shown.length];
  const item = o.state.cds.find((c) => c.id === id);
  const grid = document.getElementById('grid');
  const drawn = () => document.getElementById('card-' + item.id)?.textContent.includes(' · ' + k);
  let seen = null;
  const observer = new MutationObserver(() => {
    if (seen === null && drawn()) seen = performance.now();
  });
  observer.observe(grid, { childList: true, subtree: true, characterData: true });
  const t0 = performance.now();
  let saved = null;
  await b.update(item.id, { ...item, title: item.title + ' · ' + k });
  saved = performance.now();
  // A redraw still to come runs in a task of its own or in the next frames (a card that moved is
  // looked up again).
  for (let f = 0; f < 10 && seen === null && !drawn(); f++) await new Promise((r) => setTimeout(r, f < 3 ? 0 : 16));
  observer.disconnect();
  if (seen === null && drawn()) seen = saved;
  if (seen === null && !o.state.cds.some((c) => c.id === item.id && c.title.endsWith(' · ' + k))) throw new Error('not saved');
  // Both: the edit on disk (the promise) and on the page.
  return Math.max(saved, seen ?? saved) - t0;`;

const BURST = `
  const [n] = args;
  const o = window.__ORBO_PAGE__;
  const b = o.state.backend;
  const items = o.state.cds.slice(0, n);
  const t0 = performance.now();
  await Promise.all(items.map((item, k) => b.update(item.id, { ...item, title: item.title + ' ~ ' + k })));
  await new Promise((r) => requestAnimationFrame(() => r()));
  return performance.now() - t0;`;

async function measure(n) {
  const home = mkdtempSync(join(tmpdir(), 'orbo-bench-edit-'));
  const dir = join(home, 'com.zem.collection');
  mkdirSync(dir, { recursive: true });
  const text = canonical(makeCollection(n));
  writeFileSync(join(dir, 'collection.json'), text);
  const d = await Desktop.start({ dataHome: home });
  try {
    const state = await d.script('return document.body.dataset.state');
    if (state !== 'ready') throw new Error('the collection did not load: ' + state);
    // Paired: an edit, then a plain write of the file as it then is, and again.
    const edits = [];
    const plain = [];
    for (let k = 0; k <= reps; k++) {
      const r = await d.asyncScript(EDIT, k);
      if (r.ok === undefined) throw new Error(r.rejected);
      edits.push(r.ok);
      if (k > 0) plain.push(plainWrite(dir, readFileSync(join(dir, 'collection.json'))));
    }
    const [first, ...rest] = edits;
    const bytes = readFileSync(join(dir, 'collection.json'));
    const row = { n, mb: bytes.length / 1e6, first, edit: median(rest), plain: median(plain) };
    if (n === 10000) {
      const burst = await d.asyncScript(BURST, 100);
      if (!burst.ok) throw new Error(burst.rejected);
      const b2 = readFileSync(join(dir, 'collection.json'));
      let plain100 = 0;
      for (let i = 0; i < 100; i++) plain100 += plainWrite(dir, b2);
      row.burst = burst.ok;
      row.plain100 = plain100;
    }
    return row;
  } finally {
    await d.stop();
    removeQuietly(home);
  }
}

// Memory of the program showing the collection, against the bare WebKitGTK window (both 1.5 s after
// the page is shown, as the start-up benchmark measures them): runs in pairs (bare, ORBO, bare,
// ORBO, ...), medians of each.
function memory(n, runs) {
  const home = mkdtempSync(join(tmpdir(), 'orbo-bench-mem-'));
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  const text = canonical(makeCollection(n));
  writeFileSync(join(home, 'com.zem.collection', 'collection.json'), text);
  const once = (binary) => {
    const r = spawnSync(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: home, ORBO_BENCH_READY: '1', ORBO_BENCH_T0: String(Date.now()) },
      encoding: 'utf8',
      timeout: 300000,
    });
    const line = (r.stdout || '').split('\n').find((l) => l.startsWith('{'));
    if (!line) throw new Error(`${binary} printed no result: ${r.stderr}`);
    return JSON.parse(line);
  };
  const bare = [];
  const orbo = [];
  for (let i = 0; i < runs; i++) {
    bare.push(once(orboBinary.replace(/orbo$/, 'orbo_bench_bare_window')));
    orbo.push(once(orboBinary));
  }
  removeQuietly(home);
  const mid = (list, k) => median(list.map((x) => x[k]));
  return {
    n,
    docMb: Buffer.byteLength(text) / 1e6,
    orbo: { rss_kb: mid(orbo, 'rss_kb'), pss_kb: mid(orbo, 'pss_kb') },
    bare: { rss_kb: mid(bare, 'rss_kb'), pss_kb: mid(bare, 'pss_kb') },
  };
}

const rows = [];
for (const n of process.argv.includes('--memory-only') ? [] : sizes) {
  const row = await measure(n);
  rows.push(row);
  console.log(
    `${String(n).padStart(6)} items (${row.mb.toFixed(1)} MB)  edit ${fmt(row.edit)}  plain write ${fmt(row.plain)}  ratio ${(row.edit / row.plain).toFixed(2)}x (goal ≤ 2x)` +
      `   (first edit ${fmt(row.first)})  load ${load()}`,
  );
  if (row.burst !== undefined)
    console.log(`        100 quick edits ${fmt(row.burst)}  100 plain writes ${fmt(row.plain100)}  ratio ${(row.burst / row.plain100).toFixed(2)}x (goal ≤ 2x)`);
}
if (!process.argv.includes('--no-memory')) {
  const m = memory(Math.max(...sizes), memoryRuns);
  const mb = (kb) => kb / 1024;
  for (const k of ['rss_kb', 'pss_kb']) {
    const extra = mb(m.orbo[k] - m.bare[k]);
    console.log(
      `memory at ${m.n} items (document ${m.docMb.toFixed(1)} MB, ${memoryRuns} paired runs): ${k === 'rss_kb' ? 'RSS' : 'PSS'} ORBO ${mb(m.orbo[k]).toFixed(0)} MB, bare ${mb(m.bare[k]).toFixed(0)} MB` +
        `, extra ${extra.toFixed(0)} MB = ${(extra / m.docMb).toFixed(1)}x the document (goal ≤ 4x)  load ${load()}`,
    );
  }
}
