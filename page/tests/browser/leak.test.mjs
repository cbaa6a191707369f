// Windows, drop-down lists and toasts opened and closed many times leave no listener behind on the
// document or the window (counted by wrapping addEventListener and removeEventListener).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { launchChromium } from './chromium.mjs';

let server, browser;
before(async () => {
  // The page as built from the sources now (page/dist).
  execFileSync(process.execPath, [fileURLToPath(new URL('../../../tools/build-page.mjs', import.meta.url))]);
  server = await startStaticServer(0);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// Live listeners of the document and the window, by type, as "type capture" → count.
function countListeners() {
  const live = new Map();
  const key = (target, type, fn, options) => {
    const capture = typeof options === 'boolean' ? options : !!options?.capture;
    return [target === window ? 'window' : 'document', type, capture, fn];
  };
  const id = (k) => k.slice(0, 3).join(' ');
  for (const target of [window, document]) {
    const add = target.addEventListener.bind(target);
    const remove = target.removeEventListener.bind(target);
    target.addEventListener = (type, fn, options) => {
      const k = key(target, type, fn, options);
      const list = live.get(id(k)) ?? new Set();
      list.add(fn);
      live.set(id(k), list);
      return add(type, fn, options);
    };
    target.removeEventListener = (type, fn, options) => {
      const k = key(target, type, fn, options);
      live.get(id(k))?.delete(fn);
      return remove(type, fn, options);
    };
  }
  window.__listeners = () => Object.fromEntries([...live].map(([k, s]) => [k, s.size]).filter(([, n]) => n > 0).sort());
}

test('opening and closing a window 200 times keeps the listener count', async () => {
  const page = await browser.newPage({ reducedMotion: 'reduce' });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(countListeners);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const before = await page.evaluate(() => window.__listeners());
  assert.ok(Object.keys(before).length > 0, 'the wrapper sees the page wiring');

  let openCounts = null;
  for (let i = 0; i < 200; i++) {
    await page.click('#open-settings');
    await page.click('#lang-set-trigger'); // the list listens outside itself only while open
    if (i === 0) openCounts = await page.evaluate(() => window.__listeners());
    await page.keyboard.press('Escape'); // closes the list
    await page.evaluate((n) => window.__ORBO_PAGE__.toast('Removed ' + n, { label: 'Undo', run: () => {} }), i);
    await page.keyboard.press('Escape'); // closes the window
  }
  assert.notDeepEqual(openCounts, before, 'an open list adds its outside listeners');
  assert.deepEqual(await page.evaluate(() => window.__ORBO_PAGE__.stack.length), 0);
  assert.deepEqual(await page.evaluate(() => window.__listeners()), before);
  assert.deepEqual(errors, []);
  await page.close();
});
