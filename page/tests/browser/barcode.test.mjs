// Reads barcode pictures through barcodeFromFile in headless Chromium. The
// pictures are drawn on a canvas in the page and handed over as image files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let server;
let browser;
let page;

before(async () => {
  const out = await build({
    entryPoints: [path.join(root, 'src/barcode/reader.ts')],
    bundle: true,
    format: 'iife',
    globalName: 'Barcode',
    write: false,
    logLevel: 'silent',
  });
  const script = out.outputFiles[0].text;
  server = http.createServer((req, res) => {
    if (req.url === '/reader.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(script);
    } else {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><meta charset="utf-8"><script src="/reader.js"></script><body></body>');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(drawingHelpers);
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

/** Installs window.barcodeFile(options): draws an EAN-13 and answers it as a File. */
function drawingHelpers() {
  const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
  const inv = (s) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
  const G = L.map((c) => [...inv(c)].reverse().join(''));
  const R = L.map(inv);
  const PARITY = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];
  const modules = (code) => {
    const d = [...code].map(Number);
    let bits = '101';
    for (let i = 0; i < 6; i++) bits += (PARITY[d[0]][i] === 'L' ? L : G)[d[i + 1]];
    bits += '01010';
    for (let i = 7; i < 13; i++) bits += R[d[i]];
    return bits + '101';
  };
  window.barcodeFile = async ({ code, width, height, module, turn = 0, type = 'image/png' }) => {
    const canvas = document.createElement('canvas');
    const turned = turn % 180 !== 0;
    canvas.width = turned ? height : width;
    canvas.height = turned ? width : height;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#f4f1ea';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.translate(canvas.width / 2, canvas.height / 2);
    ctx.rotate((turn * Math.PI) / 180);
    const bits = modules(code);
    const left = -(bits.length * module) / 2;
    const barHeight = Math.round(height * 0.4);
    ctx.fillStyle = '#1a1a1a';
    [...bits].forEach((b, i) => {
      if (b === '1') ctx.fillRect(left + i * module, -barHeight / 2, module, barHeight);
    });
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.9));
    return new File([blob], 'barcode', { type });
  };
}

const readFile = (options) =>
  page.evaluate(async (o) => Barcode.barcodeFromFile(await window.barcodeFile(o)), options);

test('reads an EAN-13 photo file', async () => {
  assert.equal(await readFile({ code: '4006381333931', width: 1200, height: 800, module: 4 }), '4006381333931');
});

test('reads a large JPEG of a UPC-A turned by 90° (read scaled down first)', async () => {
  const code = await readFile({ code: '0036000291452', width: 3000, height: 2000, module: 9, turn: 90, type: 'image/jpeg' });
  assert.equal(code, '036000291452');
});

test('answers null for a picture without a barcode and fails for a file that is no picture', async () => {
  const none = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 640;
    c.height = 480;
    c.getContext('2d').fillRect(100, 100, 200, 50);
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    return Barcode.barcodeFromFile(new File([blob], 'x.png', { type: 'image/png' }));
  });
  assert.equal(none, null);
  const failed = await page.evaluate(() =>
    Barcode.barcodeFromFile(new File(['not a picture'], 'x.png', { type: 'image/png' })).then(
      () => false,
      () => true,
    ),
  );
  assert.equal(failed, true);
});
