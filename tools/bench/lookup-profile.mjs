// Where the time of choosing a 10-disc candidate in the real item editor goes: CPU profiles (sampled
// every 50 µs) of the choices, from the click until the message reports the filled fields, with the
// stand-in's answer served in the page at once (as in lookup.mjs). The page's script is built without
// minifying so that the profile carries the code's own names. Prints the mean time per choice of each
// part (the mapping inside the choice among them), and, for comparison, the mapping of the same
// document repeated in a hot loop in the lookup panel's page (lookup.mjs times its goal's ratio
// against a single cold mapping instead: see there).
// Usage: node tools/bench/lookup-profile.mjs [choices] [--top]   (--top: also the functions by their own time)
import { loadavg } from 'node:os';
import { chromium } from 'playwright-core';
import { startLookupStandin } from '../standins/lookup/server.mjs';
import { serveLookup } from '../../page/tests/browser/lookup-harness.mjs';

const choices = Math.max(4, Number(process.argv[2]) || 16);
const standin = await startLookupStandin({ token: 'standin-token-0001' });
standin.mode.caa = 'none';
const whole = await serveLookup(standin, { panelOnly: false, readable: true });
const panel = await serveLookup(standin);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });

// The parts: a name on the stack counts the sample, unless one of `not` is above it.
const PARTS = [
  ['whole choice (the profiled span)', []],
  ['  details request: body read and mapping', ['details']],
  ['    the mapping (dgRelease)', ['dgRelease']],
  ['  applying the release (applyRelease)', ['applyRelease']],
  ['    the shown entry: filling its form', ['fillFromLookup'], ['fillKept']],
  ['      its works drawn', ['resetWorks'], ['fillKept']],
  ['      its performer rows drawn', ['resetRows'], ['fillKept']],
  ['    nine entries filled where they are kept (fillKept)', ['fillKept']],
  ['    per-disc copies of the release (discResult)', ['discResult']],
  ['    capturing the shown form', ['captureDiscEntry']],
  ['    the set choice (toNewSet)', ['toNewSet']],
  ['    tabs and mode (redrawTabs)', ['redrawTabs']],
  ['  the disc row (drawDiscRow)', ['drawDiscRow']],
  ['  garbage collection', ['(garbage collector)']],
  ['  outside the page\'s code ((program))', ['(program)']],
];

try {
  const context = await browser.newContext();
  await context.addInitScript(() => localStorage.setItem('zem.discogsToken', 'standin-token-0001'));
  const page = await context.newPage();
  await page.goto(whole.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const doc = await (await fetch(standin.settings.discogsApi + '/releases/5010')).text();
  await page.evaluate((text) => {
    const net = window.fetch.bind(window);
    window.fetch = (url, init) => (String(url).includes('/releases/5010')
      ? Promise.resolve(new Response(text, { status: 200, headers: { 'content-type': 'application/json' } }))
      : net(url, init));
  }, doc);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 50 });
  const profiles = [];
  cdp.on('Profiler.consoleProfileFinished', (e) => profiles.push(e.profile));
  const spans = [];
  for (let i = 0; i < choices + 3; i++) {
    await page.click('#open-add');
    await page.fill('#lookup-q', 'ORB 1010');
    await page.click('#lookup-go');
    await page.waitForSelector('#lookup-use-0');
    // A person chooses from candidates already drawn: the frames drawing them end before the timing starts.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
    // The first three choices warm the page up unprofiled.
    const ms = await page.evaluate((profile) => new Promise((done) => {
      const msg = document.getElementById('lookup-msg');
      if (profile) console.profile('choice');
      const t0 = performance.now();
      const seen = new MutationObserver(() => {
        if (!/^Filled in/.test(msg.textContent)) return;
        seen.disconnect();
        const ms = performance.now() - t0;
        if (profile) console.profileEnd('choice');
        done(ms);
      });
      seen.observe(msg, { childList: true, characterData: true, subtree: true });
      document.getElementById('lookup-use-0').click();
    }), i >= 3);
    if (i >= 3) spans.push(ms);
    await page.evaluate(() => window.__ORBO_PAGE__.closeWin('cd', true));
  }
  await new Promise((r) => setTimeout(r, 500));

  const sums = PARTS.map(() => 0);
  const self = new Map();
  for (const p of profiles) {
    const byId = new Map(p.nodes.map((n) => [n.id, n]));
    const parent = new Map();
    for (const n of p.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    for (let i = 0; i < p.samples.length; i++) {
      const ms = (p.timeDeltas[i + 1] ?? 0) / 1000;
      const stack = [];
      for (let id = p.samples[i]; id !== undefined; id = parent.get(id)) stack.push(byId.get(id).callFrame.functionName);
      // Samples before the click (the profiler starting) belong to no part.
      const inSpan = stack.some((f) => f === 'useLookup' || f === 'details' || f === 'getJson') || stack[0] === '(program)' || stack[0] === '(garbage collector)';
      if (!inSpan) continue;
      const top = byId.get(p.samples[i]).callFrame;
      const key = `${top.functionName || '(anonymous)'} ${top.url.split('/').pop()}:${top.lineNumber + 1}`;
      self.set(key, (self.get(key) ?? 0) + ms);
      PARTS.forEach(([, want, not = []], k) => {
        if (!want.length) sums[k] += ms;
        else {
          const at = stack.findIndex((f) => want.includes(f));
          if (at >= 0 && !stack.slice(at + 1).some((f) => not.includes(f))) sums[k] += ms;
        }
      });
    }
  }
  const n = profiles.length;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

  // The mapping alone, hot, in the lookup panel's page.
  const mapPage = await context.newPage();
  await mapPage.goto(panel.base);
  await mapPage.waitForFunction(() => document.body.dataset.state === 'ready');
  const hot = await mapPage.evaluate((text) => {
    const doc = JSON.parse(text);
    const xs = [];
    for (let i = 0; i < 15; i++) {
      const t0 = performance.now();
      for (let k = 0; k < 10; k++) window.__LOOKUP__.map(doc);
      xs.push((performance.now() - t0) / 10);
    }
    return xs.sort((a, b) => a - b)[7];
  }, doc);

  console.log(`choosing the 10-disc candidate in the real editor, ${n} profiled choices: span median ${median(spans).toFixed(2)} ms (profiler on)`);
  console.log('mean per choice (ms):');
  PARTS.forEach(([name], k) => console.log(`  ${(sums[k] / n).toFixed(2).padStart(6)}  ${name.trim() === name ? name : name}`));
  if (process.argv.includes('--top')) {
    console.log('functions by their own time, mean per choice (ms):');
    for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${(ms / n).toFixed(2).padStart(6)}  ${key}`);
  }
  console.log(`the mapping alone, hot loop (for comparison; not lookup.mjs's goal figure): ${hot.toFixed(2)} ms`);
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
} finally {
  await browser.close();
  whole.close();
  panel.close();
  standin.close();
}
