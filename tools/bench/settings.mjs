// Settings' whole-collection tools, as ratios measured in one run:
// 1. the CSV export of 50,000 items against JSON.stringify of the same collection (goal: ≤ 3×);
// 2. an import (merge) of a 10,000-item file into a 10,000-item collection, in Chromium against
//    `orbo --serve`, against one bare save of the result through the same route (goal: ≤ 2×).
// Usage: node tools/bench/settings.mjs [csv-items] [import-items] [rounds]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { canonical, makeCollection } from './collection-gen.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const csvItems = Number(process.argv[2]) || 50000;
const importItems = Number(process.argv[3]) || 10000;
const rounds = Math.max(3, Number(process.argv[4]) || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// --- 1. CSV export -------------------------------------------------------------------------
const out = await build({
  entryPoints: [path.join(root, 'page/src/settings/rules.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { csvText } = await import('data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64'));
const doc = makeCollection(csvItems);
const meta = { ...doc.meta, albums: Array.from({ length: 40 }, (_, i) => ({ id: 'a' + i, name: 'Fav ' + i, cdIds: doc.cds.filter((_, j) => j % 40 === i).map((c) => c.id) })) };
const tJson = [];
const tCsv = [];
let size = 0;
for (let r = 0; r < rounds; r++) {
  // Paired, alternating runs.
  let t0 = performance.now();
  size += JSON.stringify({ ...doc, meta }).length;
  tJson.push(performance.now() - t0);
  t0 = performance.now();
  size += csvText(doc.cds, meta).length;
  tCsv.push(performance.now() - t0);
}
console.log(`CSV export, ${csvItems} items: JSON.stringify ${median(tJson).toFixed(1)} ms, CSV ${median(tCsv).toFixed(1)} ms, ratio ${(median(tCsv) / median(tJson)).toFixed(2)}× (goal ≤ 3×)`);
void size;

// --- 2. Import (merge) -----------------------------------------------------------------------
const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');
if (!existsSync(binary)) {
  console.log(`import: skipped, no ${binary}`);
  process.exit(0);
}
const home = mkdtempSync(path.join(tmpdir(), 'orbo-bench-settings-'));
const mine = makeCollection(importItems, 1);
const theirs = makeCollection(importItems, 2);
mkdirSync(path.join(home, 'com.zem.collection'), { recursive: true });
writeFileSync(path.join(home, 'com.zem.collection', 'collection.json'), canonical(mine));
const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'inherit'] });
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const address = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) resolve(m[0]);
    });
    child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
  });
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', null, { timeout: 120000 });
  const result = await page.evaluate(
    async ({ mineDoc, theirsDoc, rounds }) => {
      const backend = window.__ORBO_PAGE__.state.backend;
      const imports = [];
      const saves = [];
      for (let r = 0; r < rounds; r++) {
        await backend.importDoc(mineDoc.cds, mineDoc.meta, true); // back to the starting collection
        let t0 = performance.now();
        await backend.importDoc(theirsDoc.cds, { albums: theirsDoc.meta.albums, playlists: [], order: theirsDoc.meta.order }, false);
        imports.push(performance.now() - t0);
        t0 = performance.now();
        await backend.retry();
        saves.push(performance.now() - t0);
      }
      return { imports, saves, items: window.__ORBO_PAGE__.state.cds.length };
    },
    { mineDoc: mine, theirsDoc: theirs, rounds: Math.min(rounds, 5) },
  );
  const i = median(result.imports);
  const s = median(result.saves);
  console.log(`import (merge) of ${importItems} into ${importItems} (${result.items} after): import ${i.toFixed(0)} ms, one bare save ${s.toFixed(0)} ms, ratio ${(i / s).toFixed(2)}× (goal ≤ 2×)`);
} finally {
  await browser.close();
  child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
