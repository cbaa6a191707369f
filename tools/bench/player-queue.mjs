// The play queue panel in Chromium: opening it and one drag move (a block moved by `moveQueue` and
// drawn again) with 2,000 entries, as a ratio to the same with 20 entries. Two layouts: every entry
// its own item (one row each, the worst case) and items of ten tracks (one disc row per item).
// Usage: node tools/bench/player-queue.mjs [entries] [rounds]
import { chromium } from 'playwright-core';
import { servePlayer } from '../../page/tests/browser/player-harness.mjs';

const big = Number(process.argv[2]) || 2000;
const rounds = Number(process.argv[3]) || 15;
const small = 20;

function collection(n, perItem) {
  const items = [];
  for (let i = 0; i < Math.ceil(n / perItem); i++) {
    const id = 'd' + i;
    items.push({ id, title: `Item ${i}`, composer: `Composer ${i % 37}`,
      works: [{ title: `Work ${i}`, composer: '', tracks: Array.from({ length: perItem }, (_, k) => ({ title: `Movement ${k + 1}`, duration: '4:00' })) }],
      audio: Array.from({ length: perItem }, (_, k) => ({ file: `${id}/${k}.flac`, name: `${k}.flac`, size: 1, track: k + 1 })) });
  }
  return items;
}

const srv = await servePlayer(new Map());
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });

async function measure(n, perItem) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const items = collection(n, perItem);
  const files = items.flatMap((c) => c.audio.map((a) => a.file));
  await page.addInitScript(({ items, files }) => {
    localStorage.clear();
    localStorage.setItem('zem.collection.v1', JSON.stringify(items));
    localStorage.setItem('zem.meta.v1', '{}');
    localStorage.setItem('test.here', JSON.stringify(files));
  }, { items, files });
  await page.goto(srv.base);
  await page.waitForFunction(() => window.__PL__?.state.loaded);
  const r = await page.evaluate(async ({ n, perItem, rounds }) => {
    const P = window.__PL__;
    const cds = P.state.cds;
    // Interleave the items' tracks when each entry is to be its own row.
    const queue = [];
    if (perItem === 1) for (const c of cds) queue.push({ cdId: c.id, file: c.audio[0].file });
    else for (const c of cds) for (const a of c.audio) queue.push({ cdId: c.id, file: a.file });
    queue.length = n;
    for (const e of queue) P.present.set(e.file, true);
    P.player.player.queue = queue;
    P.player.player.index = 0;
    const open = [];
    const move = [];
    for (let i = 0; i < rounds; i++) {
      let t0 = performance.now();
      P.player.togglePlaylistPanel(true);
      document.getElementById('pl-items').getBoundingClientRect();
      open.push(performance.now() - t0);
      t0 = performance.now();
      P.player.moveQueue(n - perItem, perItem, 0);
      P.renderNow();
      document.getElementById('pl-items').getBoundingClientRect();
      move.push(performance.now() - t0);
      P.player.togglePlaylistPanel(false);
    }
    const med = (a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
    return { open: med(open), move: med(move), rows: document.querySelectorAll('#pl-items .pl-row').length };
  }, { n, perItem, rounds });
  await page.close();
  return r;
}

for (const perItem of [1, 10]) {
  const a = await measure(small, perItem);
  const b = await measure(big, perItem);
  console.log(`${perItem === 1 ? 'one row per entry' : 'ten-track items '}  ${small}: open ${a.open.toFixed(2)} ms, move ${a.move.toFixed(2)} ms   ` +
    `${big}: open ${b.open.toFixed(2)} ms, move ${b.move.toFixed(2)} ms   ratio open ${(b.open / a.open).toFixed(1)}×, move ${(b.move / a.move).toFixed(1)}×`);
}
await browser.close();
srv.close();
