// The lookup in Chromium against the stand-ins:
//  1. choosing a 10-disc candidate until all ten entries are filled, as a ratio to mapping the same
//     release document alone (goal: at most 3×). The goal's figure is taken in the real item editor,
//     with the stand-in's answer served in the page at once: from the click on "Use this" until the
//     message reports the filled fields (ten tabs drawn).
//
//     Both sides of the ratio are timed the same way: once each, cold, in the same page and the same
//     state, on the same document received the same way. A mapping run opens the editor, searches,
//     waits until the candidates are drawn (two frames) and then receives the document as the choice
//     it is paired with does (read from the stand-in's answer served in the page; for the other lines
//     handed over as text, or asked of the stand-in) and maps it once, with a copy of the page's
//     mapping code loaded into the page (so that neither side warms the other's code); a choice run
//     does the same up to the candidates and then chooses. The difference between the two is what
//     choosing adds to mapping: filling the ten entries and drawing the shown one. Runs alternate
//     (map, choose, map, choose …) and each ratio is taken within its pair, median counting. Each
//     timed span starts with the young generation collected (a minor collection, on both sides), so
//     that neither side pays for garbage the other left.
//     Earlier versions of this benchmark compared the single cold choice with the mapping repeated in
//     a hot loop in another page (batches of ten, median batch), while the choice ran once after other
//     page work and paid for collecting garbage left by the runs before it. The hot-loop figure is
//     still printed, for comparison, and marked as such.
//     Also printed: the same choice with the details request to the stand-in, and with the answer
//     handed over without the browser's body read; and the choice on the lookup panel's test page
//     (editor in memory), against a cold mapping timed the same way there.
//  2. the camera loop with Chromium's fake camera showing a label without a code: frames analysed
//     per second and the share of the 400 ms interval each analysis takes. Goal: at most 10 %.
// Usage: node tools/bench/lookup.mjs [runs]
import { loadavg } from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { startLookupStandin } from '../standins/lookup/server.mjs';
import { writeBarcodeVideo } from '../standins/lookup/barcode-video.mjs';
import { serveLookup } from '../../page/tests/browser/lookup-harness.mjs';

const runs = Math.max(3, Number(process.argv[2]) || 15);
const dir = mkdtempSync(join(tmpdir(), 'orbo-bench-lookup-'));
const video = join(dir, 'blank.y4m');
writeBarcodeVideo(video, '5012345001036', { frames: 0, blankFrames: 6 });
const standin = await startLookupStandin({ token: 'standin-token-0001' });
standin.mode.caa = 'none';
const server = await serveLookup(standin);
const whole = await serveLookup(standin, { panelOnly: false });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--js-flags=--expose-gc', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${video}`],
});
try {
  const context = await browser.newContext({ permissions: ['camera'] });
  await context.addInitScript(() => localStorage.setItem('zem.discogsToken', 'standin-token-0001'));
  const page = await context.newPage();
  await page.goto(server.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');

  const timings = await page.evaluate(async ({ runs, api }) => {
    const L = window.__LOOKUP__;
    const text = await (await fetch(api + '/releases/5010')).text();
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const searched = async () => {
      L.remount();
      document.getElementById('lookup-q').value = 'ORB 1010';
      await L.panel.lookup.runLookup();
    };
    const cold = [];
    const coldText = [];
    const apply = [];
    const local = [];
    const net = [];
    for (let i = 0; i < runs; i++) {
      // Mapping runs and choice runs, each after the same search, each receiving the document the
      // same way as the run it is compared with (asked of the stand-in, or handed over as text).
      await searched();
      window.gc({ type: 'minor' });
      let t0 = performance.now();
      L.map(await (await fetch(api + '/releases/5010', { headers: { Accept: 'application/json' } })).json());
      cold.push(performance.now() - t0);
      await searched();
      window.gc({ type: 'minor' });
      t0 = performance.now();
      L.map(JSON.parse(text));
      coldText.push(performance.now() - t0);
      await searched();
      window.gc({ type: 'minor' });
      t0 = performance.now();
      const done = L.panel.lookup.useLookup(0);
      while (!L.panel.lookup.appliedAt) await new Promise((r) => setTimeout(r, 0));
      apply.push(L.panel.lookup.appliedAt - t0);
      await done;
      if (L.snapshot().entries.filter((e) => e.include).length !== 10) throw new Error('not ten entries');
      await searched();
      window.gc({ type: 'minor' });
      t0 = performance.now();
      L.mapAndApply(JSON.parse(text));
      local.push(performance.now() - t0);
      t0 = performance.now();
      await (await fetch(api + '/releases/5010', { headers: { Accept: 'application/json' } })).json();
      net.push(performance.now() - t0);
    }
    return { cold: median(cold), coldText: median(coldText), apply: median(apply), local: median(local), net: median(net) };
  }, { runs, api: standin.settings.discogsApi });
  console.log(`lookup panel's test page (editor in memory), details request to the stand-in on both sides: choosing to ten entries filled ${timings.apply.toFixed(2)} ms, mapping alone ${timings.cold.toFixed(2)} ms (once, cold), ${(timings.apply / timings.cold).toFixed(2)}×`);
  console.log(`  without the network: mapping and filling ten entries ${timings.local.toFixed(2)} ms, mapping alone ${timings.coldText.toFixed(2)} ms, ${(timings.local / timings.coldText).toFixed(2)}×; the details request alone ${timings.net.toFixed(2)} ms`);

  // The real editor: open, search, then time the choice until the fields are filled; each run paired
  // with mapping the same document in the panel's page.
  const editorPage = await context.newPage();
  await editorPage.goto(whole.base);
  await editorPage.waitForFunction(() => document.body.dataset.state === 'ready');
  const doc = await (await fetch(standin.settings.discogsApi + '/releases/5010')).text();
  // The stand-in's answer to the details request, served in the page without a round trip ('atOnce');
  // 'parsed' also hands the body over without the browser's body read, whose task hop often lets the
  // browser draw a frame (the "Loading" message) inside the timed span. The page's own code (reading
  // the answer, mapping, filling) is the same in both.
  await editorPage.evaluate((text) => {
    const net = window.fetch.bind(window);
    window.__benchAtOnce = false;
    window.fetch = (url, init) => {
      if (!window.__benchAtOnce || !String(url).includes('/releases/5010')) return net(url, init);
      const res = new Response(text, { status: 200, headers: { 'content-type': 'application/json' } });
      if (window.__benchAtOnce === 'parsed') res.json = () => Promise.resolve(JSON.parse(text));
      return Promise.resolve(res);
    };
  }, doc);
  // A copy of the page's mapping code for the mapping runs, built as the page's script is.
  const mapCode = await esbuild.build({
    stdin: { contents: "import { dgRelease } from './discogs';\nwindow.__benchMap = (doc, q) => dgRelease(doc, q);", resolveDir: fileURLToPath(new URL('../../page/src/lookup/', import.meta.url)), loader: 'ts' },
    bundle: true, format: 'iife', target: 'es2022', minify: true, write: false, logLevel: 'silent',
  });
  await editorPage.evaluate(mapCode.outputFiles[0].text);
  const searched = async () => {
    await editorPage.click('#open-add');
    await editorPage.fill('#lookup-q', 'ORB 1010');
    await editorPage.click('#lookup-go');
    await editorPage.waitForSelector('#lookup-use-0');
    // A person chooses from candidates already drawn: the frames drawing them end before the timing starts.
    await editorPage.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
  };
  const closeEditor = () => editorPage.evaluate(() => window.__ORBO_PAGE__.closeWin('cd', true));
  // The mapping run receives the document as the choice it is paired with does (the answer served in
  // the page and read as a response; handed over as text; or asked of the stand-in), then maps it.
  const mapOnce = async (kind) => {
    await searched();
    const ms = await editorPage.evaluate(async ({ text, kind, api }) => {
      window.__benchAtOnce = false; // the page's own fetch for the stand-in
      window.gc({ type: 'minor' });
      const t0 = performance.now();
      let doc;
      if (kind === 'parsed') doc = JSON.parse(text);
      else if (kind === 'atOnce') doc = await new Response(text, { status: 200, headers: { 'content-type': 'application/json' } }).json();
      else doc = await (await fetch(api + '/releases/5010', { headers: { Accept: 'application/json' } })).json();
      window.__benchMap(doc, 'ORB 1010');
      return performance.now() - t0;
    }, { text: doc, kind, api: standin.settings.discogsApi });
    await closeEditor();
    return ms;
  };
  const chooseOnce = async (atOnce) => {
    await searched();
    const ms = await editorPage.evaluate((atOnce) => new Promise((done) => {
      window.__benchAtOnce = atOnce;
      const msg = document.getElementById('lookup-msg');
      window.gc({ type: 'minor' });
      const t0 = performance.now();
      const seen = new MutationObserver(() => {
        if (/^Filled in/.test(msg.textContent)) {
          seen.disconnect();
          done(performance.now() - t0);
        }
      });
      seen.observe(msg, { childList: true, characterData: true, subtree: true });
      document.getElementById('lookup-use-0').click();
    }), atOnce);
    const tabs = await editorPage.$$eval('#disc-tabs .disc-tab', (t) => t.length);
    if (tabs !== 10) throw new Error('ten tabs expected, got ' + tabs);
    await closeEditor();
    return ms;
  };
  // The mapping repeated in a hot loop (the earlier comparison), in the same page.
  const hotMap = () => editorPage.evaluate((text) => {
    const doc = JSON.parse(text);
    const xs = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      for (let k = 0; k < 10; k++) window.__benchMap(doc, 'ORB 1010');
      xs.push((performance.now() - t0) / 10);
    }
    return xs.sort((a, b) => a - b)[2];
  }, doc);
  const pairs = { atOnce: [], parsed: [], net: [] };
  for (let i = 0; i < runs; i++) {
    for (const kind of Object.keys(pairs)) {
      const map = await mapOnce(kind);
      const ms = await chooseOnce(kind === 'net' ? false : kind);
      pairs[kind].push({ map, ms, ratio: ms / map });
    }
  }
  const hot = [];
  for (let i = 0; i < 3; i++) hot.push(await hotMap());
  const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [kind, list] of Object.entries(pairs)) {
    const what = {
      atOnce: "the stand-in's answer served in the page",
      parsed: "the stand-in's answer served in the page, without the browser's body read",
      net: 'details request to the stand-in included',
    }[kind];
    const goal = kind === 'atOnce' ? 'goal ≤ 3×' : 'for comparison';
    console.log(`real editor, 10-disc release (${what}): choosing ${mid(list.map((p) => p.ms)).toFixed(2)} ms, mapping alone ${mid(list.map((p) => p.map)).toFixed(2)} ms (document received the same way; both once, cold), ratio ${mid(list.map((p) => p.ratio)).toFixed(2)}× (paired, range ${Math.min(...list.map((p) => p.ratio)).toFixed(2)}–${Math.max(...list.map((p) => p.ratio)).toFixed(2)}×; ${goal})`);
  }
  const hotMs = mid(hot);
  console.log(`  for comparison, the mapping repeated in a hot loop: ${hotMs.toFixed(2)} ms; the choice above is ${(mid(pairs.atOnce.map((p) => p.ms)) / hotMs).toFixed(2)}× that (the earlier, uneven comparison)`);
  await editorPage.close();

  await page.evaluate(() => window.__LOOKUP__.remount());
  await page.click('#scan-camera');
  await page.waitForTimeout(6000);
  const cam = await page.evaluate(() => window.__LOOKUP__.panel.cameraStats());
  await page.click('#scan-stop');
  const fps = cam.frames / (cam.sinceMs / 1000);
  const share = cam.frames ? cam.busyMs / cam.frames / 400 : 0;
  console.log(`camera loop: ${cam.frames} frames in ${(cam.sinceMs / 1000).toFixed(1)} s = ${fps.toFixed(2)} frames/s, ${(cam.busyMs / Math.max(1, cam.frames)).toFixed(1)} ms each = ${(share * 100).toFixed(1)} % of the 400 ms interval (goal ≤ 10 %)`);
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(' ')} (${runs} runs)`);
} finally {
  await browser.close();
  server.close();
  whole.close();
  standin.close();
  rmSync(dir, { recursive: true, force: true });
}
