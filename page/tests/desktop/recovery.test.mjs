// The recovery window in the real program: an unreadable collection, then a new one.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop } from './webdriver.mjs';

test('an unreadable collection opens recovery; starting new sets the file aside and loads an empty collection', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-'));
  const data = join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'collection.json'), '{"cds":5}');
  const app = await Desktop.start({ dataHome: home });
  try {
    assert.equal(await app.script('return document.body.dataset.state'), 'error');
    assert.equal(await app.script('return document.getElementById("win-recovery").hidden'), false);
    assert.equal(await app.script('return document.getElementById("recovery-new").hidden'), false);
    // Ctrl+N, F and S do nothing; Escape does not close the window.
    const swallowed = await app.script(`
      return ['n', 'f', 's'].map((key) => {
        const e = new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true });
        document.dispatchEvent(e);
        return e.defaultPrevented;
      }).concat(window.__ORBO_PAGE__.stack.join());`);
    assert.deepEqual(swallowed, [true, true, true, 'recovery']);
    await app.script(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
    assert.equal(await app.script('return document.getElementById("win-recovery").hidden'), false);

    await app.script('document.getElementById("recovery-new").click()');
    assert.equal(await app.script('return document.getElementById("recovery-confirm").hidden'), false);
    assert.equal(await app.script('return document.activeElement.id'), 'recovery-new-cancel');
    await app.script('document.getElementById("recovery-new-yes").click()');
    let state = '';
    for (let i = 0; i < 100 && state !== 'ready'; i++) {
      state = await app.script('return document.body.dataset.state');
      if (state !== 'ready') await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(state, 'ready');
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await app.script('return document.getElementById("win-recovery").hidden'), true);
    assert.equal(await app.script('return window.__ORBO_PAGE__.state.cds.length'), 0);
    const aside = readdirSync(data).filter((f) => /^collection\.unreadable-\d+\.json$/.test(f));
    assert.equal(aside.length, 1);
    assert.equal(readFileSync(join(data, aside[0]), 'utf8'), '{"cds":5}');
    assert.deepEqual(JSON.parse(readFileSync(join(data, 'collection.json'), 'utf8')).cds, []);
  } finally {
    await app.stop();
  }
});
