// From a click on a track to the first audio frame (the element's `playing` event) in the real
// window, for WAV and FLAC, as a ratio to a bare <audio> element playing the same file from the same
// loopback address in the same window. Before every round both elements are silent and empty, so
// that neither is measured while the other still plays or downloads. Needs a display (xvfb-run)
// and build/orbo.
// Usage: xvfb-run -a node tools/bench/player-start.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Desktop, removeQuietly } from '../../page/tests/desktop/webdriver.mjs';

const rounds = Number(process.argv[2]) || 15;
const GOAL = 1.2;
const home = mkdtempSync(join(tmpdir(), 'orbo-bench-player-'));
const data = join(home, 'com.zem.collection');
mkdirSync(join(data, 'audio', 'd1'), { recursive: true });
for (const [name, codec] of [['a.wav', []], ['b.flac', []]])
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=20', '-ac', '2', '-ar', '44100', ...codec, '-y', join(data, 'audio', 'd1', name)]);
writeFileSync(join(data, 'collection.json'), JSON.stringify({ meta: {}, cds: [{ id: 'd1', title: 'Bench', works: [{ title: 'W', composer: '', tracks: [{ title: 'A', duration: '' }, { title: 'B', duration: '' }] }],
  audio: [{ file: 'd1/a.wav', name: 'a.wav', size: 1, track: 1 }, { file: 'd1/b.flac', name: 'b.flac', size: 1, track: 2 }] }] }));

const app = await Desktop.start({ dataHome: home });
try {
  await app.asyncScript(`await window.__ORBO_PLAYER__.audio().rootDir(); await window.__ORBO_PLAYER__.audio().ensure(['d1/a.wav', 'd1/b.flac']);`);
  for (const file of ['d1/a.wav', 'd1/b.flac']) {
    const r = await app.asyncScript(`
      const P = window.__ORBO_PLAYER__, file = ${JSON.stringify(file)}, rounds = ${rounds};
      const item = window.__ORBO_PAGE__.state.cds[0];
      const url = P.audio().url(file);
      const playing = (a) => new Promise((r) => a.addEventListener('playing', r, { once: true }));
      await P.playAudio(item, file);
      const ours = [], bare = [];
      // The queue stays (as when a track is clicked in the profile or the queue); only the element
      // is emptied between rounds, as the bare one is. One bare element for all rounds, as the
      // player keeps one.
      const el = document.getElementById('player-audio');
      const a = new Audio();
      a.preload = 'metadata';
      document.body.append(a);
      const silence = async () => {
        for (const x of [el, a]) { x.pause(); x.removeAttribute('src'); x.load(); }
        await new Promise((r) => setTimeout(r, 200));
      };
      const runOurs = async () => {
        await silence();
        const t0 = performance.now();
        const p1 = playing(el);
        await P.playAudio(item, file);
        await p1;
        ours.push(performance.now() - t0);
      };
      const runBare = async () => {
        await silence();
        const t0 = performance.now();
        const p2 = playing(a);
        a.src = url;
        a.play().catch(() => {});
        await p2;
        bare.push(performance.now() - t0);
      };
      // Alternate which goes first, so that neither always meets a warm file.
      for (let i = 0; i < rounds; i++) {
        if (i % 2) { await runBare(); await runOurs(); } else { await runOurs(); await runBare(); }
      }
      await silence();
      const med = (x) => x.sort((p, q) => p - q)[Math.floor(x.length / 2)];
      return { ours: med(ours), bare: med(bare) };`);
    if (!r.ok) throw new Error(JSON.stringify(r));
    const ratio = r.ok.ours / r.ok.bare;
    console.log(`${file.split('.').pop().padEnd(4)} player ${r.ok.ours.toFixed(1)} ms   bare <audio> ${r.ok.bare.toFixed(1)} ms   ratio ${ratio.toFixed(2)}×   goal ≤ ${GOAL}× ${ratio <= GOAL ? 'met' : 'MISSED'}   (${rounds} rounds, load ${loadavg()[0].toFixed(1)})`);
  }
} finally {
  await app.stop();
  removeQuietly(home);
}
