// Barcode reading speed in headless Chromium: one 1280×720 camera frame and
// one 1600-pixel photo, as a share of the 400 ms camera interval.
// Usage: node tools/bench/barcode.mjs [runs]
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const runs = Math.max(3, Number(process.argv[2]) || 15);
const INTERVAL_MS = 400;

const out = await build({
  entryPoints: [path.join(root, 'page/src/barcode/reader.ts')],
  bundle: true,
  format: 'iife',
  globalName: 'Barcode',
  write: false,
  minify: true,
  logLevel: 'silent',
});
const script = out.outputFiles[0].text;
const server = http.createServer((req, res) => {
  if (req.url === '/reader.js') {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(script);
  } else {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><meta charset="utf-8"><script src="/reader.js"></script>');
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const result = await page.evaluate(async (n) => {
    const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
    const inv = (s) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
    const G = L.map((c) => [...inv(c)].reverse().join(''));
    const R = L.map(inv);
    const P = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];
    const bitsOf = (code) => {
      const d = [...code].map(Number);
      let b = '101';
      for (let i = 0; i < 6; i++) b += (P[d[0]][i] === 'L' ? L : G)[d[i + 1]];
      b += '01010';
      for (let i = 7; i < 13; i++) b += R[d[i]];
      return b + '101';
    };
    // A picture with some texture (so the scan is not all flat) and a barcode in it.
    const picture = (w, h, module, withCode) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      const g = ctx.createLinearGradient(0, 0, w, h);
      g.addColorStop(0, '#d8d2c4');
      g.addColorStop(1, '#8a8272');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, h);
      ctx.fillStyle = '#444';
      for (let i = 0; i < 40; i++) ctx.fillRect((i * 97) % w, (i * 53) % h, 30 + (i % 7) * 9, 4 + (i % 5) * 3);
      if (withCode) {
        const bits = bitsOf('4006381333931');
        const bw = bits.length * module;
        const x0 = Math.round((w - bw) / 2);
        const y0 = Math.round(h * 0.3);
        ctx.fillStyle = '#fafafa';
        ctx.fillRect(x0 - 14 * module, y0 - 10, bw + 28 * module, Math.round(h * 0.4) + 20);
        ctx.fillStyle = '#111';
        [...bits].forEach((b, i) => b === '1' && ctx.fillRect(x0 + i * module, y0, module, Math.round(h * 0.4)));
      }
      return c;
    };
    const time = (fn) => {
      for (let i = 0; i < 3; i++) fn();
      const t = [];
      for (let i = 0; i < n; i++) {
        const a = performance.now();
        fn();
        t.push(performance.now() - a);
      }
      t.sort((x, y) => x - y);
      return { median: t[Math.floor(t.length / 2)], min: t[0], max: t[t.length - 1] };
    };
    const frame = picture(1280, 720, 3, true);
    const emptyFrame = picture(1280, 720, 3, false);
    const photo = picture(1600, 1200, 4, true);
    const read = {
      frame: Barcode.readBarcode(frame),
      photo: Barcode.readBarcode(photo),
    };
    const out = {
      read,
      frame: time(() => Barcode.readBarcode(frame)),
      emptyFrame: time(() => Barcode.readBarcode(emptyFrame)),
      photo: time(() => Barcode.readBarcode(photo)),
    };
    // The whole file path for a 3000-pixel JPEG without a code: decode and three sizes.
    const big = picture(3000, 2000, 6, false);
    const blob = await new Promise((r) => big.toBlob(r, 'image/jpeg', 0.9));
    const file = new File([blob], 'photo.jpg', { type: 'image/jpeg' });
    const ft = [];
    for (let i = 0; i < Math.min(n, 5); i++) {
      const a = performance.now();
      await Barcode.barcodeFromFile(file);
      ft.push(performance.now() - a);
    }
    ft.sort((x, y) => x - y);
    out.file3000 = { median: ft[Math.floor(ft.length / 2)], min: ft[0], max: ft[ft.length - 1] };
    return out;
  }, runs);

  const row = (name, t) =>
    console.log(
      `${name.padEnd(38)} median ${t.median.toFixed(1).padStart(7)} ms  (min ${t.min.toFixed(1)}, max ${t.max.toFixed(1)})  ` +
        `= ${((100 * t.median) / INTERVAL_MS).toFixed(1)} % of the ${INTERVAL_MS} ms camera interval`,
    );
  console.log(`barcode reading in Chromium, ${runs} runs each (read: frame ${result.read.frame}, photo ${result.read.photo})`);
  row('1280×720 camera frame with a code', result.frame);
  row('1280×720 camera frame without a code', result.emptyFrame);
  row('1600×1200 photo', result.photo);
  row('3000×2000 JPEG file, no code (3 sizes)', result.file3000);
  console.log(`goal: at most 10 % of the interval per frame -> frame ratio ${(result.frame.median / INTERVAL_MS).toFixed(3)}`);
} finally {
  await browser.close();
  server.close();
}
