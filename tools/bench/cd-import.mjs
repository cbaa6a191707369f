// Importing a 60-minute disc from an image drive, to WAV and to FLAC, measured in one run with paired
// rounds (every way once per round, in turn):
//   window  the real window: "Copy audio" pressed in the editor's drive panel until the 12 tracks are
//           in the item's audio draft (the page's polling and adoption included);
//   job     the host's rip job alone, through the command table as orbo-invoke calls it
//           (cd_rip_bench --job: start_cd_import to "done", no page);
//   tools   Debian's own tools on the same audio: dd copying each track's bytes (fsynced) for WAV,
//           flac encoding each track with the job's encoder arguments for FLAC.
// Prints each median, the ratios (the goal: a FLAC import through the window at most 1.10 × the rip
// job alone; WAV has none, its adoption copies the tracks into the library once more), and the load
// average.
//
//   tools/bench/cd-import.sh [minutes=60] [rounds=3]      (builds, then runs this under xvfb-run)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Desktop, removeQuietly } from '../../page/tests/desktop/webdriver.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const minutes = Number(process.argv[2] || 60);
const rounds = Math.max(1, Number(process.argv[3] || 3));
const benchBin = process.env.CD_RIP_BENCH || join(root, 'build', 'orbo_bench_cd_rip');
const TRACKS = 12;
const SECTOR = 2352;
const GOAL_WINDOW = 1.1;

const dir = mkdtempSync(join(tmpdir(), 'orbo-cd-import-bench-'));
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const secondsOf = (t0) => Number(process.hrtime.bigint() - t0) / 1e9;

const load = [loadavg()[0]];
const cue = execFileSync('node', [join(root, 'tools', 'disc-image', 'make-disc-image.mjs'), join(dir, 'discs'), 'hour', '--minutes', String(minutes), '--count', String(TRACKS)]).toString().trim();
const bin = cue.replace(/\.cue$/, '.bin');
const total = Math.round(minutes * 60 * 75);
const each = Math.floor(total / TRACKS);
const lengths = Array.from({ length: TRACKS }, (_, k) => (k === TRACKS - 1 ? total - each * (TRACKS - 1) : each));
const starts = lengths.map((_, k) => k * each);

function tools(format) {
  const out = join(dir, 'tools');
  rmSync(out, { recursive: true, force: true });
  execFileSync('mkdir', ['-p', out]);
  const t0 = process.hrtime.bigint();
  lengths.forEach((len, k) => {
    if (format === 'wav') {
      const r = spawnSync('dd', [`if=${bin}`, `of=${join(out, `t${k}.raw`)}`, 'bs=1M', 'iflag=skip_bytes,count_bytes', `skip=${starts[k] * SECTOR}`, `count=${len * SECTOR}`, 'conv=fsync', 'status=none']);
      if (r.status !== 0) throw new Error('dd: ' + r.stderr);
    } else {
      const samples = (s) => s * 588;
      const r = spawnSync('flac', ['--silent', '--verify', '-5', '--force-raw-format', '--endian=little', '--sign=signed', '--channels=2', '--bps=16',
        '--sample-rate=44100', '--no-padding', `--skip=${samples(starts[k])}`, `--until=${samples(starts[k] + len)}`, '-o', join(out, `t${k}.flac`), bin]);
      if (r.status !== 0) throw new Error('flac: ' + r.stderr);
    }
  });
  const s = secondsOf(t0);
  rmSync(out, { recursive: true, force: true });
  return s;
}

function job(format) {
  const r = spawnSync(benchBin, ['--job', format, cue], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('job: ' + r.stderr);
  return JSON.parse(r.stdout).seconds;
}

const app = await Desktop.start({ dataHome: join(dir, 'home'), env: { ORBO_CD_IMAGES: cue } });

async function window(format) {
  const r = await app.asyncScript(`
    const wait = async (fn, ms = 900000) => { const end = Date.now() + ms; for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw new Error('timed out: ' + fn + ' ' + $('#drive-status')?.textContent); await new Promise((r) => setTimeout(r, 20)); } };
    const $ = (s) => document.querySelector(s);
    await wait(() => document.body.dataset.state === 'ready');
    $('#open-add').click();
    await wait(() => !$('#win-cd').hidden);
    $('#drive-open').click();
    await wait(() => !$('#drive-read').disabled && [...$('#drive-device').options].some((o) => o.value === 'img0'));
    const device = $('#drive-device');
    device.value = 'img0';
    device.dispatchEvent(new Event('change', { bubbles: true }));
    $('#drive-read').click();
    await wait(() => !$('#drive-preview').hidden);
    const format = $('#drive-format');
    format.value = '${format}';
    format.dispatchEvent(new Event('change', { bubbles: true }));
    const t0 = performance.now();
    $('#drive-copy').click();
    await wait(() => /^Audio copied/.test($('#drive-status').textContent) && document.querySelectorAll('#form-audio .audio-row').length === ${TRACKS});
    const seconds = (performance.now() - t0) / 1000;
    // Discarded: the copies are deleted again.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await wait(() => !$('#win-cd-unsaved').hidden);
    $('#unsaved-discard').click();
    await wait(() => $('#win-cd').hidden);
    return seconds;`);
  if (r.rejected) throw new Error('window: ' + r.rejected);
  await new Promise((ok) => setTimeout(ok, 500));
  return r.ok;
}

const t = { wav: { tools: [], job: [], window: [] }, flac: { tools: [], job: [], window: [] } };
try {
  for (let i = 0; i < rounds; i++) {
    for (const format of ['wav', 'flac']) {
      // A B C, then C B A in the next round, so that drift falls on every way alike.
      const ways = i % 2 ? ['window', 'job', 'tools'] : ['tools', 'job', 'window'];
      for (const way of ways) {
        const s = way === 'tools' ? tools(format) : way === 'job' ? job(format) : await window(format);
        t[format][way].push(s);
        process.stderr.write(`round ${i + 1} ${format} ${way} ${s.toFixed(2)} s\n`);
      }
    }
    load.push(loadavg()[0]);
  }
} finally {
  await app.stop();
  removeQuietly(dir);
}

const fmt = (x) => x.toFixed(2);
const result = { minutes, tracks: TRACKS, rounds, bytes: total * SECTOR, load: load.map(fmt).join(' → ') };
console.log(`CD import of a ${minutes}-minute disc image (${TRACKS} tracks), medians of ${rounds} paired rounds; load average ${result.load}`);
for (const format of ['wav', 'flac']) {
  const m = { tools: median(t[format].tools), job: median(t[format].job), window: median(t[format].window) };
  const windowJob = m.window / m.job;
  Object.assign(result, {
    [`${format}_tools_s`]: +fmt(m.tools),
    [`${format}_job_s`]: +fmt(m.job),
    [`${format}_window_s`]: +fmt(m.window),
    [`${format}_window_over_job`]: +windowJob.toFixed(3),
    [`${format}_job_over_tools`]: +(m.job / m.tools).toFixed(3),
    [`${format}_window_over_tools`]: +(m.window / m.tools).toFixed(3),
  });
  const name = format.toUpperCase();
  const toolName = format === 'wav' ? 'dd copy' : 'flac';
  console.log(`${name}: ${toolName} ${fmt(m.tools)} s · rip job ${fmt(m.job)} s · window ${fmt(m.window)} s`);
  const goal = format === 'flac' ? `(goal ≤ ${GOAL_WINDOW.toFixed(2)}×) ${windowJob <= GOAL_WINDOW ? 'met' : 'NOT met'}` : '(no goal: adoption copies the tracks once more)';
  console.log(`  window ÷ rip job   ${windowJob.toFixed(3)}×  ${goal}`);
  console.log(`  rip job ÷ ${toolName.padEnd(7)} ${(m.job / m.tools).toFixed(3)}×  (Debian's tools on the same audio)`);
  console.log(`  window ÷ ${toolName.padEnd(8)} ${(m.window / m.tools).toFixed(3)}×`);
}
console.log(JSON.stringify(result));
