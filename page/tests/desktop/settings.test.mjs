// Settings in the real window: an export reaches the disk through the (scripted) save dialog, and
// the audio library moves through the (scripted) folder dialog while Settings stays open.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, orboBinary, removeQuietly } from './webdriver.mjs';

const ready = existsSync(orboBinary);

const collection = {
  cds: [
    { id: 'd2', title: 'Winterreise', composer: 'Schubert', performers: [{ role: 'Singer', name: 'Dietrich Fischer-Dieskau' }], addedAt: 2, updatedAt: 2 },
    { id: 'd1', title: '+Goldberg "Aria"', composer: 'Bach', medium: 'vinyl', addedAt: 1, updatedAt: 1 },
  ],
  meta: {
    albums: [{ id: 'a1', name: 'Winter', cdIds: ['d2'] }],
    playlists: [],
    order: { all: ['d1', 'd2'], music: [] },
    settings: { lang: 'en' },
  },
  sync: { metaAt: 0, deleted: {}, account: '' },
};

async function until(app, source, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await app.script(source);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('an export is written where the save dialog says, equal to the collection in export form', { skip: !ready && 'no program build' }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-settings-'));
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  writeFileSync(join(home, 'com.zem.collection', 'collection.json'), JSON.stringify(collection));
  mkdirSync(join(home, 'Documents'));
  const target = join(home, 'Documents', 'my-orbo.json');
  const script = join(home, 'dialogs');
  writeFileSync(script, JSON.stringify({ paths: [target] }) + '\n' + JSON.stringify({ cancel: true }) + '\n');
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SCRIPTED_DIALOGS: script } });
  try {
    await app.script(`document.getElementById('open-settings').click()`);
    await until(app, `return !document.getElementById('win-settings').hidden`, 'Settings');
    await app.script(`document.getElementById('export-json').click()`);
    await until(app, `const t = document.getElementById('toast'); return !t.hidden && t.textContent === 'Export saved.'`, 'the export toast');
    const written = readFileSync(target, 'utf8');
    const { exportedAt } = JSON.parse(written);
    assert.ok(Math.abs(Date.parse(exportedAt) - Date.now()) < 120000);
    // The same collection as load_data gives it, in export form (built in the page: the driver's own
    // transport does not keep key order). The favorites as the page holds them; the host keeps keys sorted.
    const expected = (
      await app.asyncScript(
        `const d = await window.__ORBO_SHELL__.invoke('load_data');
        const albums = d.meta.albums.map((a) => ({ id: a.id, name: a.name, cdIds: a.cdIds }));
        const order = { all: d.meta.order.all, music: d.meta.order.music };
        return JSON.stringify({ app: 'ORBO', exportedAt: args[0], albums, playlists: d.meta.playlists, order, cds: d.cds }, null, 2);`,
        exportedAt,
      )
    ).ok;
    assert.equal(written, expected);
    assert.deepEqual(readdirSync(join(home, 'Documents')), ['my-orbo.json']);

    // A cancelled dialog writes nothing and says nothing.
    await app.script(`document.getElementById('toast').hidden = true; document.getElementById('export-csv').click()`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await app.script(`return document.getElementById('toast').hidden`), true);
    assert.deepEqual(readdirSync(join(home, 'Documents')), ['my-orbo.json']);
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});

test('the audio folder moves while Settings stays open and cannot be closed', { skip: !ready && 'no program build' }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-move-'));
  const data = join(home, 'com.zem.collection');
  mkdirSync(join(data, 'audio', 'd1'), { recursive: true });
  writeFileSync(join(data, 'collection.json'), JSON.stringify(collection));
  // Enough files that the copy, each file flushed and compared, takes a moment.
  for (let i = 0; i < 400; i++) writeFileSync(join(data, 'audio', 'd1', `${String(i).padStart(3, '0')}.flac`), Buffer.alloc(32768, i % 251));
  mkdirSync(join(home, 'Big disk'));
  const script = join(home, 'dialogs');
  writeFileSync(script, JSON.stringify({ paths: [join(home, 'Big disk')] }) + '\n');
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SCRIPTED_DIALOGS: script } });
  try {
    await app.script(`document.getElementById('open-settings').click()`);
    await until(app, `return document.getElementById('audio-location-path').textContent.endsWith('/audio')`, 'the audio folder');
    const during = await app.script(`
      document.getElementById('audio-location-choose').click();
      const status = document.getElementById('audio-location-status').textContent;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      document.getElementById('settings-close').click();
      const closed = window.__ORBO_PAGE__.closeWin('settings');
      const f = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true });
      document.dispatchEvent(f);
      return { status, closed, open: !document.getElementById('win-settings').hidden, swallowed: f.defaultPrevented,
        disabled: document.getElementById('audio-location-choose').disabled };`);
    assert.deepEqual(during, { status: 'Copying and verifying audio. Keep ORBO open…', closed: false, open: true, swallowed: true, disabled: true });
    await until(app, `return document.getElementById('audio-location-status').textContent.startsWith('Audio folder changed')`, 'the move', 60000);
    const moved = join(home, 'Big disk', 'ORBO Audio');
    assert.equal(await app.script(`return document.getElementById('audio-location-path').textContent`), moved);
    assert.equal(readdirSync(join(moved, 'd1')).length, 400);
    assert.deepEqual(JSON.parse(readFileSync(join(data, 'audio-location.json'), 'utf8')), { path: moved });
    // Afterwards the window closes again.
    assert.equal(await app.script(`return window.__ORBO_PAGE__.closeWin('settings')`), true);
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});

test('the version check asks the release-check address and opens the release page with the desktop opener', { skip: !ready && 'no program build' }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-version-'));
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push([req.url, req.headers.accept]);
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' }).end(JSON.stringify({ tag_name: 'v0.3.1' }));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const releases = 'https://example.invalid/orbo/releases';
  const settings = join(home, 'settings.json');
  writeFileSync(settings, JSON.stringify({ releaseCheckUrl: `http://127.0.0.1:${server.address().port}/repos/orbo/releases/latest`, releasePageUrl: releases }));
  // Stands in for xdg-open: writes down the address it was given.
  const opener = join(home, 'opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$1" > ${JSON.stringify(join(home, 'opened'))}\n`);
  chmodSync(opener, 0o755);
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SETTINGS_FILE: settings, ORBO_URL_OPENER: opener } });
  try {
    await app.script(`document.getElementById('open-settings').click()`);
    await until(app, `return document.getElementById('about-version').textContent.startsWith('Version 0.3.0')`, 'the version line');
    await app.script(`document.getElementById('check-update').click()`);
    await until(app, `return document.getElementById('update-msg').textContent === 'Version 0.3.1 is available.'`, 'the check');
    assert.deepEqual(seen, [['/repos/orbo/releases/latest', 'application/vnd.github+json']]);
    await app.script(`document.getElementById('open-releases').click()`);
    const end = Date.now() + 10000;
    while (!existsSync(join(home, 'opened')) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(readFileSync(join(home, 'opened'), 'utf8'), releases);
  } finally {
    await app.stop();
    server.close();
    removeQuietly(home);
  }
});
