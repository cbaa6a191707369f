// `orbo --serve` in Chromium with covers, backups and library audio: a cover added in the editor
// becomes a cover file the shelf shows, the settings list the backups, a library file plays, and an
// unreadable collection is recovered from a backup.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchChromium } from './chromium.mjs';
import { wav } from './player-harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');
const skip = !existsSync(binary) && `no ${binary}`;

let browser, child, home, data, address, context, page;
const problems = [];
const servers = [];

// Starts serve mode on the data home `dir`; the printed address.
async function serve(dir) {
  const proc = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: dir }, stdio: ['ignore', 'pipe', 'pipe'] });
  servers.push(proc);
  const printed = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) resolve(m[0]);
    });
    proc.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
  });
  return { proc, address: printed };
}

before(async () => {
  if (skip) return;
  browser = await launchChromium();
  home = mkdtempSync(path.join(tmpdir(), 'orbo-serve-files-'));
  data = path.join(home, 'com.zem.collection');
  mkdirSync(path.join(data, 'audio', 'd1'), { recursive: true });
  mkdirSync(path.join(data, 'backups'), { recursive: true });
  const item = {
    id: 'd1', title: 'Nocturnes', composer: 'Frédéric Chopin', addedAt: 1,
    works: [{ title: 'Nocturne Op. 9 No. 2', composer: '', tracks: [{ title: 'Andante', duration: '0:06' }] }],
    audio: [{ file: 'd1/01.wav', name: '01.wav', size: 96044, track: 1 }],
  };
  writeFileSync(path.join(data, 'collection.json'), JSON.stringify({ cds: [item], meta: {} }));
  writeFileSync(path.join(data, 'collection.backup.json'), JSON.stringify({ cds: [item] }));
  writeFileSync(path.join(data, 'backups', 'collection-2026-12-14.json'), JSON.stringify({ cds: [] }));
  writeFileSync(path.join(data, 'audio', 'd1', '01.wav'), wav(6, 8000, 440));
  ({ proc: child, address } = await serve(home));
  context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', viewport: { width: 1100, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
});

after(async () => {
  await browser?.close();
  for (const proc of servers) {
    const ended = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    await ended;
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

test('a cover added in the editor is saved as a cover file and shown from it', { skip }, async () => {
  const png = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = c.height = 240;
    const g = c.getContext('2d');
    g.fillStyle = '#3a6';
    g.fillRect(0, 0, 240, 240);
    return c.toDataURL('image/png').split(',')[1];
  });
  await page.click('#open-add');
  await page.fill('#title', 'Préludes');
  await page.setInputFiles('#photo', { name: 'cover.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  await page.waitForFunction(() => !document.getElementById('cover-canvas').hidden);
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('win-cd').hidden);

  // On disk the item names a cover file instead of holding the picture.
  let saved;
  for (let i = 0; i < 100; i++) {
    saved = JSON.parse(readFileSync(path.join(data, 'collection.json'), 'utf8')).cds.find((c) => c.title === 'Préludes');
    if (saved?.photoFile) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(saved.photoFile, /^[0-9a-f]{16}-\d+\.jpg$/);
  assert.equal(saved.photo, undefined);
  assert.ok(existsSync(path.join(data, 'covers', saved.photoFile)));

  // The card loads the picture from the cover file through the run's file route.
  const sel = `#card-${saved.id} img.cover-img`;
  await page.waitForSelector(sel);
  await page.waitForFunction((s) => {
    const img = document.querySelector(s);
    return img && img.complete && img.naturalWidth > 0;
  }, sel);
  const src = await page.getAttribute(sel, 'src');
  assert.equal(new URL(src, page.url()).pathname, '/api/files/' + path.join(data, 'covers', saved.photoFile).split('/').filter(Boolean).map(encodeURIComponent).join('/'));
  // Without the page's cookie the same address gives nothing away.
  const stranger = await fetch(new URL(src, page.url()));
  assert.equal(stranger.status, 401);
});

test('the settings list the previous copy and the daily backups', { skip }, async () => {
  await page.click('#open-settings');
  await page.waitForSelector('#backup-tools:not([hidden])');
  // The save above kept today's first state as the day's backup.
  const today = new Date().toISOString().slice(0, 10);
  const options = await page.$$eval('#backup-choice option', (o) => o.map((x) => [x.value, x.dataset.count]));
  assert.deepEqual(options, [['collection.backup.json', '1'], [`collection-${today}.json`, '1'], ['collection-2026-12-14.json', '0']]);
  await page.click('#settings-close');
  await page.waitForFunction(() => document.getElementById('win-settings').hidden);
});

test('a library file plays from the profile', { skip }, async () => {
  await page.click('#card-d1');
  await page.waitForSelector('#audio-play-0:not([disabled])');
  await page.click('#audio-play-0');
  await page.waitForFunction(() => {
    const a = document.getElementById('player-audio');
    return a && !a.paused && a.currentTime > 0.5;
  });
  const src = await page.evaluate(() => document.getElementById('player-audio').getAttribute('src'));
  assert.match(src, /^\/api\/files\/.*\/com\.zem\.collection\/audio\/d1\/01\.wav$/);
  // The editor lists the item's files; adding more needs the window's file dialogs, so it is not offered.
  await page.click('#detail-edit');
  await page.waitForSelector('#form-audio-set:not([hidden]) .audio-row', { state: 'attached' });
  assert.equal(await page.$('#audio-add'), null);
  assert.deepEqual(problems, []);
});

test('an unreadable collection opens recovery, which lists the backups and restores one', { skip }, async () => {
  const other = path.join(home, 'other');
  const dir = path.join(other, 'com.zem.collection');
  mkdirSync(path.join(dir, 'backups'), { recursive: true });
  writeFileSync(path.join(dir, 'collection.json'), '{"cds":5}');
  writeFileSync(path.join(dir, 'collection.backup.json'), JSON.stringify({ cds: [{ id: 'r1', title: 'Restored' }] }));
  writeFileSync(path.join(dir, 'backups', 'collection-2026-12-14.json'), JSON.stringify({ cds: [] }));
  const run = await serve(other);
  const ctx = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce' });
  const p = await ctx.newPage();
  await p.goto(run.address);
  await p.waitForSelector('#recovery-backups:not([hidden])');
  assert.deepEqual(await p.$$eval('#recovery-backup option', (o) => o.map((x) => x.value)), ['collection.backup.json', 'collection-2026-12-14.json']);
  await p.click('#recovery-restore');
  await p.waitForFunction(() => document.body.dataset.state === 'ready' && document.getElementById('win-recovery').hidden);
  assert.match(await p.textContent('#card-r1'), /Restored/);
  // The unreadable file was kept aside, and the collection is the backup's.
  assert.equal(JSON.parse(readFileSync(path.join(dir, 'collection.json'), 'utf8')).cds[0].title, 'Restored');
  const aside = readdirSync(dir).filter((n) => n.startsWith('collection.unreadable-'));
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(path.join(dir, aside[0]), 'utf8'), '{"cds":5}');
  await ctx.close();
});
