// Settings in Chromium: inside a stand-in of the desktop program's page API (About and the version
// check against a stand-in release endpoint, export through the host, import, backups, the audio
// folder, the card size), and against `orbo --serve` (language and theme kept in the collection,
// exports downloaded and imported again into an empty collection).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { buildPage } from '../../../tools/build-page.mjs';
import { launchChromium } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');
const shots = process.env.ORBO_SCREENSHOTS; // a folder: screenshots of the window are written there

let browser;
let server;
let base;
// What the stand-in release endpoint answers next, and the Accept headers it saw.
let release = { status: 200, body: { tag_name: 'v0.3.0' } };
const accepts = [];

before(async () => {
  const { assets, scriptHashes } = await buildPage();
  server = http.createServer((req, res) => {
    const p = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    if (p === '/gh/releases/latest') {
      accepts.push(req.headers.accept);
      const body = typeof release.body === 'string' ? release.body : JSON.stringify(release.body ?? {});
      res.writeHead(release.status, { 'content-type': 'application/json' }).end(body);
      return;
    }
    if (p === '/build.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end('window.ZEM_BUILD={run:46,commit:"df70654",date:"2026-11-04"};');
      return;
    }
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
  browser = await launchChromium();
  if (shots) mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The desktop program's page API, answering from memory in the page. `window.__fake` lets the test
// see the calls, hold a command until released, or give a command another answer.
function installFakeShell(setup) {
  const fake = { calls: [], hold: new Set(), release: {}, answers: {}, doc: setup.doc, saves: 0 };
  window.__fake = fake;
  const copy = (v) => JSON.parse(JSON.stringify(v));
  window.__ORBO_SHELL__ = {
    pathSeparator: '/',
    settings: { releaseCheckUrl: location.origin + '/gh/releases/latest' },
    fileUrl: () => 'data:,',
    version: async () => '0.3.0',
    setTheme: async () => {},
    async invoke(name, args) {
      fake.calls.push([name, args]);
      if (fake.hold.has(name)) await new Promise((r) => (fake.release[name] = r));
      if (name in fake.answers) {
        const a = fake.answers[name];
        if (a && typeof a === 'object' && 'error' in a) throw a.error;
        return a;
      }
      switch (name) {
        case 'load_data':
          return copy(fake.doc);
        case 'save_changes':
          throw 'collection_changed';
        case 'save_data':
          fake.doc = copy(args.data);
          fake.saves++;
          return null;
        case 'covers_root_dir':
          return '/data/covers';
        case 'cover_data':
          return 'data:image/png;base64,' + btoa(args.file);
        case 'save_cover':
          return 'c0ffee.png';
        case 'tidy_covers':
          return 0;
        case 'list_backups':
          return copy(setup.backups.map((b) => b.entry));
        case 'read_backup': {
          const b = setup.backups.find((x) => x.entry.name === args.name);
          if (!b) throw 'That is not a backup.';
          return copy(b.doc);
        }
        case 'audio_root_dir':
          return '/home/ada/.local/share/com.zem.collection/audio';
        case 'choose_audio_location':
          return '/media/ada/Big disk/ORBO Audio';
        case 'save_export':
          return '/home/ada/Documents/' + args.name;
        case 'open_releases':
          return null;
        default:
          throw 'Could not run ' + name + '.';
      }
    },
  };
}

const shelfDoc = {
  cds: [
    { id: 'd1', title: 'Goldberg Variations', composer: 'Bach', performers: [{ role: 'Pianist', name: 'Glenn Gould' }], photoFile: 'aa.jpg', addedAt: 3 },
    { id: 'd2', title: '=Four Seasons', composer: 'Vivaldi', medium: 'vinyl', addedAt: 2 },
    { id: 'd3', title: 'Winterreise', composer: 'Schubert', addedAt: 1 },
  ],
  meta: { albums: [{ id: 'a1', name: 'Winter', cdIds: ['d3'] }], playlists: [], order: { all: [], music: [] }, settings: {} },
};

const backups = [
  { entry: { name: 'collection.backup.json', date: '2026-12-15', kind: 'previous', cds: 3 }, doc: shelfDoc },
  {
    entry: { name: 'collection-2026-12-14.json', date: '2026-12-14', kind: 'daily', cds: 1 },
    doc: { cds: [{ id: 'd1', title: 'Goldberg Variations (yesterday)', addedAt: 3 }], meta: { albums: [], playlists: [], order: { all: [], music: [] }, settings: {} } },
  },
];

async function openInShell(options = {}) {
  const context = await browser.newContext({ locale: options.locale ?? 'en-GB', colorScheme: options.colorScheme ?? 'light', viewport: { width: 1100, height: 1400 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
  await page.addInitScript(installFakeShell, { doc: options.doc ?? shelfDoc, backups });
  await page.goto(base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

const calls = (page, name) => page.evaluate((n) => window.__fake.calls.filter((c) => c[0] === n).map((c) => c[1]), name);
// The next toast's text (an earlier one is hidden first by `clearToast`).
const toastText = (page) => page.waitForSelector('#toast:not([hidden])').then(() => page.textContent('#toast .toast-text'));
const clearToast = (page) => page.evaluate(() => (document.getElementById('toast').hidden = true));
// Chooses an option through the page's own drop-down.
const choose = async (page, selectId, value) => {
  await page.click(`#${selectId}-trigger`);
  await page.click(`#${selectId}-options button[data-value="${value}"]`);
};
const openSettings = async (page) => {
  await page.click('#open-settings');
  await page.waitForSelector('#win-settings:not([hidden])');
};

describe('inside the desktop program', () => {
  test('About shows the version and build; the version check gives each of its messages', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-close');
      await page.waitForFunction(() => document.getElementById('about-version').textContent !== '');
      assert.equal(await page.textContent('#about-version'), 'Version 0.3.0 · build 46, 2026-11-04');
      const check = async (answer, message) => {
        release = answer;
        await page.click('#check-update');
        await page.waitForFunction((m) => document.getElementById('update-msg').textContent === m, message);
      };
      await check({ status: 200, body: { tag_name: 'v0.3.0' } }, 'You have the newest version.');
      assert.equal(await page.isVisible('#open-releases'), false);
      await check({ status: 200, body: { tag_name: 'v0.3.1' } }, 'Version 0.3.1 is available.');
      assert.equal(await page.isVisible('#open-releases'), true);
      await page.click('#open-releases');
      assert.equal((await calls(page, 'open_releases')).length, 1);
      await check({ status: 404, body: { message: 'Not Found' } }, 'No version has been published yet.');
      assert.equal(await page.isVisible('#open-releases'), false);
      await check({ status: 500, body: {} }, "Couldn't reach GitHub. Try again later.");
      await check({ status: 200, body: 'not json' }, "Couldn't reach GitHub. Try again later.");
      await check({ status: 200, body: { tag_name: '' } }, 'You have the newest version.');
      assert.ok(accepts.every((a) => a === 'application/vnd.github+json'));
      // A refused page opener gives the same message as a toast.
      await check({ status: 200, body: { tag_name: 'v1.0.0' } }, 'Version 1.0.0 is available.');
      await page.evaluate(() => (window.__fake.answers.open_releases = { error: 'Could not open the page: No such file or directory' }));
      await clearToast(page);
      await page.click('#open-releases');
      assert.equal(await toastText(page), "Couldn't reach GitHub. Try again later.");
      // In Japanese the line and the message follow.
      await page.evaluate(() => window.__ORBO_PAGE__.setLang('ja', true));
      assert.equal(await page.textContent('#about-version'), 'バージョン 0.3.0 · ビルド 46、2026-11-04');
      assert.equal(await page.textContent('#update-msg'), 'バージョン 1.0.0 が公開されています。');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('exports go to the host: JSON with covers embedded, CSV in the page language; a cancelled save says nothing', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      await page.click('#export-json');
      assert.equal(await toastText(page), 'Export saved.');
      const [json] = await calls(page, 'save_export');
      assert.equal(json.name, 'orbo-collection.json');
      const file = JSON.parse(json.data);
      assert.deepEqual(Object.keys(file), ['app', 'exportedAt', 'albums', 'playlists', 'order', 'cds']);
      assert.equal(file.cds.find((c) => c.id === 'd1').photo, 'data:image/png;base64,' + Buffer.from('aa.jpg').toString('base64'));
      assert.equal(file.cds.find((c) => c.id === 'd1').photoFile, undefined);
      assert.deepEqual(file.albums, shelfDoc.meta.albums);

      await page.evaluate(() => window.__ORBO_PAGE__.setLang('ja', true));
      await clearToast(page);
      await page.click('#export-csv');
      assert.equal(await toastText(page), '書き出しを保存しました。');
      const csv = (await calls(page, 'save_export'))[1];
      assert.equal(csv.name, 'orbo-collection.csv');
      assert.ok(csv.data.startsWith('\uFEFF"タイトル","作曲家"'));
      assert.match(csv.data, /\r\n"'=Four Seasons","Vivaldi"/);
      // Rows follow the shelf's current sort of "All" (here the newest first, the custom order being empty).
      const titles = (text) => text.split('\r\n').slice(1).map((row) => row.slice(1, row.indexOf('","')));
      assert.deepEqual(titles(csv.data), ['Goldberg Variations', "'=Four Seasons", 'Winterreise']);
      assert.match(csv.data, /"ピアニスト: Glenn Gould"/);

      await page.evaluate(() => localStorage.setItem('zem.sort', 'composer'));
      await page.click('#export-csv');
      await page.waitForFunction(() => window.__fake.calls.filter((c) => c[0] === 'save_export').length === 3);
      assert.deepEqual(titles((await calls(page, 'save_export'))[2].data), ['Goldberg Variations', 'Winterreise', "'=Four Seasons"]);
      await page.evaluate(() => (window.__fake.answers.save_export = null));
      await clearToast(page);
      await page.click('#export-csv');
      await page.waitForFunction(() => window.__fake.calls.filter((c) => c[0] === 'save_export').length === 4);
      await page.waitForTimeout(300);
      assert.equal(await page.isVisible('#toast'), false);
      await clearToast(page);
      await page.evaluate(() => (window.__fake.answers.save_export = { error: 'Could not save the export: Permission denied' }));
      await page.click('#export-json');
      assert.equal(await toastText(page), 'ここには書き出しを保存できませんでした。');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('an ORBO file is imported after its question; another file is refused', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      await page.setInputFiles('#import-file', { name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"items": []}') });
      assert.equal(await toastText(page), "That file isn't a ORBO export.");
      const file = { app: 'ORBO', albums: [{ id: 'a7', name: 'Gifts', cdIds: ['d7'] }], cds: [{ id: 'd7', title: 'Messiah' }, { title: '' }, { id: 'd8', title: 'Mass in B minor' }] };
      await page.setInputFiles('#import-file', { name: 'friend.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
      await page.waitForSelector('#import-ask:not([hidden])');
      assert.equal(await page.textContent('#import-ask-text'), '“friend.json” has 3 items. Add them to your collection, or replace your collection with them?');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'import-merge');
      await page.click('#import-cancel');
      assert.equal(await page.isVisible('#import-ask'), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'import-btn');

      await clearToast(page);
      await page.setInputFiles('#import-file', { name: 'friend.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
      await page.click('#import-merge');
      assert.equal(await toastText(page), 'Imported 2 items');
      const merged = await page.evaluate(() => window.__fake.doc);
      assert.deepEqual(merged.cds.map((c) => c.id).sort(), ['d1', 'd2', 'd3', 'd7', 'd8']);
      assert.deepEqual(merged.meta.albums.map((a) => a.name), ['Winter', 'Gifts']);
      assert.equal(await page.isVisible('#import-ask'), false);

      await clearToast(page);
      await page.setInputFiles('#import-file', { name: 'friend.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
      await page.click('#import-replace');
      assert.equal(await toastText(page), 'Your collection now has the 2 items from the file');
      const replaced = await page.evaluate(() => window.__fake.doc);
      assert.deepEqual(replaced.cds.map((c) => c.id).sort(), ['d7', 'd8']);
      // The items that went are recorded as removed, so that sync removes them from the account too.
      assert.deepEqual(Object.keys(replaced.sync.deleted).sort(), ['d1', 'd2', 'd3']);

      // A save that fails leaves the collection as it was.
      await clearToast(page);
      await page.evaluate(() => (window.__fake.answers.save_data = { error: 'Could not save the collection.' }));
      await page.setInputFiles('#import-file', { name: 'friend.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ cds: [{ id: 'd9', title: 'X' }] })) });
      await page.click('#import-merge');
      assert.equal(await toastText(page), 'The change could not be saved. Try again.');
      assert.deepEqual(await page.evaluate(() => window.__ORBO_PAGE__.state.cds.map((c) => c.id).sort()), ['d7', 'd8']);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('going back to a backup asks first and restores through the import', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      await page.waitForSelector('#backup-tools:not([hidden])');
      const labels = await page.$$eval('#backup-choice option', (o) => o.map((x) => x.textContent));
      assert.equal(await page.textContent('#backup-choice-trigger'), labels[0]);
      assert.deepEqual(labels, ['Before the last change (2026-12-15) · 3 items', '2026-12-14 · 1 item']);
      await choose(page, 'backup-choice', 'collection-2026-12-14.json');
      await page.click('#backup-restore');
      assert.equal(await page.textContent('#backup-ask-text'), 'Replace your collection with the backup from 2026-12-14 (1 item)? Changes made since then are undone.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'backup-keep');
      await page.click('#backup-keep');
      assert.equal(await page.isVisible('#backup-ask'), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'backup-restore');
      assert.equal((await calls(page, 'read_backup')).length, 0);

      await page.click('#backup-restore');
      await page.click('#backup-restore-yes');
      assert.equal(await toastText(page), 'Backup restored');
      assert.equal(await page.isVisible('#backup-ask'), false);
      const doc = await page.evaluate(() => window.__fake.doc);
      assert.deepEqual(doc.cds.map((c) => c.title), ['Goldberg Variations (yesterday)']);
      assert.deepEqual(Object.keys(doc.sync.deleted).sort(), ['d2', 'd3']);
      assert.ok(doc.cds[0].updatedAt > 0);

      // A backup that is not a collection is refused and nothing changes.
      await page.evaluate(() => (window.__fake.answers.read_backup = { cds: 'nope' }));
      await choose(page, 'backup-choice', 'collection.backup.json');
      await clearToast(page);
      await page.click('#backup-restore');
      await page.click('#backup-restore-yes');
      assert.equal(await toastText(page), 'The backup could not be restored.');
      assert.deepEqual(await page.evaluate(() => window.__fake.doc.cds.map((c) => c.id)), ['d1']);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('moving the audio folder keeps Settings open and swallows the shortcuts until it ends', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await page.evaluate(() => window.__fake.hold.add('choose_audio_location'));
      await openSettings(page);
      await page.waitForFunction(() => document.getElementById('audio-location-path').textContent.includes('/audio'));
      await page.click('#audio-location-choose');
      assert.equal(await page.textContent('#audio-location-status'), 'Copying and verifying audio. Keep ORBO open…');
      assert.equal(await page.isDisabled('#audio-location-choose'), true);
      await page.keyboard.press('Escape');
      await page.click('#settings-close');
      await page.click('#settings-done');
      assert.equal(await page.isVisible('#win-settings'), true);
      const swallowed = await page.evaluate(() => {
        const e = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true });
        document.dispatchEvent(e);
        return e.defaultPrevented;
      });
      assert.equal(swallowed, true);
      const asks = await page.evaluate(() => {
        const e = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      });
      assert.equal(asks, true);
      await page.evaluate(() => window.__fake.release.choose_audio_location());
      await page.waitForFunction(() => document.getElementById('audio-location-status').textContent.startsWith('Audio folder changed'));
      assert.equal(await page.textContent('#audio-location-path'), '/media/ada/Big disk/ORBO Audio');
      assert.equal(await page.isDisabled('#audio-location-choose'), false);
      await page.click('#settings-done');
      await page.waitForSelector('#win-settings', { state: 'hidden' });

      // A failed move says so and keeps the old folder.
      await page.evaluate(() => {
        window.__fake.hold.clear();
        window.__fake.answers.choose_audio_location = { error: 'Choose a folder with an empty ORBO Audio subfolder.' };
      });
      await openSettings(page);
      await page.click('#audio-location-choose');
      await page.waitForFunction(() => document.getElementById('audio-location-status').textContent.startsWith('Could not change'));
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the default card fields are chosen with the shelf\'s picker and kept in the collection', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      assert.equal(await page.isVisible('#cf-list'), false);
      await page.click('#cf-toggle');
      await page.waitForSelector('#cf-list:not([hidden])');
      // Six are chosen by default: one goes before another can come.
      assert.equal(await page.isDisabled('#cf-notes'), true);
      await page.click('#cf-label');
      await page.waitForFunction(() => Array.isArray(window.__fake.doc.meta?.settings?.cardFields));
      await page.click('#cf-notes');
      await page.waitForFunction(() => window.__fake.doc.meta.settings.cardFields.includes('notes'));
      const fields = await page.evaluate(() => window.__fake.doc.meta.settings.cardFields);
      assert.deepEqual(fields, ['composer', 'performers', 'issuer', 'recordingYear', 'releaseYear', 'notes']);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'cf-notes');
      // Opening Settings again shows the choices folded.
      await page.click('#settings-done');
      await page.waitForSelector('#win-settings', { state: 'hidden' });
      await openSettings(page);
      assert.equal(await page.isVisible('#cf-list'), false);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('the card size follows the slider at once and is saved only when let go', async () => {
    const { context, page, problems } = await openInShell();
    try {
      await openSettings(page);
      assert.equal(await page.inputValue('#card-size'), '210');
      const saves = () => page.evaluate(() => window.__fake.saves);
      const before = await saves();
      await page.evaluate(() => {
        const s = document.getElementById('card-size');
        s.value = '290';
        s.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.equal(await page.evaluate(() => document.getElementById('grid').style.getPropertyValue('--card-w')), '290px');
      await page.waitForTimeout(200);
      assert.equal(await saves(), before);
      await page.evaluate(() => {
        const s = document.getElementById('card-size');
        s.value = '400';
        s.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await page.waitForFunction((n) => window.__fake.saves > n, before);
      const settings = await page.evaluate(() => window.__fake.doc.meta.settings);
      assert.equal(settings.cardWidth, 320);
      assert.equal('size' in settings, false);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('screenshots of the window', { skip: !shots && 'set ORBO_SCREENSHOTS to a folder' }, async () => {
    for (const [locale, lang] of [['en-GB', 'en'], ['ja-JP', 'ja']])
      for (const scheme of ['light', 'dark']) {
        const { context, page } = await openInShell({ locale, colorScheme: scheme });
        try {
          await openSettings(page);
          await page.waitForSelector('#backup-tools:not([hidden])');
          release = { status: 200, body: { tag_name: 'v0.4.0' } };
          await page.click('#check-update');
          await page.waitForSelector('#open-releases:not([hidden])');
          await page.setInputFiles('#import-file', { name: 'friend.json', mimeType: 'application/json', buffer: Buffer.from('{"cds":[{"title":"A"},{"title":"B"}]}') });
          await page.waitForSelector('#import-ask:not([hidden])');
          await page.waitForTimeout(250);
          await page.locator('#win-settings .panel').screenshot({ path: path.join(shots, `settings-${lang}-${scheme}.png`) });
        } finally {
          await context.close();
        }
      }
  });
});

test('in a plain browser About reads "Web version" with no update button, and no desktop section shows', async () => {
  const context = await browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  try {
    await page.goto(base);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    await openSettings(page);
    assert.equal(await page.textContent('#about-version'), 'Web version');
    for (const id of ['#update-row', '#settings-audio', '#settings-data']) assert.equal(await page.isVisible(id), false, id);
    assert.equal(await page.isVisible('#card-size'), true);
  } finally {
    await context.close();
  }
});

describe('against orbo --serve', { skip: !existsSync(binary) && `no ${binary}` }, () => {
  async function serve(home) {
    const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
    const address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
        if (m) resolve(m[0]);
      });
      child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code)));
    });
    return { child, address };
  }
  const fileOf = (home) => JSON.parse(readFileSync(path.join(home, 'com.zem.collection', 'collection.json'), 'utf8'));

  test('language and theme are kept in the collection; exports download and import into an empty collection', async () => {
    const homeA = mkdtempSync(path.join(tmpdir(), 'orbo-settings-a-'));
    const homeB = mkdtempSync(path.join(tmpdir(), 'orbo-settings-b-'));
    const a = await serve(homeA);
    let b = null;
    const context = await browser.newContext({ acceptDownloads: true, locale: 'en-GB' });
    try {
      const page = await context.newPage();
      await page.goto(a.address);
      await page.waitForFunction(() => document.body.dataset.state === 'ready');
      await page.evaluate(async () => {
        const backend = window.__ORBO_PAGE__.state.backend;
        await backend.add({ title: 'Goldberg Variations', composer: 'Bach', performers: [{ role: 'Pianist', name: 'Glenn Gould' }], addedAt: 1 });
        await backend.add({ title: '+Vivaldi, "Four Seasons"', medium: 'vinyl', notes: '-5 dB', addedAt: 2 });
      });
      await openSettings(page);
      await page.click('#theme-dark');
      await choose(page, 'lang-set', 'ja');
      await page.waitForFunction(() => document.documentElement.lang === 'ja');
      await page.waitForFunction(() => window.__ORBO_PAGE__.state.meta.settings.lang === 'ja');
      assert.deepEqual(fileOf(homeA).meta.settings, { theme: 'dark', lang: 'ja' });
      // A fresh browser (no local choices) takes both from the collection.
      const other = await browser.newContext({ locale: 'en-GB' });
      const page2 = await other.newPage();
      await page2.goto(a.address);
      await page2.waitForFunction(() => document.body.dataset.state === 'ready' && document.documentElement.lang === 'ja');
      assert.equal(await page2.getAttribute('html', 'data-theme'), 'dark');
      await other.close();
      // "Match system" removes the key.
      await page.click('#theme-system');
      await page.waitForFunction(() => !('theme' in window.__ORBO_PAGE__.state.meta.settings));
      await page.waitForTimeout(200);
      assert.equal('theme' in fileOf(homeA).meta.settings, false);
      await page.evaluate(() => window.__ORBO_PAGE__.setLang('en', true));

      const [csvDownload] = await Promise.all([page.waitForEvent('download'), page.click('#export-csv')]);
      assert.equal(csvDownload.suggestedFilename(), 'orbo-collection.csv');
      const csv = readFileSync(await csvDownload.path(), 'utf8');
      assert.ok(csv.startsWith('\uFEFF"Title","Composer"'));
      assert.match(csv, /"'\+Vivaldi, ""Four Seasons"""/);
      assert.match(csv, /"'-5 dB"/);
      const [jsonDownload] = await Promise.all([page.waitForEvent('download'), page.click('#export-json')]);
      assert.equal(jsonDownload.suggestedFilename(), 'orbo-collection.json');
      const exported = readFileSync(await jsonDownload.path());
      assert.equal(await toastText(page), 'Export saved.');

      b = await serve(homeB);
      const page3 = await context.newPage();
      await page3.goto(b.address);
      await page3.waitForFunction(() => document.body.dataset.state === 'ready');
      await openSettings(page3);
      await page3.setInputFiles('#import-file', { name: 'orbo-collection.json', mimeType: 'application/json', buffer: exported });
      await page3.click('#import-replace');
      assert.equal(await toastText(page3), 'Your collection now has the 2 items from the file');
      const strip = (c) => {
        const { updatedAt: _u, ...rest } = c;
        return rest;
      };
      const mine = fileOf(homeA).cds.map(strip);
      const theirs = fileOf(homeB).cds.map(strip);
      assert.deepEqual(theirs, mine);
    } finally {
      await context.close();
      a.child.kill('SIGTERM');
      b?.child.kill('SIGTERM');
      rmSync(homeA, { recursive: true, force: true });
      rmSync(homeB, { recursive: true, force: true });
    }
  });
});
