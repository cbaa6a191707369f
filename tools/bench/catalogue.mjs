// Effective performers, playing time and display composer over a generated collection, against a
// plain loop that only reads the same fields. Goal: at most 3× the plain loop, linear in the items.
// Usage: node tools/bench/catalogue.mjs [items] [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { makeCollection } from './collection-gen.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const maxItems = Math.max(1000, Number(process.argv[2]) || 50000);
const rounds = Math.max(3, Number(process.argv[3]) || 15);

const out = await build({
  entryPoints: [path.join(root, 'page/src/catalogue/index.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { cdPerformers, totalSeconds, discComposer } = await import(
  'data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64')
);

const all = makeCollection(maxItems).cds;

function plain(items) {
  let sink = 0;
  for (const c of items) {
    sink += (c.performers ? c.performers.length : 0) + (c.composer ? c.composer.length : 0);
    if (!c.works) continue;
    for (const w of c.works) {
      sink += (w.composer ? w.composer.length : 0) + (w.performers ? w.performers.length : 0) + (w.duration ? w.duration.length : 0);
      if (w.tracks) for (const t of w.tracks) sink += t.duration ? t.duration.length : 0;
    }
  }
  return sink;
}

function catalogue(items) {
  let sink = 0;
  for (const c of items) sink += cdPerformers(c).length + totalSeconds(c) + discComposer(c).length;
  return sink;
}

function time(fn, items) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const t0 = process.hrtime.bigint();
    fn(items);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Warm up both paths first.
plain(all);
catalogue(all);
console.log('items   plain ms  catalogue ms  µs/item  ratio');
const perItem = [];
for (const n of [maxItems / 5, maxItems / 2, maxItems].map(Math.round)) {
  const items = all.slice(0, n);
  const a = time(plain, items);
  const b = time(catalogue, items);
  perItem.push((b * 1000) / n);
  console.log(`${String(n).padStart(6)}  ${a.toFixed(2).padStart(8)}  ${b.toFixed(2).padStart(12)}  ${((b * 1000) / n).toFixed(3).padStart(7)}  ${(b / a).toFixed(2)}×`);
}
console.log(`per-item time, largest / smallest run: ${(perItem[perItem.length - 1] / perItem[0]).toFixed(2)} (1.00 is linear)`);
