// The shelf in the real window: drawn at start, narrowed by a search, a card opens the profile,
// Ctrl+F focuses the search.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeCollection } from '../../../tools/bench/collection-gen.mjs';
import { Desktop } from './webdriver.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

test('the shelf of a collection: search, opening a card, Ctrl+F', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-shelf-'));
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  const col = makeCollection(300);
  col.cds.unshift({ id: 'zq1', title: 'Quartzite Nocturnes', composer: 'Frédéric Chopin', addedAt: Date.now() });
  writeFileSync(join(home, 'com.zem.collection', 'collection.json'), JSON.stringify(col));
  const app = await Desktop.start({ dataHome: home });
  const find = async (css) => (await app.cmd('POST', '/element', { using: 'css selector', value: css }))[ELEMENT];
  try {
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
    await app.asyncScript(`for (let i = 0; i < 50 && !document.querySelector('#grid .card'); i++) await new Promise((r) => setTimeout(r, 100));`);
    assert.match(await app.script('return document.getElementById("count").textContent'), /albums \/ 301 items$/);
    // Fewer cards are in the page than there are releases.
    const drawn = await app.script('return document.querySelectorAll("#grid .card").length');
    assert.ok(drawn > 0 && drawn < 150, String(drawn));

    await app.cmd('POST', `/element/${await find('#search')}/value`, { text: 'quartzite' });
    await app.asyncScript(`for (let i = 0; i < 50 && document.getElementById('count').textContent !== '1 album / 1 item'; i++) await new Promise((r) => setTimeout(r, 100));`);
    assert.equal(await app.script('return document.getElementById("count").textContent'), '1 album / 1 item');

    await app.script(`window.__opened = []; window.__ORBO_PAGE__.shelf.hooks.openDetail.provide((id, discOnly) => window.__opened.push([id, discOnly]));`);
    await app.cmd('POST', `/element/${await find('#card-zq1')}/click`, {});
    assert.deepEqual(await app.script('return window.__opened'), [['zq1', true]]);

    await app.cmd('POST', `/element/${await find('#count')}/click`, {});
    await app.cmd('POST', '/actions', {
      actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'f' }, { type: 'keyUp', value: 'f' }, { type: 'keyUp', value: '\uE009' }] }],
    });
    assert.equal(await app.script('return document.activeElement.id'), 'search');
  } finally {
    await app.stop();
  }
});
