// The item editor in Chromium on the built page (browser-local storage): opening the editor on a
// 30-item box set (tabs drawn, first entry shown) against opening it empty, and switching between
// the set's tabs against one frame (16 ms). Medians of RUNS runs, measured in one run.
//
//   node tools/build-page.mjs && node tools/bench/editor.mjs [discs, default 30] [runs, default 15]
import { startStaticServer } from '../static-server.mjs';
import { launchChromium } from '../../page/tests/browser/chromium.mjs';

const discs = Number(process.argv[2] || 30);
const runs = Number(process.argv[3] || 15);
const server = await startStaticServer(0);
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
await page.addInitScript((n) => {
  if (localStorage.getItem('zem.collection.v1')) return;
  const tracks = (k) => Array.from({ length: 8 }, (_, i) => ({ title: `Movement ${i + 1} of disc ${k}`, duration: `${5 + i}:0${i % 10}` }));
  const cds = Array.from({ length: n }, (_, i) => ({
    id: 'd' + i, title: 'Complete Edition', composer: 'Johann Sebastian Bach', label: 'DG', medium: i % 7 === 6 ? 'dvd' : 'cd',
    performers: [{ role: 'Conductor', name: 'Karl Richter' }, { role: 'Orchestra', name: 'Münchener Bach-Orchester' }],
    works: [{ title: `Cantata BWV ${100 + i}`, composer: '', tracks: tracks(i) }, { title: `Cantata BWV ${200 + i}`, composer: '', tracks: tracks(i) }],
    set: { id: 'sbig', title: 'Complete Edition', disc: i + 1, total: n, sharedAt: 1 },
  }));
  localStorage.setItem('zem.collection.v1', JSON.stringify(cds));
}, discs);
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => document.body.dataset.state === 'ready');

const result = await page.evaluate(async ({ runs, discs }) => {
  const E = window.__ORBO_EDITOR__;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const close = async () => {
    window.__ORBO_PAGE__.closeWin('cd', true);
    await frame();
    await new Promise((r) => setTimeout(r, 200));
  };
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const empty = [];
  const set = [];
  const tabs = [];
  for (let k = 0; k < runs; k++) {
    let t0 = performance.now();
    E.openAdd();
    empty.push(performance.now() - t0);
    await close();
    t0 = performance.now();
    E.startEdit('d0');
    if (document.querySelectorAll('#disc-tabs .disc-tab').length !== discs) throw new Error('tabs not drawn');
    set.push(performance.now() - t0);
    for (let j = 1; j <= 5; j++) {
      const tab = document.getElementById('disc-tab-' + ((k * 5 + j) % discs));
      t0 = performance.now();
      tab.click();
      tabs.push(performance.now() - t0);
    }
    await close();
  }
  return { empty: median(empty), set: median(set), tab: median(tabs) };
}, { runs, discs });

const fmt = (ms) => ms.toFixed(2).padStart(8) + ' ms';
console.log(`open empty editor          ${fmt(result.empty)}`);
console.log(`open ${discs}-item box set       ${fmt(result.set)}   ratio ${(result.set / result.empty).toFixed(2)}× the empty form`);
console.log(`switch tab                 ${fmt(result.tab)}   ${(result.tab / 16).toFixed(2)} of a 16 ms frame`);
await browser.close();
server.close();
