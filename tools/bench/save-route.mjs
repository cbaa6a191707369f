// Saving through the page in the real window (WebKitGTK through WebKitWebDriver): one edited item
// (the page sends the change, the host writes the whole file, its previous copy and the day's
// backup) and the whole document (the page's text through the bridge to save_data), each against
// writing the same bytes plainly (write, fsync, rename) in the same run. The data folder comes from
// tools/bench/collection-gen.mjs (previous copy, 14 daily backups); rounds rotate the order.
//
//   xvfb-run -a node tools/bench/save-route.mjs [items, default 10000] [rounds, default 9]
import { closeSync, fsyncSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, writeSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Desktop, removeQuietly } from '../../page/tests/desktop/webdriver.mjs';
import { writeDataFolder } from './collection-gen.mjs';

const n = Number(process.argv[2] || 10000);
const rounds = Number(process.argv[3] || 9);
const GOAL = 3;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const home = mkdtempSync(join(tmpdir(), 'orbo-bench-save-route-'));
const dir = join(home, 'com.zem.collection');
mkdirSync(dir, { recursive: true });
writeDataFolder(dir, n);

function plainWrite() {
  const bytes = readFileSync(join(dir, 'collection.json'));
  const t0 = performance.now();
  const tmp = join(home, 'plain.json.tmp');
  const fd = openSync(tmp, 'w');
  writeSync(fd, bytes);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(tmp, join(home, 'plain.json'));
  return performance.now() - t0;
}

const EDIT = `
  const o = window.__ORBO_PAGE__;
  const item = o.state.cds.find((c) => !c.set) ?? o.state.cds[0];
  const t0 = performance.now();
  await o.state.backend.update(item.id, { ...item, notes: (item.notes ?? '') + ' ·' });
  return performance.now() - t0;`;
const WHOLE = `
  const o = window.__ORBO_PAGE__;
  const doc = { cds: o.state.cds, meta: o.state.meta, sync: o.collection.get().sync };
  const t0 = performance.now();
  await window.__ORBO_SHELL__.invoke('save_data', { data: doc });
  return performance.now() - t0;`;

const d = await Desktop.start({ dataHome: home });
try {
  await d.cmd('POST', '/timeouts', { script: 600000 });
  const page = async (body) => {
    const r = await d.asyncScript(body);
    if (!r.ok && r.ok !== 0) throw new Error(JSON.stringify(r));
    return r.ok;
  };
  await page(EDIT); // the first save of the day makes the daily backup
  const times = { plain: [], edit: [], whole: [] };
  const run = { plain: async () => plainWrite(), edit: () => page(EDIT), whole: () => page(WHOLE) };
  const order = ['plain', 'edit', 'whole'];
  for (let i = 0; i < rounds; i++) {
    for (let k = 0; k < order.length; k++) {
      const name = order[(i + k) % order.length];
      times[name].push(await run[name]());
    }
  }
  const plain = median(times.plain);
  const bytes = readFileSync(join(dir, 'collection.json')).length;
  console.log(`save through the page: ${n} items, ${(bytes / 1e6).toFixed(1)} MB, ${rounds} rounds (load ${loadavg()[0].toFixed(1)})`);
  console.log(`  plain write+fsync+rename      ${plain.toFixed(1).padStart(8)} ms`);
  for (const [name, label] of [['edit', 'one edited item (page)'], ['whole', 'whole document (page)']]) {
    const ratio = median(times[name]) / plain;
    console.log(`  ${label.padEnd(29)} ${median(times[name]).toFixed(1).padStart(8)} ms   ratio ${ratio.toFixed(2)}×   goal ≤ ${GOAL}× ${ratio <= GOAL ? 'met' : 'MISSED'}`);
  }
} finally {
  await d.stop();
  removeQuietly(home);
}
