// Finding a release online from the item editor, in Chromium on the built page (browser-local
// storage) against the stand-ins of Discogs, MusicBrainz and the Cover Art Archive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startLookupStandin } from '../../../tools/standins/lookup/server.mjs';
import { RELEASES } from '../../../tools/standins/lookup/data.mjs';
import { serveLookup } from './lookup-harness.mjs';

const TOKEN = 'standin-token-0001';
const binary = process.env.ORBO_BINARY || resolve(dirname(fileURLToPath(import.meta.url)), '../../../build/orbo');
const SINGLE = RELEASES.find((r) => r.id === 5001);

let dir, standin, server, browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orbo-lookup-editor-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  assert.equal(made.status, 0, String(made.stderr));
  standin = await startLookupStandin({ key, cert, token: TOKEN });
  server = await serveLookup(standin, { panelOnly: false });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  standin?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function openPage() {
  const context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', viewport: { width: 1100, height: 900 }, ignoreHTTPSErrors: true });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  await page.addInitScript((token) => localStorage.setItem('zem.discogsToken', token), TOKEN);
  await page.goto(server.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

const waitMsg = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('lookup-msg')?.textContent ?? ''), re.source, { timeout: 15000 });
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('zem.collection.v1') || '[]'));
const filled = (page, id) => page.$eval('#' + id, (e) => e.classList.contains('lookup-filled'));

test('a barcode fills the editor; another edition replaces only what the lookup filled; the item is saved', async () => {
  const { context, page, problems } = await openPage();
  try {
    await page.click('#open-add');
    await page.click('#more-details > summary');
    await page.fill('#issuer', 'My own issuer');
    await page.fill('#lookup-q', SINGLE.barcode);
    await page.press('#lookup-q', 'Enter');
    await waitMsg(page, /matches/);
    await page.click('#lookup-use-0');
    await waitMsg(page, /Cover Art Archive|No cover/);
    assert.match(await page.textContent('#lookup-msg'), /^Filled in \d+ fields from Discogs\. Check them before saving\. Added a cover from the Cover Art Archive; it may show another issue of this release\.$/);
    assert.equal(await page.inputValue('#title'), 'Piano Sonatas No. 1 & 2');
    assert.equal(await page.inputValue('#label'), 'Orbis Classics');
    assert.equal(await page.inputValue('#manufacturer'), 'Orbis Pressing Ltd.');
    assert.equal(await filled(page, 'title'), true);
    assert.equal(await filled(page, 'issuer'), false);
    assert.equal(await page.$eval('#more-details', (d) => d.open), true);
    assert.deepEqual(await page.$$eval('.work-row .work-title', (s) => s.map((x) => x.value)), ['Sonata No. 1 in C minor', 'Sonata No. 2 in C minor']);
    assert.equal(await page.$eval('#drop', (d) => d.classList.contains('filled')), true);

    // Typing takes the mark away; the other edition keeps what was typed and empties what it lacks.
    assert.equal(await page.inputValue('#spars'), 'DDD');
    await page.fill('#manufacturer', 'Typed pressing plant');
    assert.equal(await filled(page, 'manufacturer'), false);
    await page.evaluate(() => (document.getElementById('lookup-msg').textContent = ''));
    await page.click('#lookup-use-1');
    await waitMsg(page, /Cover Art Archive|No cover/);
    assert.equal(await page.$eval('#drop', (d) => d.classList.contains('filled')), true);
    assert.equal(await page.inputValue('#label'), 'Orbis Japan');
    assert.equal(await page.inputValue('#issuer'), 'My own issuer');
    assert.equal(await page.inputValue('#manufacturer'), 'Typed pressing plant');
    assert.equal(await page.inputValue('#spars'), '');
    assert.equal(await page.inputValue('#madeIn'), 'Japan');
    assert.equal(await page.textContent('#lookup-use-1'), 'In use');

    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const [rec] = await stored(page);
    assert.equal(rec.title, 'Piano Sonatas No. 1 & 2');
    assert.equal(rec.label, 'Orbis Japan');
    assert.equal(rec.manufacturer, 'Typed pressing plant');
    assert.equal(rec.spars, undefined);
    assert.equal(rec.catalogNo, 'ORB-1001J');
    assert.equal(rec.barcode, SINGLE.barcode);
    assert.ok(rec.photo?.startsWith('data:image/jpeg;base64,') || rec.photoFile, 'the cover is saved');
    assert.equal(rec.works.length, 2);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('three discs with "Import multiple items" become three filled items of one new set', async () => {
  const { context, page, problems } = await openPage();
  try {
    await page.click('#open-add');
    await page.fill('#lookup-q', 'ORB 3003');
    await page.click('#lookup-go');
    await waitMsg(page, /1 match/);
    await page.click('#lookup-use-0');
    await waitMsg(page, /Cover Art Archive|No cover/);
    assert.equal(await page.$eval('#set-choice', (s) => s.value), '+new');
    assert.equal(await page.isChecked('#lookup-multiple'), true);
    assert.deepEqual(await page.$$eval('#lookup-disc option', (os) => os.map((o) => o.textContent)), ['Item 1 of 3', 'Item 2 of 3', 'Item 3 of 3']);
    assert.equal(await page.inputValue('#title'), 'The Late Sonatas');
    assert.equal(await page.$$eval('#disc-tabs .disc-tab', (t) => t.length), 3);
    await page.click('#disc-tab-1');
    assert.deepEqual(await page.$$eval('.work-row .work-title', (s) => s.map((x) => x.value)), ['Sonata No. 3 in C minor', 'Sonata No. 4 in C minor']);
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const recs = await stored(page);
    assert.equal(recs.length, 3);
    assert.equal(new Set(recs.map((r) => r.set?.id)).size, 1);
    assert.deepEqual(recs.map((r) => r.set.disc).sort(), [1, 2, 3]);
    assert.deepEqual(recs.map((r) => r.set.total), [3, 3, 3]);
    const byDisc = Object.fromEntries(recs.map((r) => [r.set.disc, r]));
    assert.equal(byDisc[3].works[0].title, 'Sonata No. 5 in C minor');
    assert.equal(byDisc[2].label, 'Orbis Classics');
    // The shelf shows the set as one card.
    await page.waitForFunction(() => document.querySelectorAll('#grid article.card').length === 1);
    assert.match(await page.textContent('#grid article.card .card-title'), /The Late Sonatas/);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('orbo --serve gives the page the service addresses, and its policy lets it reach them', { skip: !existsSync(binary) && 'the program is not built' }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-lookup-serve-'));
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  const p = standin.plainBase;
  // The archive's pictures come from other hosts (archive.org in the world; the stand-in's TLS side here).
  writeFileSync(join(home, 'settings.json'), JSON.stringify({ discogsApi: p + '/discogs', musicBrainz: p + '/mb', coverArtArchive: p + '/caa', coverArchiveHosts: [standin.base] }));
  const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home, ORBO_SETTINGS_FILE: join(home, 'settings.json') }, stdio: ['ignore', 'pipe', 'pipe'] });
  const context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', viewport: { width: 1100, height: 900 }, ignoreHTTPSErrors: true });
  try {
    const address = await new Promise((ok, fail) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
        if (m) ok(m[0]);
      });
      child.on('exit', (code) => fail(new Error('orbo --serve ended with ' + code)));
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
    await page.addInitScript((token) => localStorage.setItem('zem.discogsToken', token), TOKEN);
    await page.goto(address);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    await page.click('#open-add');
    await page.fill('#lookup-q', 'ORB 1001');
    await page.press('#lookup-q', 'Enter');
    await waitMsg(page, /match/);
    await page.click('#lookup-use-0');
    await waitMsg(page, /Check them before saving/);
    assert.equal(await page.inputValue('#title'), 'Piano Sonatas No. 1 & 2');
    await waitMsg(page, /Added a cover from the Cover Art Archive/);
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const file = join(home, 'com.zem.collection', 'collection.json');
    await new Promise((r) => setTimeout(r, 500));
    const doc = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(doc.cds.map((c) => c.catalogNo), ['ORB 1001']);
    assert.ok(doc.cds[0].photoFile || doc.cds[0].photo?.startsWith('data:image/jpeg;base64,'), 'the cover is saved');
    assert.equal(JSON.stringify(doc).includes(TOKEN), false);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
});
