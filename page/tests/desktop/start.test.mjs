// The start of the real program: the collection read while the window opens reaches the page
// once; a page loaded again asks for it and gets the file as it is now.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop } from './webdriver.mjs';

const titles = `return [...document.querySelectorAll('#grid .card-title')].map((e) => e.textContent)`;

test('the shelf is drawn when the page says ready, and again after the page is loaded anew', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-'));
  const data = join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  const doc = (cds) => JSON.stringify({ meta: {}, cds });
  writeFileSync(join(data, 'collection.json'), doc([{ id: 'd1', title: 'Goldberg Variations' }, { id: 'd2', title: 'Die Winterreise' }]));
  const app = await Desktop.start({ dataHome: home });
  try {
    // 'ready' means the cards are on screen, not only the data in the page.
    const first = await app.asyncScript(`
      for (let i = 0; i < 1500 && document.body.dataset.state !== 'ready'; i++) await new Promise((r) => setTimeout(r, 10));
      ${titles}`);
    assert.deepEqual(new Set(first.ok), new Set(['Goldberg Variations', 'Die Winterreise']));

    // The file changed meanwhile: a page loaded again shows it as it is now, not the start's copy.
    writeFileSync(join(data, 'collection.json'), doc([{ id: 'd3', title: 'Mass in B minor' }]));
    // The old page is marked so that its 'ready' is not taken for the new page's.
    await app.script('window.__oldPage = true; location.reload()');
    let again = null;
    for (let i = 0; i < 400; i++) {
      again = await app
        .script(`return !window.__oldPage && document.body.dataset.state === 'ready' ? (() => { ${titles} })() : null`)
        .catch(() => null);
      if (again) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(again, ['Mass in B minor']);
  } finally {
    await app.stop();
  }
});
