// Serves the built page (or, with `panelOnly`, the lookup panel's test entry in place of the page
// script) under a content security policy that lets the page reach the service stand-ins and nothing
// else; the page finds the stand-ins through the settings the program would give it.
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { buildPage, sha256Source } from '../../../tools/build-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// `readable`: the whole page's script built without minifying (for CPU profiles with the code's own names).
export async function serveLookup(services, { panelOnly = true, readable = false } = {}) {
  const { assets } = await buildPage();
  const page = assets.get('/index.html').toString('utf8').replaceAll('ORBO_STYLE_NONCE', 'n0nce');
  let script = /<script>([\s\S]*?)<\/script>/.exec(page)[1];
  if (panelOnly || readable) {
    const bundle = await esbuild.build({
      entryPoints: [panelOnly ? path.join(here, 'lookup-entry.ts') : path.join(here, '../../src/main.ts')],
      bundle: true,
      format: 'iife',
      target: 'es2022',
      write: false,
      charset: 'utf8',
    });
    script = bundle.outputFiles[0].text.replaceAll('</script', '<\\/script');
  }
  const settings = `window.ZEM_SETTINGS=${JSON.stringify(services.settings)};`;
  const html = page.replace(/<script>[\s\S]*?<\/script>/, () => `<script>${settings}</script><script>${script}</script>`);
  const csp = [
    "default-src 'self'", "base-uri 'self'", `script-src 'self' ${sha256Source(settings)} ${sha256Source(script)}`,
    "style-src 'self' 'unsafe-inline' 'nonce-n0nce'", "font-src 'self'", "img-src 'self' data: blob: https:",
    "media-src 'self' data: blob:", `connect-src 'self' ${services.base}`, "form-action 'none'", "object-src 'none'",
  ].join('; ');
  const server = http.createServer((req, res) => {
    const p = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    if (p === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', 'content-security-policy': csp }).end(html);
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
