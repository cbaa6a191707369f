// The lookup panel in Chromium against the stand-ins of Discogs, MusicBrainz and the Cover Art
// Archive: the token, searching, choosing, several discs, failures, and scanning with a fake camera.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startLookupStandin } from '../../../tools/standins/lookup/server.mjs';
import { writeBarcodeVideo } from '../../../tools/standins/lookup/barcode-video.mjs';
import { RELEASES } from '../../../tools/standins/lookup/data.mjs';
import { serveLookup } from './lookup-harness.mjs';

const TOKEN = 'standin-token-0001';
const SINGLE = RELEASES.find((r) => r.id === 5001);
const BOX = RELEASES.find((r) => r.id === 5003);

let dir, standin, server, browser, context, page;
const problems = [];

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orbo-lookup-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  assert.equal(made.status, 0, String(made.stderr));
  standin = await startLookupStandin({ key, cert, token: TOKEN });
  server = await serveLookup(standin);
  const video = join(dir, 'barcode.y4m');
  writeBarcodeVideo(video, BOX.barcode, { blankFrames: 4 });
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${video}`],
  });
  context = await browser.newContext({ locale: 'en-US', ignoreHTTPSErrors: true, permissions: ['camera'] });
  page = await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  await page.goto(server.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
});

after(async () => {
  await browser?.close();
  server?.close();
  standin?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const msg = () => page.textContent('#lookup-msg');
const waitMsg = (re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('lookup-msg')?.textContent ?? ''), re.source, { timeout: 15000 });
const snapshot = () => page.evaluate(() => window.__LOOKUP__.snapshot());
async function search(q) {
  await page.fill('#lookup-q', q);
  await page.press('#lookup-q', 'Enter');
}

test('without a token Discogs refuses; with it a barcode finds its editions and fills the editor with a cover', async () => {
  await search(SINGLE.barcode.replace(/^(\d)(\d{6})/, '$1 $2 '));
  await waitMsg(/personal access token/);
  assert.equal(await page.$eval('#lookup-token-box', (d) => d.open), true);
  await page.fill('#lookup-token', 'not a token!');
  await page.click('#lookup-token-save');
  assert.match(await page.textContent('#lookup-token-msg'), /does not look like/);
  await page.fill('#lookup-token', TOKEN);
  await page.press('#lookup-token', 'Enter');
  assert.equal(await page.textContent('#lookup-token-msg'), 'Token saved on this computer.');
  assert.equal(await page.evaluate(() => localStorage.getItem('zem.discogsToken')), TOKEN);

  await page.click('#lookup-go');
  await waitMsg(/matches/);
  assert.equal(await msg(), '2 matches. Choose your edition.');
  const rows = await page.$$eval('.lookup-result', (lis) => lis.map((li) => li.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(rows, [
    'Anna Berg - Piano Sonatas No. 1 & 2 UK · 1991 · Orbis Classics ORB 1001 · CD, Album Use this',
    'Anna Berg - Piano Sonatas No. 1 & 2 Japan · 1993 · Orbis Japan ORB-1001J · CD, Album Use this',
  ]);
  const searches = standin.log.filter((r) => r.path === '/discogs/database/search');
  assert.equal(searches.at(-1).authorization, 'Discogs token=' + TOKEN);
  assert.equal(searches.at(-1).query, `?type=release&per_page=20&format=CD&barcode=${SINGLE.barcode}`);

  await page.click('#lookup-use-0');
  await waitMsg(/Cover Art Archive|No cover/);
  assert.match(await msg(), /^Filled in \d+ fields from Discogs\. Check them before saving\. Added a cover from the Cover Art Archive; it may show another issue of this release\.$/);
  assert.equal(await page.textContent('#lookup-use-0'), 'In use');
  assert.equal(await page.$eval('#lookup-use-0', (b) => b.disabled), true);
  assert.equal(await page.$eval('#lookup-use-1', (b) => b.disabled), false);
  const s = await snapshot();
  assert.equal(s.entries.length, 1);
  assert.deepEqual(
    { title: s.entries[0].values.title, label: s.entries[0].values.label, barcode: s.entries[0].values.barcode, catalogNo: s.entries[0].values.catalogNo },
    { title: 'Piano Sonatas No. 1 & 2', label: 'Orbis Classics', barcode: SINGLE.barcode, catalogNo: 'ORB 1001' },
  );
  assert.deepEqual(s.entries[0].works, ['Sonata No. 1 in C minor', 'Sonata No. 2 in C minor']);
  assert.equal(s.entries[0].cover, 'data:image/jpeg;base64,');
  assert.equal(await page.$eval('#lookup-disc-row', (r) => r.hidden), true);
  assert.deepEqual(problems, []);
});

test('a release of three discs makes three entries in a new set; unticking a disc leaves it out', async () => {
  await page.evaluate(() => window.__LOOKUP__.remount());
  await search('ORB 3003');
  await waitMsg(/match/);
  assert.equal(await msg(), '1 match. Choose it if it is your edition.');
  await page.click('#lookup-use-0');
  await waitMsg(/Cover Art Archive|No cover/);
  assert.deepEqual(await page.$$eval('#lookup-disc option', (os) => os.map((o) => o.textContent)), ['Item 1 of 3', 'Item 2 of 3', 'Item 3 of 3']);
  assert.equal(await page.isChecked('#lookup-multiple'), true);
  assert.equal(await page.textContent('#lookup-disc-preview'), '3 items selected: 1, 2, 3. Review each item below before saving.');
  let s = await snapshot();
  assert.equal(s.setMode, true);
  assert.equal(s.total, 3);
  assert.deepEqual(s.entries.map((e) => [e.number, e.include, e.lookupDisc, e.works[0]]), [
    [1, true, 1, 'Sonata No. 1 in C minor'],
    [2, true, 2, 'Sonata No. 3 in C minor'],
    [3, true, 3, 'Sonata No. 5 in C minor'],
  ]);
  await page.uncheck('#lookup-disc-2');
  assert.equal(await page.textContent('#lookup-disc-preview'), '2 items selected: 1, 3. Review each item below before saving.');
  s = await snapshot();
  assert.deepEqual(s.entries.map((e) => e.include), [true, false, true]);
  await page.click('#lookup-select-all');
  await page.uncheck('#lookup-multiple');
  assert.equal(await page.$eval('#lookup-disc-choices', (c) => c.hidden), true);
  await page.selectOption('#lookup-disc', '3');
  s = await snapshot();
  assert.deepEqual(s.entries.map((e) => e.include), [false, false, true]);
  assert.equal(s.active, s.entries[2].id);
  assert.deepEqual(problems, []);
});

test('a search overtaken by another is ignored', async () => {
  await page.evaluate(() => window.__LOOKUP__.remount());
  standin.mode.delayMs = 700;
  try {
    await search('ORB 1001');
    await search(BOX.barcode);
    await waitMsg(/match/);
    await page.waitForTimeout(900);
    assert.deepEqual(await page.$$eval('.lookup-result strong', (s) => s.map((x) => x.textContent)), ['Anna Berg - The Late Sonatas']);
    assert.equal(await msg(), '1 match. Choose it if it is your edition.');
  } finally {
    standin.mode.delayMs = 0;
  }
});

test('Discogs busy (429), failing (500) or unreachable shows its message; the format follows the medium', async () => {
  await page.evaluate(() => window.__LOOKUP__.remount('vinyl'));
  for (const [mode, text] of [
    ['429', 'Discogs is busy. Wait a minute and try again.'],
    ['500', 'Could not reach Discogs. Check your internet connection and try again.'],
    ['offline', 'Could not reach Discogs. Check your internet connection and try again.'],
  ]) {
    standin.mode.discogs = mode;
    await search('ORB 1001');
    await page.waitForFunction(() => !document.getElementById('lookup-go').disabled);
    assert.equal(await msg(), text, mode);
  }
  standin.mode.discogs = 'ok';
  await search('ORB 1001');
  await waitMsg(/match/);
  assert.deepEqual(await page.$$eval('.lookup-line', (s) => s.map((x) => x.textContent)), ['UK · 1991 · Orbis Classics ORB 1001 · Vinyl, Album']);
  assert.match(standin.log.filter((r) => r.path === '/discogs/database/search').at(-1).query, /&format=Vinyl&catno=ORB\+1001$/);
});

test('the camera reads the barcode of the video and searches it', async () => {
  await page.evaluate(() => window.__LOOKUP__.remount());
  await page.click('#scan-camera');
  await page.waitForFunction(() => !document.getElementById('scan-cam').hidden);
  await page.waitForFunction(() => document.getElementById('lookup-q').value !== '', null, { timeout: 20000 });
  assert.equal(await page.inputValue('#lookup-q'), BOX.barcode);
  await waitMsg(/match/);
  assert.equal(await page.$eval('#scan-cam', (c) => c.hidden), true);
  assert.equal(await page.evaluate(() => document.getElementById('scan-video').srcObject), null);
  const stats = await page.evaluate(() => window.__LOOKUP__.panel.cameraStats());
  assert.ok(stats.frames >= 1);
  // Started again and stopped by hand.
  await page.click('#scan-camera');
  await page.waitForFunction(() => !document.getElementById('scan-cam').hidden);
  await page.click('#scan-stop');
  assert.equal(await msg(), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'scan-camera');
  assert.deepEqual(problems, []);
});
