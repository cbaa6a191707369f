// The built page in a plain browser: it starts on its own, keeps to its content security policy
// and never calls the host.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { launchChromium } from './chromium.mjs';

let server, browser;
const requests = [];
before(async () => {
  server = await startStaticServer(0, { onRequest: (req) => requests.push(req.method + ' ' + req.url) });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

test('the page starts outside the desktop without breaking its policy or calling a command', async () => {
  const page = await browser.newPage();
  const violations = [];
  const errors = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) violations.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await page.evaluate(() => document.fonts.ready);
  assert.equal(await page.title(), 'ORBO');
  assert.equal(await page.evaluate(() => typeof window.__ORBO_SHELL__), 'undefined');
  assert.equal(await page.evaluate(() => !!window.ZEM_DESKTOP), false);
  // The style block and the fonts were allowed.
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('h1')).fontFamily.includes('Cormorant')), true);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(violations, []);
  assert.deepEqual(errors, []);
  assert.deepEqual(requests.filter((r) => r.includes('/api/')), []);
  await page.close();
});
