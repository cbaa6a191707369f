// Start-up and memory: ORBO showing a 500-item collection against a bare WebKitGTK window showing
// a static page, alternating runs, medians and ratios. Runs under Xvfb when there is no display.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

// Usage: node tools/bench/startup.mjs [runs] [items]; with an item count the collection is a generated,
// realistic one (works, performers, sets) of that size.
const runs = Number(process.argv[2] || 5);
const items = Number(process.argv[3] || 0);
const home = mkdtempSync(join(tmpdir(), 'orbo-bench-'));
mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
const cds = items
  ? (await import('./collection-gen.mjs')).makeCollection(items).cds.map((c) => ({ ...c, photoFile: undefined }))
  : Array.from({ length: 500 }, (_, i) => ({ id: 'd' + i, title: 'Recording ' + i, composer: 'J. S. Bach', addedAt: i }));
writeFileSync(join(home, 'com.zem.collection', 'collection.json'), JSON.stringify({ cds }));

function once(binary) {
  const wrap = process.env.DISPLAY ? [] : ['xvfb-run', '-a', '-s', '-screen 0 1400x1000x24'];
  const cmd = [...wrap, binary];
  const r = spawnSync(cmd[0], cmd.slice(1), {
    env: { ...process.env, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: home, ORBO_BENCH_READY: '1', ORBO_BENCH_T0: String(Date.now()) },
    encoding: 'utf8',
    timeout: 60000,
  });
  const line = (r.stdout || '').split('\n').find((l) => l.startsWith('{'));
  if (!line) throw new Error(`${binary} printed no result: ${r.stderr}`);
  return JSON.parse(line);
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const orbo = [], bare = [];
for (let i = 0; i < runs; i++) {
  bare.push(once('build/orbo_bench_bare_window'));
  orbo.push(once('build/orbo'));
}
rmSync(home, { recursive: true, force: true });
const m = (list, k) => median(list.map((x) => x[k]));
const row = (name, k, unit) =>
  console.log(`${name.padEnd(24)} ORBO ${m(orbo, k).toFixed(0).padStart(7)} ${unit}   bare ${m(bare, k).toFixed(0).padStart(7)} ${unit}   ratio ${(m(orbo, k) / m(bare, k)).toFixed(2)}x`);
row('start to shown', 'ready_ms', 'ms');
console.log(`(goal for start to shown at 10,000 items: ≤ 1.5x; load ${loadavg().map((x) => x.toFixed(1)).join(' ')})`);
row('memory (RSS, all procs)', 'rss_kb', 'kB');
row('memory (PSS, all procs)', 'pss_kb', 'kB');
