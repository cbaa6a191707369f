// Serves the built page (page/dist) the way the program serves it: each index.html with a fresh
// style nonce and the content security policy. For browser tests and for trying the page in a
// browser: `node tools/static-server.mjs [port]`.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mimeOf } from './build-page.mjs';

const root = resolve(fileURLToPath(import.meta.url), '..', '..');
const dist = join(root, 'page', 'dist');

const originOf = (url) => {
  const m = /^([a-z][a-z0-9+.-]*:\/\/[^/?#]+)/i.exec(url || '');
  return m ? m[1] : url || '';
};

export function contentSecurityPolicy(settings, scriptHashes, nonce) {
  const connect = ["'self'"];
  for (const u of [settings.accountUrl, settings.discogsApi, settings.musicBrainz, settings.coverArtArchive,
    ...(settings.coverArchiveHosts || []), settings.releaseCheckUrl]) {
    const o = originOf(u);
    if (o && !/[;,' ]/.test(o)) connect.push(o);
  }
  return [
    "default-src 'self'", "base-uri 'self'", `script-src 'self' ${scriptHashes.join(' ')}`.trim(),
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`, "font-src 'self'", "img-src 'self' data: blob: https:",
    "media-src 'self' data: blob:", `connect-src ${connect.join(' ')}`, "form-action 'none'", "frame-src 'none'",
    "object-src 'none'",
  ].join('; ');
}

export function startStaticServer(port = 0, { onRequest } = {}) {
  const settings = JSON.parse(readFileSync(join(root, 'settings', 'build-settings.json'), 'utf8'));
  const hashes = JSON.parse(readFileSync(join(dist, 'script-hashes.json'), 'utf8'));
  const server = createServer((req, res) => {
    onRequest?.(req);
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/') path = '/index.html';
    const file = normalize(join(dist, path));
    if (!file.startsWith(dist + '/')) return res.writeHead(404).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return res.writeHead(404).end();
    }
    const headers = { 'content-type': mimeOf(file), 'cache-control': 'no-store' };
    if (path === '/index.html') {
      const nonce = randomBytes(16).toString('hex');
      body = Buffer.from(body.toString('utf8').replaceAll('ORBO_STYLE_NONCE', nonce));
      headers['content-security-policy'] = contentSecurityPolicy(settings, hashes, nonce);
    }
    res.writeHead(200, headers).end(body);
  });
  return new Promise((ok) => server.listen(port, '127.0.0.1', () => ok(server)));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const server = await startStaticServer(Number(process.argv[2] || 8080));
  console.log(`ORBO page at http://127.0.0.1:${server.address().port}/`);
}
