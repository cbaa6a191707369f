// A search keystroke on the shelf to the next paint, in Chromium with generated collections of
// 10,000 and 50,000 items, in the card and the list view; against painting one screen of the same
// cards from static markup in the same page, in turn (A B A B). Goal: at most 1.5×, and the same at
// both sizes.
// Usage: node tools/bench/shelf.mjs [sizes, comma-separated] [keystrokes]
// Needs the built page (node tools/build-page.mjs).
import { rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from '../static-server.mjs';
import { launchChromium } from '../../page/tests/browser/chromium.mjs';
import { makeCollection } from './collection-gen.mjs';

const sizes = (process.argv[2] || '10000,50000').split(',').map(Number);
const strokes = Math.max(10, Number(process.argv[3]) || 40);
// Queries typed one letter at a time, then cleared: each keystroke changes the result.
const WORDS = ['beethoven', 'karajan', 'sonata', 'philips', 'mahler', 'quartet', 'adagio'];

const dataFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../page/dist/bench-collection.json');
const server = await startStaticServer(0);
const browser = await launchChromium();
const port = server.address().port;

const stat = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] };
};

async function run(n, mode) {
  writeFileSync(dataFile, JSON.stringify(makeCollection(n).cds));
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  // The browser-local store is too small for these collections: its read is answered from a file
  // served next to the page.
  await page.addInitScript((view) => {
    const get = Storage.prototype.getItem;
    Storage.prototype.getItem = function (key) {
      if (key === 'zem.collection.v1') {
        const x = new XMLHttpRequest();
        x.open('GET', '/bench-collection.json', false);
        x.send();
        return x.responseText;
      }
      if (key === 'zem.view') return view;
      return get.call(this, key);
    };
    Storage.prototype.setItem = function () {};
  }, mode);
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && document.querySelector('#grid [data-id]'), null, { timeout: 120000 });
  // The search index is made between frames once per collection; keystrokes are measured after it.
  await page.waitForFunction(() => window.__ORBO_PAGE__?.shelf?.searchReady?.() !== false, null, { timeout: 120000, polling: 100 });
  const result = await page.evaluate(
    async ({ words, strokes }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const search = document.getElementById('search');
      const grid = document.getElementById('grid');
      const keys = [];
      for (let i = 0; keys.length < strokes; i++) {
        const w = words[i % words.length];
        for (let k = 1; k <= w.length && keys.length < strokes; k++) keys.push(w.slice(0, k));
        keys.push('');
      }
      // One screen of the same cards as static markup, painted into a fresh element: taken from the
      // shelf as it stands before typing.
      await frame();
      const markup = grid.innerHTML;
      const holder = document.createElement('div');
      holder.className = grid.className;
      holder.style.cssText = 'position:absolute;left:0;top:0;width:' + grid.clientWidth + 'px';
      // Paired: a keystroke, then a static screen, in turn.
      const typed = [];
      const statics = [];
      for (const q of keys) {
        let t0 = performance.now();
        search.value = q;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        typed.push(performance.now() - t0);
        t0 = performance.now();
        holder.innerHTML = markup;
        grid.parentElement.append(holder);
        await frame();
        statics.push(performance.now() - t0);
        holder.remove();
        holder.innerHTML = '';
        await frame();
      }
      return { typed, statics, shown: grid.querySelectorAll('[data-id]').length };
    },
    { words: WORDS, strokes },
  );
  await page.close();
  return result;
}

const rows = [];
for (const mode of ['cards', 'list'])
  for (const n of sizes) {
    const r = await run(n, mode);
    const a = stat(r.typed);
    const b = stat(r.statics);
    rows.push({ mode, items: n, drawn: r.shown, keyMedian: a.median.toFixed(1), keyP95: a.p95.toFixed(1), staticMedian: b.median.toFixed(1), ratio: (a.median / b.median).toFixed(2), goal: '≤ 1.5', load: loadavg()[0].toFixed(1) });
  }
console.table(rows);
rmSync(dataFile, { force: true });
await browser.close();
server.close();
