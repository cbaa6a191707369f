// Japanese and Chinese text is drawn with real glyphs, not the missing-glyph box, with the fonts
// the install script puts on the machine and the page's own font stacks.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { launchChromium } from './chromium.mjs';

let server, browser;
before(async () => {
  server = await startStaticServer(0);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

test('Japanese and Chinese render with real glyphs in the page font stacks', async () => {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const result = await page.evaluate(async () => {
    await document.fonts.ready;
    // Pixels of one character drawn in a font stack.
    const draw = (ch, family) => {
      const c = document.createElement('canvas');
      c.width = c.height = 48;
      const g = c.getContext('2d');
      g.font = `32px ${family}`;
      g.fillText(ch, 4, 38);
      return Array.from(g.getImageData(0, 0, 48, 48).data).join(',');
    };
    const missing = String.fromCodePoint(0x10fffd); // no font has it: the missing-glyph box
    const out = {};
    for (const [lang, text] of [['ja', '楽曲の演奏者'], ['zh-CN', '乐曲演奏者']]) {
      document.documentElement.lang = lang;
      const body = getComputedStyle(document.body).fontFamily;
      const display = getComputedStyle(document.querySelector('h1')).fontFamily;
      out[lang] = [...text].map((ch) => [body, display].map((f) => draw(ch, f) !== draw(missing, f) && draw(ch, f) !== draw(' ', f)));
    }
    return out;
  });
  for (const [lang, glyphs] of Object.entries(result)) assert.ok(glyphs.flat().every(Boolean), `${lang}: ${JSON.stringify(glyphs)}`);
  await page.close();
});
