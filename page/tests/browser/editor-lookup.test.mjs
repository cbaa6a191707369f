// The online lookup inside the item editor on the real page, against the stand-ins: a release fills
// the form and is saved; a release of three discs becomes a box set of three items in one save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startLookupStandin } from '../../../tools/standins/lookup/server.mjs';
import { RELEASES } from '../../../tools/standins/lookup/data.mjs';
import { serveLookup } from './lookup-harness.mjs';
import { launchChromium } from './chromium.mjs';

const TOKEN = 'standin-token-0001';
const SINGLE = RELEASES.find((r) => r.id === 5001);

let dir, standin, server, browser, context, page;
const problems = [];

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orbo-editor-lookup-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  assert.equal(made.status, 0, String(made.stderr));
  standin = await startLookupStandin({ key, cert, token: TOKEN });
  server = await serveLookup(standin, { panelOnly: false });
  browser = await launchChromium();
  context = await browser.newContext({ locale: 'en-US', ignoreHTTPSErrors: true, reducedMotion: 'reduce', viewport: { width: 1100, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.addInitScript((token) => localStorage.setItem('zem.discogsToken', token), TOKEN);
  await page.goto(server.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
});

after(async () => {
  await browser?.close();
  server?.close();
  standin?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const waitMsg = (re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('lookup-msg')?.textContent ?? ''), re.source, { timeout: 15000 });
const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('zem.collection.v1') || '[]'));

test('a found release fills the form, its cover included, and is saved as it was filled', async () => {
  await page.click('#open-add');
  await page.fill('#lookup-q', SINGLE.barcode);
  await page.press('#lookup-q', 'Enter');
  await waitMsg(/matches/);
  await page.click('#lookup-use-0');
  await waitMsg(/Cover Art Archive|No cover/);
  assert.equal(await page.inputValue('#title'), 'Piano Sonatas No. 1 & 2');
  assert.ok(await page.$eval('#title', (i) => i.classList.contains('lookup-filled')));
  await page.waitForFunction(() => !document.getElementById('cover-canvas').hidden);
  assert.ok(await page.$eval('#drop', (d) => d.classList.contains('filled')));
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('win-cd').hidden);
  const [rec] = await stored();
  assert.equal(rec.title, 'Piano Sonatas No. 1 & 2');
  assert.equal(rec.barcode, SINGLE.barcode);
  assert.deepEqual(rec.works.map((w) => w.title), ['Sonata No. 1 in C minor', 'Sonata No. 2 in C minor']);
  assert.match(rec.photo, /^data:image\/jpeg;base64,/);
});

test('a release of three discs is saved as a box set of three items', async () => {
  await page.click('#open-add');
  await page.fill('#lookup-q', 'ORB 3003');
  await page.press('#lookup-q', 'Enter');
  await waitMsg(/match/);
  await page.click('#lookup-use-0');
  await waitMsg(/Cover Art Archive|No cover/);
  assert.equal(await page.inputValue('#set-choice'), '+new');
  assert.equal(await page.$$eval('#disc-tabs .disc-tab', (t) => t.length), 3);
  assert.equal(await page.textContent('#submit'), 'Save all items');
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('win-cd').hidden);
  const members = (await stored()).filter((r) => r.set);
  assert.equal(members.length, 3);
  assert.deepEqual(members.map((m) => m.set.disc).sort(), [1, 2, 3]);
  assert.equal(new Set(members.map((m) => m.set.id)).size, 1);
  assert.deepEqual(members.map((m) => m.works[0].title).sort(), ['Sonata No. 1 in C minor', 'Sonata No. 3 in C minor', 'Sonata No. 5 in C minor']);
  assert.deepEqual(problems, []);
});
