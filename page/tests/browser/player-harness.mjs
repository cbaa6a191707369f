// Serves the built page with the player's test entry in place of the page script, and generated
// audio files under /audio/ (with byte ranges, as the desktop's file addresses answer).
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { buildPage } from '../../../tools/build-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

/** A mono 16-bit WAV file of a sine tone. */
export function wav(seconds, rate = 8000, freq = 440) {
  const n = Math.round(seconds * rate), b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(6000 * Math.sin((2 * Math.PI * freq * i) / rate)), 44 + i * 2);
  return b;
}

export async function servePlayer(files = new Map()) {
  const { assets } = await buildPage();
  const bundle = await esbuild.build({
    entryPoints: [path.join(here, 'player-entry.ts')], bundle: true, format: 'iife', target: 'es2022', write: false, charset: 'utf8',
  });
  const script = bundle.outputFiles[0].text;
  // Files whose requests wait unanswered until they are let go.
  const stalled = new Set();
  const html = assets.get('/index.html').toString('utf8').replaceAll('ORBO_STYLE_NONCE', 'n0nce')
    .replace(/<script>[\s\S]*?<\/script>/, () => `<script>${script}</script>`);
  const server = http.createServer((req, res) => {
    const p = decodeURIComponent(req.url === '/' ? '/index.html' : req.url.split('?')[0]);
    if (p === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(html);
      return;
    }
    if (p.startsWith('/audio/')) {
      if (stalled.has(p.slice(7))) {
        const wait = setInterval(() => {
          if (stalled.has(p.slice(7))) return;
          clearInterval(wait);
          server.emit('request', req, res);
        }, 20);
        return;
      }
      const bytes = files.get(p.slice(7));
      if (!bytes) return void res.writeHead(404).end();
      const m = /bytes=(\d*)-(\d*)/.exec(req.headers.range ?? '');
      if (!m) return void res.writeHead(200, { 'content-type': 'audio/wav', 'accept-ranges': 'bytes', 'content-length': bytes.length }).end(bytes);
      const start = m[1] ? Number(m[1]) : 0;
      const end = m[2] ? Math.min(Number(m[2]), bytes.length - 1) : bytes.length - 1;
      res.writeHead(206, { 'content-type': 'audio/wav', 'accept-ranges': 'bytes', 'content-range': `bytes ${start}-${end}/${bytes.length}`, 'content-length': end - start + 1 });
      res.end(bytes.subarray(start, end + 1));
      return;
    }
    const bytes = assets.get(p);
    if (!bytes) return void res.writeHead(404).end();
    res.writeHead(200, { 'cache-control': 'no-store', 'content-type': p.endsWith('.js') ? 'text/javascript' : p.endsWith('.css') ? 'text/css' : 'application/octet-stream' }).end(bytes);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    stall: (file, on) => void (on ? stalled.add(file) : stalled.delete(file)),
    close: () => server.close(),
  };
}
