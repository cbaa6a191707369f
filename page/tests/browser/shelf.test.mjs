// The shelf in Chromium with a generated collection: search, filters, the list view kept across a
// reload, arranging with Alt and the arrow keys, removing ticked items (with Undo in serve mode) and
// the statistics window narrowing the shelf.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { makeCollection } from '../../../tools/bench/collection-gen.mjs';
import { launchChromium } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
let server, browser;
before(async () => {
  server = await startStaticServer(0);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// The generated collection plus a few items the test knows by name.
function fixture() {
  const col = makeCollection(40);
  const newest = Math.max(...col.cds.map((c) => c.addedAt)) + 1000;
  const mine = [
    { id: 'q1', title: 'Quartzite Nocturnes', composer: 'Chopin, Frédéric', performers: [{ role: 'Pianist', name: 'Alice Tester' }], addedAt: newest + 3 },
    { id: 'q2', title: 'Quartzite Etudes', composer: 'Frédéric Chopin', performers: [{ role: 'Conductor', name: 'Alice Tester' }], addedAt: newest + 2 },
    { id: 'q3', title: 'Quartzite Ballades', composer: 'Chopin, Frédéric', medium: 'vinyl', addedAt: newest + 1 },
  ];
  col.cds = [...mine, ...col.cds];
  col.meta.albums = [{ id: 'fav1', name: 'Quartz', cdIds: ['q1', 'q2', 'q3'] }];
  col.meta.order = { all: ['q3', 'q2', 'q1'], music: [] };
  return col;
}

async function openStatic(col, lang = 'en') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(([cds, meta, lang]) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('zem.collection.v1', JSON.stringify(cds));
    localStorage.setItem('zem.meta.v1', JSON.stringify({ ...meta, settings: { lang } }));
    localStorage.setItem('zem.lang', lang);
  }, [col.cds, col.meta, lang]);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await page.waitForSelector('#grid .card');
  return { context, page, errors };
}

const count = (page) => page.textContent('#count');
const cardIds = (page) => page.$$eval('#grid [data-id]', (els) => els.map((e) => e.dataset.id));

test('search, filters with a performer role, list view kept after a reload, in English and Japanese', async () => {
  const { context, page, errors } = await openStatic(fixture());
  try {
    assert.match(await count(page), /^\d+ albums \/ 43 items$/);
    await page.click('#count');
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
    await page.click('#count');
    await page.keyboard.press('Control+Shift+f'); // not with Shift
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'search');
    await page.fill('#search', 'QUARTZITE');
    await page.waitForFunction(() => document.querySelectorAll('#grid .card').length === 3);
    assert.equal(await count(page), '3 albums / 3 items');
    assert.deepEqual(await cardIds(page), ['q3', 'q2', 'q1']);
    await page.fill('#search', 'quartzite  etudes');
    await page.waitForSelector('#grid .grid-msg');
    assert.equal(await page.textContent('#grid .grid-msg'), 'No item matches “quartzite  etudes”.');
    await page.fill('#search', 'quartzite');
    await page.waitForSelector('#grid .card');

    // Composer filter: the name as written.
    await page.click('#filter-btn');
    await page.waitForSelector('#filters', { state: 'visible' });
    await page.click('#f-composer label:has-text("Chopin, Frédéric")');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '2 albums / 2 items');
    await page.waitForFunction(() => document.querySelector('#filter-btn').textContent === 'Filter · 1');
    // A performer of one role: the pianist is on q1 only.
    await page.selectOption('#f-role', 'Pianist');
    await page.click('#f-performer label:has-text("Alice Tester")');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '1 album / 1 item');
    assert.deepEqual(await cardIds(page), ['q1']);
    assert.equal(await page.textContent('.f-pairs'), 'Pianist: Alice Tester');
    await page.click('#f-clear');
    await page.waitForFunction(() => document.activeElement.id === 'filter-btn');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '3 albums / 3 items');

    // The list, kept after a reload.
    await page.click('#view-list');
    await page.waitForSelector('#grid table.ltable tr#row-q1');
    await page.waitForFunction(() => document.activeElement.id === 'view-list');
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    await page.waitForSelector('#grid table.ltable tr.lrow');
    assert.equal(await page.getAttribute('#view-list', 'aria-pressed'), 'true');

    // The same shelf in Japanese.
    await page.evaluate(() => window.__ORBO_PAGE__.setLang('ja'));
    await page.fill('#search', 'quartzite');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '3 アルバム / 3 点');
    assert.equal(await page.textContent('#view-cards'), 'カード');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('Alt+Right arranges, two ticked items are removed, statistics narrow the shelf to a composer', async () => {
  const { context, page, errors } = await openStatic(fixture());
  try {
    await page.click('#fav-head');
    await page.click('#chip-fav1');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '3 albums / 3 items');
    assert.deepEqual(await cardIds(page), ['q1', 'q2', 'q3']);
    assert.equal(await page.textContent('#drag-hint'), 'Alt + drag cards to arrange them (or use Alt + arrow keys).');
    await page.focus('#card-q1');
    await page.keyboard.press('Alt+ArrowRight');
    await page.waitForFunction(() => document.querySelector('#grid [data-id]').dataset.id === 'q2');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'card-q1');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zem.meta.v1')).albums[0].cdIds);
    assert.deepEqual(stored, ['q2', 'q1', 'q3']);
    // At the end nothing happens.
    await page.focus('#card-q3');
    await page.keyboard.press('Alt+ArrowRight');
    assert.deepEqual(await cardIds(page), ['q2', 'q1', 'q3']);

    // Select two and remove them.
    await page.click('#select-btn');
    await page.click('#card-q1');
    await page.click('#card-q3');
    await page.waitForFunction(() => document.querySelector('#sel-count')?.textContent === '2 selected');
    await page.click('#sel-remove');
    assert.equal(await page.textContent('#sel-ask-text'), 'Remove these 2 items?');
    await page.waitForFunction(() => document.activeElement.id === 'sel-remove-no');
    await page.click('#sel-remove-yes');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '1 album / 1 item');
    assert.equal(await page.textContent('#toast .toast-text'), 'Deleted 2 items');
    assert.equal(await page.$('#toast-action'), null); // the browser keeps no copies to bring back
    const favIds = await page.evaluate(() => JSON.parse(localStorage.getItem('zem.meta.v1')).albums[0].cdIds);
    assert.deepEqual(favIds, ['q2']);

    // Statistics: a composer link closes the window and narrows the whole collection.
    await page.click('#open-stats');
    await page.waitForSelector('#win-stats:not([hidden]) .bar-group');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'close-stats');
    const link = page.locator('#stats-body .bar-group').first().locator('.name-link').first();
    const name = await link.textContent();
    await link.click();
    await page.waitForFunction(() => document.getElementById('win-stats').hidden);
    await page.waitForSelector('#filters', { state: 'visible' });
    await page.waitForFunction(() => document.getElementById('chip-all')?.getAttribute('aria-pressed') === 'true');
    const checked = await page.$$eval('#f-composer input:checked', (els) => els.map((e) => e.parentElement.textContent));
    assert.deepEqual(checked, [name]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');

test('serve mode: removing two items and Undo bring them back into their favorite and order', { skip: !existsSync(binary) && `no ${binary}` }, async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'orbo-shelf-'));
  const col = fixture();
  mkdirSync(path.join(home, 'com.zem.collection'), { recursive: true });
  writeFileSync(path.join(home, 'com.zem.collection', 'collection.json'), JSON.stringify(col));
  const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
        if (m) resolve(m[0]);
      });
      child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
    });
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    await page.fill('#search', 'quartzite');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '3 albums / 3 items');
    await page.click('#select-btn');
    await page.click('#card-q1');
    await page.click('#card-q2');
    await page.click('#sel-remove');
    await page.click('#sel-remove-yes');
    await page.waitForFunction(() => document.querySelector('#count').textContent === '1 album / 1 item');
    const file = () => JSON.parse(readFileSync(path.join(home, 'com.zem.collection', 'collection.json'), 'utf8'));
    await page.waitForFunction(() => !window.__ORBO_PAGE__.state.cds.some((c) => c.id === 'q1'));
    await page.click('#toast-action');
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent === 'Brought back 2 items');
    assert.equal(await count(page), '3 albums / 3 items');
    const saved = file();
    assert.deepEqual(saved.meta.albums[0].cdIds, ['q1', 'q2', 'q3']);
    assert.deepEqual(saved.meta.order.all, ['q3', 'q2', 'q1']);
    await context.close();
  } finally {
    child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
});
