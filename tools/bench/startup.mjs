// Start-up and memory: ORBO against a bare WebKitGTK window showing a static page, at 1,000, 10,000
// and 50,000 items. The data folder is one a person has after some weeks (tools/bench/collection-gen.mjs:
// the collection, its previous copy, 14 daily backups and every cover file). The display runs before
// the first start (one Xvfb for the whole run when there is none), and each start is timed from just
// before the program is started to the page shown. Runs alternate (bare, ORBO, bare, ORBO, ...).
// Memory: PSS of the program with all its processes 1.5 s after it is shown, and the peak of that
// sum, sampled every 100 ms from the start until the program ends.
//
// Usage: node tools/bench/startup.mjs [runs, default 5] [sizes, default 1000,10000,50000]
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeDataFolder } from './collection-gen.mjs';

const runs = Number(process.argv[2] || 5);
const sizes = (process.argv[3] || '1000,10000,50000').split(',').map(Number);
const GOAL_AT = 10000;
const GOALS = { start: 1.5, memory: 1.3 };

function readOr(path, fallback = '') {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return fallback;
  }
}

// PSS (kB) of the process and all its descendants.
function treePss(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readOr(`/proc/${name}/stat`);
    const close = stat.lastIndexOf(')');
    if (close > 0) parent.set(Number(name), Number(stat.slice(close + 2).split(' ')[1]));
  }
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) if (!tree.has(pid) && tree.has(ppid)) (tree.add(pid), (grew = true));
  }
  let pss = 0;
  for (const pid of tree) pss += Number(/^Pss:\s+(\d+)/m.exec(readOr(`/proc/${pid}/smaps_rollup`))?.[1] ?? 0);
  return pss;
}

// A display for the whole run: the one we run under, or an Xvfb of our own.
async function display() {
  if (process.env.DISPLAY) return { name: process.env.DISPLAY, stop: () => {} };
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((ok, fail) => {
    let text = '';
    x.stdio[3].on('data', (b) => {
      text += b;
      if (text.includes('\n')) ok(text.trim());
    });
    x.once('exit', () => fail(new Error('Xvfb did not start')));
  });
  return { name: ':' + number, stop: () => x.kill() };
}

function once(binary, home, shown) {
  return new Promise((ok, fail) => {
    const t0 = Date.now();
    const env = { ...process.env, DISPLAY: shown, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: home, ORBO_BENCH_READY: '1', ORBO_BENCH_T0: String(t0) };
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '', peak = 0;
    const sample = setInterval(() => (peak = Math.max(peak, treePss(child.pid))), 100);
    const limit = setTimeout(() => child.kill(), 180000);
    child.stdout.on('data', (b) => (out += b));
    child.stderr.on('data', (b) => (err += b));
    child.once('exit', () => {
      clearInterval(sample);
      clearTimeout(limit);
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (!line) return fail(new Error(`${binary} printed no result: ${err}`));
      const r = JSON.parse(line);
      ok({ ...r, t0, peak_kb: Math.max(peak, r.pss_kb) });
    });
  });
}

// Helper processes of the window (a session bus) may still write into the folder for a moment.
function removeQuietly(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {}
}

// The steps of a start, in ms from the program's start. Host: main() entered, GTK started, the
// start-up clean-ups done, the local-file service started, the window's view made, the window
// shown, the page committed, the collection read at start asked for at its address (bulk), the load
// event finished (loaded), the page shown (the probe saw 'ready' in a frame). Page: its text
// received (html), its script started, wired, DOMContentLoaded, the collection's headers (fetched)
// and the collection parsed (data), handed to the page (ready) and drawn ('ready' set), and the next
// animation frame begun in the page (frame).
const STEPS = [
  ['main', (r) => r.host?.main], ['gtk', (r) => r.host?.gtk], ['setup', (r) => r.host?.setup],
  ['files', (r) => r.host?.files], ['view', (r) => r.host?.created], ['window', (r) => r.host?.shown],
  ['commit', (r) => r.host?.committed], ['html', (r) => abs(r, 'response')], ['script', (r) => abs(r, 'script')],
  ['wired', (r) => abs(r, 'wired')], ['dcl', (r) => abs(r, 'dcl')], ['bulk', (r) => r.host?.bulk], ['fetched', (r) => abs(r, 'fetched')],
  ['data', (r) => abs(r, 'data')], ['ready', (r) => abs(r, 'ready')], ['drawn', (r) => abs(r, 'drawn')],
  ['frame', (r) => abs(r, 'frame')],
  ['loaded', (r) => r.host?.finished], ['shown', (r) => r.ready_ms],
];
function abs(r, name) {
  const wall = r.page?.[name];
  return wall > 0 ? wall - r.t0 : undefined;
}
function timeline(list) {
  return STEPS.map(([name, get]) => {
    const v = list.map(get).filter((x) => typeof x === 'number' && x >= 0);
    return v.length ? `${name} ${median(v).toFixed(0)}` : `${name} -`;
  }).join(', ');
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const screen = await display();
const cover = join(mkdtempSync(join(tmpdir(), 'orbo-bench-cover-')), 'cover.jpg');
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=600x600', '-frames:v', '1', '-q:v', '4', '-y', cover]);
try {
  console.log(`start-up and memory, ${runs} runs each, display ${screen.name}`);
  for (const n of sizes) {
    const home = mkdtempSync(join(tmpdir(), 'orbo-bench-start-'));
    const dir = join(home, 'com.zem.collection');
    mkdirSync(dir, { recursive: true });
    writeDataFolder(dir, n, { cover });
    const orbo = [], bare = [];
    for (let i = 0; i < runs; i++) {
      bare.push(await once('build/orbo_bench_bare_window', home, screen.name));
      orbo.push(await once('build/orbo', home, screen.name));
    }
    removeQuietly(home);
    const m = (list, k) => median(list.map((x) => x[k]));
    const row = (name, k, unit, goal) => {
      const ratio = m(orbo, k) / m(bare, k);
      const verdict = goal && n === GOAL_AT ? `   goal ≤ ${goal}× ${ratio <= goal ? 'met' : 'MISSED'}` : goal ? `   (goal ≤ ${goal}× at ${GOAL_AT} items)` : '';
      console.log(`  ${name.padEnd(24)} ORBO ${m(orbo, k).toFixed(0).padStart(8)} ${unit}   bare ${m(bare, k).toFixed(0).padStart(8)} ${unit}   ratio ${ratio.toFixed(2)}×${verdict}`);
    };
    console.log(`${n} items (load ${loadavg()[0].toFixed(1)})`);
    row('start to shown', 'ready_ms', 'ms', GOALS.start);
    row('memory (PSS, all procs)', 'pss_kb', 'kB', GOALS.memory);
    row('peak PSS', 'peak_kb', 'kB', GOALS.memory);
    row('memory (RSS, all procs)', 'rss_kb', 'kB');
    console.log('  ORBO timeline (median ms from start): ' + timeline(orbo));
    console.log('  bare timeline (median ms from start): ' + timeline(bare));
  }
} finally {
  screen.stop();
  removeQuietly(join(cover, '..'));
}
