// `orbo --serve` in Chromium: the run's secret, and the window's commands over HTTP.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchChromium } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');
const skip = !existsSync(binary) && `no ${binary}`;

let browser, child, home, address;
before(async () => {
  if (skip) return;
  browser = await launchChromium();
  home = mkdtempSync(path.join(tmpdir(), 'orbo-serve-'));
  const data = path.join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  writeFileSync(path.join(data, 'collection.json'), '{"cds":[{"id":"d1","title":"Kept"}],"meta":{}}');
  writeFileSync(path.join(data, 'collection.backup.json'), '{"cds":[]}');
  child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
  address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) resolve(m[0]);
    });
    child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
  });
});
after(async () => {
  await browser?.close();
  if (child) {
    const ended = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
    child.kill('SIGTERM');
    const { code } = await ended;
    assert.equal(code, 0, 'serve mode stops cleanly on SIGTERM');
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

test('without the printed address nothing of the collection can be read', { skip }, async () => {
  const origin = new URL(address).origin;
  assert.match(address, /\?token=[0-9a-f]{64}$/);
  for (const [method, p] of [['GET', '/api/data'], ['PUT', '/api/data'], ['POST', '/api/invoke/load_data'], ['GET', '/']]) {
    const r = await fetch(origin + p, { method, headers: { 'Content-Type': 'application/json' }, body: method === 'GET' ? undefined : '{"cds":[]}' });
    assert.equal(r.status, 401, `${method} ${p}`);
    assert.doesNotMatch(await r.text(), /Kept/);
  }
  assert.equal(JSON.parse(readFileSync(path.join(home, 'com.zem.collection', 'collection.json'), 'utf8')).cds[0].title, 'Kept');
});

test('the page opened from the printed address keeps working, and its key stays out of reach', { skip }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  assert.equal(new URL(page.url()).search, '', 'the key leaves the address bar');
  assert.equal(await page.textContent('#card-d1'), 'Kept');
  assert.equal(await page.evaluate(() => document.cookie), '', 'no script can read the key');
  const [cookie] = await context.cookies();
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');

  // The window's commands answer here too.
  const backups = await page.evaluate(() => window.__ORBO_PAGE__.host('list_backups'));
  assert.deepEqual(backups.map((b) => [b.name, b.kind, b.cds]), [['collection.backup.json', 'previous', 0]]);
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const name = await page.evaluate((d) => window.__ORBO_PAGE__.host('save_cover', { data: d }), png);
  assert.match(name, /^[0-9a-f]{16}-\d+\.png$/);
  assert.equal(await page.evaluate((f) => window.__ORBO_PAGE__.host('cover_data', { file: f }), name), png);
  const refused = await page.evaluate(() => window.__ORBO_PAGE__.host('read_backup', { name: '../x' }).catch((e) => String(e)));
  assert.equal(refused, 'That is not a backup.');
  await context.close();
});
