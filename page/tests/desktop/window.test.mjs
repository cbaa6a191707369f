// The real window serves the page's own files with their types: style sheets, fonts and the
// build record all arrive, as they do in a browser.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop } from './webdriver.mjs';

test('the window loads every embedded font face and the build record', async () => {
  const app = await Desktop.start();
  try {
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
    const build = await app.script('return window.ZEM_BUILD || null');
    assert.ok(build && typeof build.run === 'number' && /^\d{4}-\d\d-\d\d$/.test(build.date), JSON.stringify(build));

    const manifest = await app.asyncScript(`return (await fetch('/fonts/manifest.json')).json()`);
    const expected = manifest.ok.fonts.length;
    assert.ok(expected > 0);
    const faces = await app.asyncScript(`
      const faces = [...document.fonts];
      const loaded = await Promise.all(faces.map((f) => f.load().then(() => f.status, () => 'error')));
      return { size: document.fonts.size, loaded: loaded.filter((s) => s === 'loaded').length,
               heading: document.fonts.check('600 30px "Cormorant Garamond"'), body: document.fonts.check('15px "IBM Plex Sans"') };`);
    assert.deepEqual(faces.ok, { size: expected, loaded: expected, heading: true, body: true });

    // The header is drawn in the heading face, not in the fallback serif.
    const widths = await app.script(`
      const h1 = document.querySelector('h1');
      const probe = (family) => { const s = document.createElement('span'); s.textContent = h1.textContent;
        s.style.font = '600 30px ' + family; s.style.letterSpacing = getComputedStyle(h1).letterSpacing;
        document.body.append(s); const w = s.getBoundingClientRect().width; s.remove(); return w; };
      return { own: h1.getBoundingClientRect().width > 0 ? probe('"Cormorant Garamond", serif') : 0, fallback: probe('serif'),
               family: getComputedStyle(h1).fontFamily };`);
    assert.match(widths.family, /^"?Cormorant Garamond/);
    assert.notEqual(Math.round(widths.own), Math.round(widths.fallback));
    if (process.env.ORBO_SHOTS) {
      const shot = await app.cmd('GET', '/screenshot');
      writeFileSync(join(process.env.ORBO_SHOTS, 'window-header.png'), Buffer.from(shot, 'base64'));
    }
  } finally {
    await app.stop();
  }
});
