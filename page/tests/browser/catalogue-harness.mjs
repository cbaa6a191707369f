// Serves the built page with the catalogue widgets' test entry in place of the page script.
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { buildPage } from '../../../tools/build-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export async function serveCatalogue() {
  const { assets } = await buildPage();
  const bundle = await esbuild.build({
    entryPoints: [path.join(here, 'catalogue-entry.ts')],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
    charset: 'utf8',
  });
  const script = bundle.outputFiles[0].text;
  const html = assets.get('/index.html').toString('utf8').replaceAll('ORBO_STYLE_NONCE', 'n0nce')
    .replace(/<script>[\s\S]*?<\/script>/, () => `<script>${script}</script>`);
  const server = http.createServer((req, res) => {
    const p = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    if (p === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(html);
      return;
    }
    const bytes = assets.get(p);
    if (!bytes) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'cache-control': 'no-store', 'content-type': p.endsWith('.js') ? 'text/javascript' : p.endsWith('.css') ? 'text/css' : 'application/octet-stream' }).end(bytes);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}
