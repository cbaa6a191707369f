// Accounts in Chromium: two "computers" (two browser contexts, each with its own collection file
// behind the page's desktop storage) signing in with mailed codes and syncing through the account
// stand-in (a real PostgreSQL); with the built program each computer is its own `orbo --serve`. Skipped when PostgreSQL cannot be started here.
// ORBO_SHOTS=folder saves screenshots of the account windows (en and ja, light and dark).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { startAccountStandin } from '../../../tools/standins/account/server.mjs';
import { launchChromium } from './chromium.mjs';

let server, browser, standin, why = '';
try {
  standin = await startAccountStandin();
} catch (error) {
  why = String(error?.message ?? error);
}
const shots = process.env.ORBO_SHOTS || '';
const root = resolve(fileURLToPath(import.meta.url), '..', '..', '..', '..');
if (shots) mkdirSync(shots, { recursive: true });

before(async () => {
  if (!standin) return;
  server = await startStaticServer(0);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
  await standin?.stop();
});

const base = () => `http://127.0.0.1:${server.address().port}/`;
const item = (id, title, at) => ({ id, title, composer: 'J. S. Bach', addedAt: at, updatedAt: at });

const binary = process.env.ORBO_BINARY || join(root, 'build', 'orbo');
const served = existsSync(binary);

// One computer. With the built program: its own `orbo --serve` on its own data folder, pointed at the
// stand-in by a settings file. Without it: a browser context whose "/api/data" is an in-memory file.
async function computer(doc, { lang = 'en', theme = 'light' } = {}) {
  const context = await browser.newContext({ bypassCSP: !served, viewport: { width: 1100, height: 760 }, colorScheme: theme });
  const c = { context, errors: [] };
  let address = base();
  if (served) {
    const home = mkdtempSync(join(tmpdir(), 'orbo-acct-'));
    mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
    writeFileSync(join(home, 'com.zem.collection', 'collection.json'), JSON.stringify({ meta: {}, sync: { metaAt: 0, deleted: {}, account: '' }, ...doc }));
    writeFileSync(join(home, 'settings.json'), JSON.stringify({ accountUrl: standin.url, accountKey: standin.key }));
    const child = spawn(binary, ['--serve', '--port', '0'], {
      env: { ...process.env, XDG_DATA_HOME: home, ORBO_SETTINGS_FILE: join(home, 'settings.json') },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/); // with the run's token
        if (m) resolve(m[0]);
      });
      child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
    });
    c.readDoc = () => JSON.parse(readFileSync(join(home, 'com.zem.collection', 'collection.json'), 'utf8'));
    c.close = async () => {
      await context.close();
      child.kill('SIGTERM');
      rmSync(home, { recursive: true, force: true });
    };
    context.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && c.errors.push(m.text()));
  } else {
    const file = { doc };
    await context.route('**/api/**', async (route) => {
      const req = route.request();
      const path = new URL(req.url()).pathname;
      if (path === '/api/data' && req.method() === 'GET') return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(file.doc) });
      if (path === '/api/data' && req.method() === 'PUT') {
        file.doc = JSON.parse(req.postData());
        return route.fulfill({ status: 204 });
      }
      if (path === '/api/ping') return route.fulfill({ status: 204 });
      if (path === '/api/invoke/remove_cd_audio') return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
      return route.fulfill({ status: 404 });
    });
    await context.addInitScript(
      ({ url, key }) => {
        window.ZEM_DESKTOP = true;
        window.ZEM_SETTINGS = { accountUrl: url + '/', accountKey: key };
      },
      { url: standin.url, key: standin.key },
    );
    c.readDoc = () => file.doc;
    c.close = () => context.close();
  }
  await context.addInitScript((lang) => localStorage.setItem('zem.lang', lang), lang);
  const page = await context.newPage();
  page.on('pageerror', (e) => c.errors.push(String(e)));
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  c.page = page;
  return c;
}

async function shot(page, name) {
  if (!shots) return;
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(shots, name + '.png') });
}

async function signIn(page, email) {
  await page.click('#acct-btn');
  await page.click('#acct-signin');
  await page.fill('#signin-email', email);
  await page.click('#signin-send');
  await page.waitForSelector('#signin-code-form:not([hidden])');
  const code = standin.code(email);
  await page.fill('#signin-code', ` ${code.slice(0, 3)} ${code.slice(3)} `);
  await page.click('#signin-verify');
}

test('two computers sign in with mailed codes and sync; the first asks about its items', { skip: !standin && why }, async () => {
  const A = await computer({ cds: [item('a', 'Goldberg Variations', 1), item('b', 'Mass in B minor', 2), item('c', 'Cello Suites', 3)] });
  const { page } = A;
  assert.equal(await page.textContent('#acct-label'), 'User');
  await page.click('#acct-btn');
  assert.equal(await page.textContent('#set-storage'), 'Your collection is saved on this computer.');
  await page.click('#acct-signin');
  // the e-mail and code tests, then the countdown
  await page.fill('#signin-email', 'not-an-address');
  await page.click('#signin-send');
  assert.equal(await page.textContent('#signin-email-err'), 'Enter a valid email address.');
  await page.fill('#signin-email', 'one@example.com');
  await page.click('#signin-send');
  await page.waitForSelector('#signin-code-form:not([hidden])');
  assert.match(await page.textContent('#signin-resend'), /^Send a new code \((60|59) s\)$/);
  assert.equal(await page.isDisabled('#signin-resend'), true);
  await page.fill('#signin-code', '12345');
  await page.click('#signin-verify');
  assert.equal(await page.textContent('#signin-code-err'), 'Enter the code from the email (6–10 digits).');
  const good = standin.code('one@example.com');
  await page.fill('#signin-code', good === '000000' ? '111111' : '000000');
  await page.click('#signin-verify');
  await page.waitForFunction(() => document.getElementById('signin-code-err').textContent !== '' && !document.getElementById('signin-verify').disabled);
  assert.equal(await page.textContent('#signin-code-err'), 'That code is wrong or has expired. Check it, or send a new one.');
  await page.fill('#signin-code', ` ${good.slice(0, 3)} ${good.slice(3)} `);
  await page.click('#signin-verify');
  await page.waitForSelector('#win-firstsync:not([hidden])');
  assert.equal(
    await page.textContent('#fs-text'),
    "This computer has 3 items that aren't in your account (one@example.com). What would you like to do with them?",
  );
  await page.click('#fs-merge');
  await page.waitForFunction(() => window.__ORBO_ACCOUNT__.state === 'ok');
  assert.equal(await page.textContent('#toast'), 'Added 3 items to your account.');
  await page.click('#acct-btn');
  assert.match(await page.textContent('#acct-cloud'), /Signed in as one@example\.com.*Synced at \d\d:\d\d/);

  const B = await computer({ cds: [] });
  await signIn(B.page, 'one@example.com');
  await B.page.waitForFunction(() => window.__ORBO_ACCOUNT__.state === 'ok');
  assert.deepEqual(B.readDoc().cds.map((c) => c.title).sort(), ['Cello Suites', 'Goldberg Variations', 'Mass in B minor']);
  assert.equal(await B.page.textContent('#toast'), 'Signed in as one@example.com. Your collection is syncing.');

  // five edits within a second on B go out with one sync; A takes them in; a removal on A reaches B
  const lists = standin.stats.lists;
  await B.page.evaluate(async () => {
    const { state } = window.__ORBO_PAGE__;
    for (let i = 1; i <= 5; i++) {
      const a = state.cds.find((c) => c.id === 'a');
      await state.backend.update('a', { ...a, title: 'Goldberg Variations, take ' + i });
      await new Promise((r) => setTimeout(r, 150));
    }
  });
  await B.page.waitForFunction((n) => window.__ORBO_ACCOUNT__.state === 'ok' && window.__ORBO_ACCOUNT__.lastSync > n, Date.now());
  assert.equal(standin.stats.lists, lists + 1);
  await page.evaluate(async () => {
    await window.__ORBO_ACCOUNT__.syncNow();
    await window.__ORBO_PAGE__.state.backend.remove('c');
    await window.__ORBO_ACCOUNT__.syncNow();
  });
  assert.equal(A.readDoc().cds.find((c) => c.id === 'a').title, 'Goldberg Variations, take 5');
  await B.page.evaluate(() => window.__ORBO_ACCOUNT__.syncNow());
  assert.deepEqual(B.readDoc().cds.map((c) => c.id).sort(), ['a', 'b']);

  // the profile, then signing out keeps the collection
  await page.click('#acct-profile');
  await page.waitForSelector('#win-profile:not([hidden])');
  await page.fill('#pf-nick', 'バッハ好き');
  await page.fill('#pf-handle', 'ab_12');
  await page.click('#pf-save');
  assert.equal(await page.textContent('#pf-handle-err'), 'Use 6 to 20 letters, numbers or underscores, with no spaces.');
  await page.fill('#pf-handle', 'Collector_2024');
  await page.click('#pf-save');
  await page.waitForSelector('#win-profile[hidden]', { state: 'attached' });
  assert.equal(await page.textContent('#acct-label'), 'バッハ好き');
  await page.click('#acct-btn');
  assert.match(await page.textContent('#acct-cloud'), /User ID: Collector_2024/);
  await page.click('#acct-signout');
  assert.equal(await page.textContent('#toast'), 'Signed out. Your collection stays on this computer.');
  assert.equal(A.readDoc().cds.length, 2);
  assert.equal(await page.evaluate(() => localStorage.getItem('zem.session')), null);
  assert.deepEqual([...A.errors, ...B.errors], []);
  await A.close();
  await B.close();
});

test('the account windows in English and Japanese, light and dark', { skip: (!standin && why) || (!shots && 'set ORBO_SHOTS to take screenshots') }, async () => {
  for (const lang of ['en', 'ja']) {
    for (const theme of ['light', 'dark']) {
      const email = `shots-${lang}-${theme}@example.com`;
      const C = await computer({ cds: [item('x', 'Brandenburg Concertos', 1), item('y', 'Partitas', 2)], meta: { albums: [{ id: 'f', name: 'Best', cdIds: ['x'] }], settings: { theme, lang } } }, { lang, theme });
      const p = C.page;
      const tag = `${lang}-${theme}`;
      await p.click('#acct-btn');
      await shot(p, `popover-signedout-${tag}`);
      await p.click('#acct-signin');
      await p.fill('#signin-email', email);
      await shot(p, `signin-email-${tag}`);
      await p.click('#signin-send');
      await p.waitForSelector('#signin-code-form:not([hidden])');
      await shot(p, `signin-code-${tag}`);
      await p.fill('#signin-code', standin.code(email));
      await p.click('#signin-verify');
      await p.waitForSelector('#win-firstsync:not([hidden])');
      await shot(p, `firstsync-${tag}`);
      await p.click('#fs-discard');
      await shot(p, `firstsync-confirm-${tag}`);
      await p.click('#fs-back');
      await p.click('#fs-merge');
      await p.waitForFunction(() => window.__ORBO_ACCOUNT__.state === 'ok');
      await p.click('#acct-btn');
      await shot(p, `popover-signedin-${tag}`);
      await p.click('#acct-profile');
      await p.waitForSelector('#win-profile:not([hidden])');
      await p.setInputFiles('#pf-file', { name: 'me.png', mimeType: 'image/png', buffer: await picture(p) });
      await p.waitForSelector('#crop-canvas:not([hidden])');
      await p.fill('#pf-nick', lang === 'ja' ? 'バッハ好き' : 'Bach lover');
      await shot(p, `profile-${tag}`);
      await C.close();
    }
  }
});

// A small generated PNG (a gradient with a circle), made in the page.
async function picture(page) {
  const b64 = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 300;
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 400, 300);
    grad.addColorStop(0, '#2b3990');
    grad.addColorStop(1, '#c98a1b');
    g.fillStyle = grad;
    g.fillRect(0, 0, 400, 300);
    g.fillStyle = '#f6f8fa';
    g.beginPath();
    g.arc(200, 150, 70, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL('image/png').split(',')[1];
  });
  return Buffer.from(b64, 'base64');
}
