// The real program under a display, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { Desktop, orboBinary } from './webdriver.mjs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';

function dataHomeWith(collection) {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-'));
  const data = join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  if (collection !== undefined) writeFileSync(join(data, 'collection.json'), collection);
  return { home, data };
}

test('the window loads the collection and saves it back through the host', async () => {
  const { home, data } = dataHomeWith('{"meta":{},"cds":[{"title":"Goldberg Variations","id":"d1"}]}');
  const app = await Desktop.start({ dataHome: home });
  try {
    assert.equal(await app.cmd('GET', '/title'), 'ORBO');
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
    assert.equal(await app.script('return document.getElementById("card-d1").textContent'), 'Goldberg Variations');
    assert.equal(await app.script('return typeof window.__ORBO_SHELL__.invoke'), 'function');
    assert.equal((await app.asyncScript('return window.__ORBO_SHELL__.version()')).ok, '0.3.0');

    const saved = await app.asyncScript(
      `return window.__ORBO_SHELL__.invoke('save_data', { data: { sync: { metaAt: 1 }, cds: [{ title: 'B', id: 'd2' }], meta: { albums: [] } } })`,
    );
    assert.deepEqual(saved, { ok: null });
    assert.equal(
      readFileSync(join(data, 'collection.json'), 'utf8'),
      '{"cds":[{"id":"d2","title":"B"}],"meta":{"albums":[]},"sync":{"metaAt":1}}',
    );
    assert.equal(
      readFileSync(join(data, 'collection.backup.json'), 'utf8'),
      '{"meta":{},"cds":[{"title":"Goldberg Variations","id":"d1"}]}',
    );

    // Refusals reject with one text and change nothing.
    const before = readdirSync(data).sort();
    const unknown = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('format_disk', {})`);
    assert.match(unknown.rejected, /format_disk/);
    const missing = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data')`);
    assert.match(missing.rejected, /missing required key data/);
    assert.deepEqual(readdirSync(data).sort(), before);
    assert.equal(readFileSync(join(data, 'collection.json'), 'utf8'), '{"cds":[{"id":"d2","title":"B"}],"meta":{"albums":[]},"sync":{"metaAt":1}}');
  } finally {
    await app.stop();
  }
});

test('an unreadable collection is reported and left as it is', async () => {
  const { home, data } = dataHomeWith('{"cds":5}');
  const app = await Desktop.start({ dataHome: home });
  try {
    assert.equal(await app.script('return document.body.dataset.state'), 'error');
    const r = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data', { data: { cds: [] } })`);
    assert.equal(r.rejected, 'collection_unreadable');
    assert.equal(readFileSync(join(data, 'collection.json'), 'utf8'), '{"cds":5}');
  } finally {
    await app.stop();
  }
});

test('the window keeps its minimum size', async () => {
  const app = await Desktop.start();
  try {
    const rect = await app.cmd('POST', '/window/rect', { width: 200, height: 200 });
    assert.ok(rect.width >= 420 && rect.height >= 520, JSON.stringify(rect));
  } finally {
    await app.stop();
  }
});

test('a second copy for the same data folder says so and leaves', async () => {
  const app = await Desktop.start();
  try {
    const second = spawnSync(orboBinary, [], {
      env: { ...process.env, XDG_DATA_HOME: app.dataHome, XDG_RUNTIME_DIR: app.dataHome },
      encoding: 'utf8',
      timeout: 20000,
    });
    assert.equal(second.status, 3);
    assert.match(second.stderr, /already running/);
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
  } finally {
    await app.stop();
  }
});
