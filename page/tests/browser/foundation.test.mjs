// The page's foundation in real Chromium: languages, windows, toasts, themes and the
// browser-local storage on the built page; the collection through `orbo --serve`.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildPage, sha256Source } from '../../../tools/build-page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const LAUNCH = {
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
};

let browser;
let server;
let base;

before(async () => {
  const { assets, scriptHashes } = await buildPage();
  server = http.createServer((req, res) => {
    const p = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    const bytes = assets.get(p);
    if (!bytes) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'cache-control': 'no-store' };
    let body = bytes;
    if (p === '/index.html') {
      body = Buffer.from(bytes.toString('utf8').replaceAll('ORBO_STYLE_NONCE', 'n0nce'));
      headers['content-security-policy'] =
        `default-src 'self'; script-src 'self' ${scriptHashes.join(' ')}; style-src 'self' 'unsafe-inline' 'nonce-n0nce'; img-src 'self' data: blob:; font-src 'self'`;
      headers['content-type'] = 'text/html; charset=utf-8';
    } else if (p.endsWith('.js')) headers['content-type'] = 'text/javascript';
    else if (p.endsWith('.css')) headers['content-type'] = 'text/css';
    res.writeHead(200, headers).end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch(LAUNCH);
  void sha256Source;
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

describe('languages', () => {
  for (const [locale, tag, tagline] of [
    ['zh-TW', 'zh-CN', '你的实体音乐收藏之家。'],
    ['pt-BR', 'en', 'A home for your physical music collection.'],
    ['ja-JP', 'ja', 'あなたのフィジカル音楽コレクションの居場所。'],
  ]) {
    test(`a browser in ${locale} starts in ${tag}`, async () => {
      const { context, page, problems } = await openPage({ locale });
      try {
        assert.equal(await page.evaluate(() => document.documentElement.lang), tag);
        assert.equal(await page.textContent('.tagline'), tagline);
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test('the language chosen in Settings is kept and redraws the page', async () => {
    const { context, page } = await openPage({ locale: 'en-GB' });
    try {
      await page.click('#open-settings');
      await page.click('#lang-set-trigger');
      await page.click('#lang-set-options button[data-value="ja"]');
      assert.equal(await page.textContent('#settings-head'), '設定');
      assert.equal(await page.textContent('#lang-set-trigger'), '日本語');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lang-set-trigger');
      await page.reload();
      await page.waitForFunction(() => document.body.dataset.state === 'ready');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    } finally {
      await context.close();
    }
  });
});

describe('windows, toasts and themes', () => {
  let context;
  let page;
  before(async () => {
    ({ context, page } = await openPage({ locale: 'en-US', reducedMotion: 'reduce' }));
  });
  after(() => context.close());

  test('Escape closes only the top window, and Tab stays inside it', async () => {
    await page.evaluate(() => {
      const o = window.__ORBO_PAGE__;
      o.openWin('settings');
      document.querySelector('#win-cd-unsaved .panel').innerHTML = '<button id="q-a">A</button><button id="q-b">B</button>';
      o.openWin('cd-unsaved');
    });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q-a');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q-b');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q-a');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [...window.__ORBO_PAGE__.stack]), ['settings']);
    assert.equal(await page.isVisible('#win-settings'), true);
    // In Settings the last focusable element ("Done") leads back to the first.
    await page.focus('#settings-done');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-close');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [...window.__ORBO_PAGE__.stack]), []);
  });

  test('closing returns the focus to the element redrawn meanwhile, found by its id', async () => {
    await page.evaluate(() => window.__ORBO_PAGE__.setCds([{ id: 'd1', title: 'Goldberg' }]));
    await page.focus('#card-d1');
    const old = await page.$('#card-d1');
    // Cards of unchanged items keep their elements, so the card is drawn anew by leaving and coming back.
    await page.evaluate(() => {
      const o = window.__ORBO_PAGE__;
      o.openWin('settings');
      o.setCds([]);
      o.renderAll();
      o.setCds([{ id: 'd1', title: 'Goldberg' }]);
      o.renderAll();
      o.closeWin('settings');
    });
    assert.equal(await old.evaluate((el) => el.isConnected), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'card-d1');
  });

  test('a backdrop click closes a window; the recovery window refuses', async () => {
    await page.evaluate(() => window.__ORBO_PAGE__.openWin('settings'));
    await page.mouse.click(5, 500);
    assert.equal(await page.evaluate(() => window.__ORBO_PAGE__.stack.length), 0);
    await page.evaluate(() => window.__ORBO_PAGE__.openWin('recovery'));
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 500);
    assert.deepEqual(await page.evaluate(() => [...window.__ORBO_PAGE__.stack]), ['recovery']);
    await page.evaluate(() => window.__ORBO_PAGE__.closeWin('recovery', true));
  });

  test('a toast with Undo replaced by another message loses its button', async () => {
    await page.evaluate(() => {
      window.undone = 0;
      window.__ORBO_PAGE__.toast('Deleted “A”', { label: 'Undo', run: () => window.undone++ });
    });
    assert.equal(await page.textContent('#toast-action'), 'Undo');
    await page.evaluate(() => window.__ORBO_PAGE__.toast('Saved'));
    assert.equal(await page.$('#toast-action'), null);
    assert.equal(await page.textContent('#toast'), 'Saved');
    await page.evaluate(() => window.__ORBO_PAGE__.toast('Deleted “B”', { label: 'Undo', run: () => window.undone++ }));
    await page.click('#toast-action');
    assert.equal(await page.evaluate(() => window.undone), 1);
    assert.equal(await page.isVisible('#toast'), false);
  });

  test('the theme buttons switch colours and remember the choice', async () => {
    const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
    await page.evaluate(() => window.__ORBO_PAGE__.openWin('settings'));
    await page.click('#theme-dark');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await bg(), '#0F1319');
    assert.equal(await page.getAttribute('#theme-dark', 'aria-pressed'), 'true');
    await page.click('#theme-light');
    assert.equal(await bg(), '#E8ECF0');
    await page.click('#theme-system');
    assert.equal(await page.getAttribute('html', 'data-theme'), null);
    assert.equal(await page.evaluate(() => localStorage.getItem('zem.theme')), 'system');
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await bg(), '#0F1319');
    await page.keyboard.press('Escape');
  });
});

test('the browser-local backend keeps items across a reload', async () => {
  const { context, page, problems } = await openPage();
  try {
    assert.equal(await page.isVisible('#local-note'), true);
    const id = await page.evaluate(() => window.__ORBO_PAGE__.state.backend.add({ title: 'Kept here' }));
    assert.match(id, /^l/);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    assert.equal(await page.textContent(`#card-${id} .card-title`), 'Kept here');
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');

test('serve mode: the page saves through the host, and a foreign Host is refused', { skip: !existsSync(binary) && `no ${binary}` }, async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'orbo-serve-'));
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
    const context = await browser.newContext();
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
    await page.goto(address);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    assert.equal(await page.evaluate(() => window.ZEM_DESKTOP), true);
    assert.equal(await page.isVisible('#local-note'), false);
    const id = await page.evaluate(() => window.__ORBO_PAGE__.state.backend.add({ title: 'Served' }));
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    assert.equal(await page.textContent(`#card-${id} .card-title`), 'Served');
    const saved = JSON.parse(readFileSync(path.join(home, 'com.zem.collection', 'collection.json'), 'utf8'));
    assert.deepEqual(saved.cds.map((c) => [c.id, c.title]), [[id, 'Served']]);
    assert.deepEqual(Object.keys(saved.sync).sort(), ['account', 'deleted', 'metaAt']);
    assert.deepEqual(problems, []);
    await context.close();

    const port = new URL(address).port;
    const status = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: '/api/data', headers: { Host: `evil.example:${port}` } }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', reject);
      req.end();
    });
    assert.equal(status, 421);
  } finally {
    child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
});
