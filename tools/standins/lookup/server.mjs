#!/usr/bin/env node
// Stand-in for the services the lookup talks to: the Discogs API (database search and release
// documents, with its token check, 401, 429 and 5xx answers), the Discogs picture host, the
// MusicBrainz release search and the Cover Art Archive (front-cover lists and pictures).
//
//   node server.mjs [--key KEY.pem --cert CERT.pem] [--port N] [--token T] [--discogs-img URL]
//
// Prints "listening <port> <plain port>" and ends when its standard input closes. With a key and a
// certificate the first port speaks TLS (the Cover Art Archive's picture addresses are https), the
// second plain HTTP; without them both are plain. With --discogs-img, release documents name their
// pictures under that address (the desktop's download goes to the picture hosts by name). Paths:
//
//   /discogs/database/search      ?type&per_page&format&barcode|catno   (needs "Authorization: Discogs token=T")
//   /discogs/releases/{id}        a release document (token optional)
//   /discogs-img/r{id}.png        the release's picture
//   /mb/ws/2/release/             ?fmt=json&limit&query=barcode:… | catno:"…" | release:"…" AND artist:"…"
//   /mb/ws/2/discid/{id}          ?toc=first+last+leadout+offsets…&cdstubs&inc&fmt=json: the releases with a
//                                 medium of that disc id; else, with a toc, those with a medium whose track
//                                 lengths are each within 3 seconds of the toc's ("release-count" list);
//                                 else 404
//   /caa/release/{mbid}  /caa/release-group/{mbid}   front-cover lists (404 when there is none)
//   /caa-img/{mbid}-{size}.png    pictures
//   POST /__control  {"discogs":"ok"|"429"|"500"|"offline", "delayMs":N, "token":T, "caa":"ok"|"none",
//                     "mb":"ok"|"503"|"429"|"offline"}
//   GET  /__log      every request so far: service, path, query, authorization, user agent, time
//
// Everything answers with "Access-Control-Allow-Origin: *", as the real services do for pages.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { fileURLToPath } from 'node:url';
import { MB_RELEASES, RELEASES, withAddresses } from './data.mjs';
import { png } from './png.mjs';

const codeKey = (s) => String(s).toUpperCase().replace(/[^0-9A-Z]/g, '');
const digits = (s) => String(s).replace(/\D/g, '');

export async function startLookupStandin({ key, cert, port = 0, token = 'standin-token-0001', discogsImg = '' } = {}) {
  const mode = { discogs: 'ok', delayMs: 0, token, caa: 'ok', mb: 'ok' };
  const log = [];
  let tlsServer = null;
  let base = '';

  const send = (res, status, body, type = 'application/json') => {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    res.writeHead(status, {
      'Content-Type': type,
      'Content-Length': bytes.length,
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Expose-Headers': 'X-Discogs-Ratelimit, X-Discogs-Ratelimit-Remaining',
    });
    res.end(bytes);
  };

  function discogs(req, res, path, q) {
    if (mode.discogs === 'offline') {
      req.socket.destroy();
      return;
    }
    if (mode.discogs === '429') return send(res, 429, { message: 'You are making requests too quickly.' });
    if (mode.discogs === '500') return send(res, 500, { message: 'Internal server error.' });
    const auth = req.headers.authorization ?? '';
    const given = /^Discogs token=(.+)$/.exec(auth)?.[1] ?? null;
    if (given !== null && given !== mode.token) return send(res, 401, { message: 'Invalid consumer token. Please register an app before making API requests.' });
    const addresses = { discogs: base + '/discogs', discogsImg: discogsImg || base + '/discogs-img' };
    let m;
    if (path === '/database/search') {
      if (given === null) return send(res, 401, { message: 'You must authenticate to access this resource.' });
      const perPage = Math.min(100, Number(q.get('per_page') ?? 50) || 50);
      const format = q.get('format');
      const barcode = q.get('barcode');
      const catno = q.get('catno');
      const found = RELEASES.filter((r) => {
        if (format && !r.result.format.includes(format)) return false;
        if (barcode !== null) {
          const want = codeKey(barcode);
          return want !== '' && r.result.barcode.some((b) => codeKey(b).includes(want) || (digits(barcode) && digits(b).includes(digits(barcode))));
        }
        if (catno !== null) {
          const want = codeKey(catno);
          return want !== '' && r.result.catno.split(',').some((c) => codeKey(c).includes(want));
        }
        return true;
      });
      const results = found.slice(0, perPage).map((r) => withAddresses(r.result, addresses));
      const body = { pagination: { page: 1, pages: 1, per_page: perPage, items: found.length, urls: {} }, results };
      return setTimeout(() => send(res, 200, body), mode.delayMs);
    }
    if ((m = /^\/releases\/(\d+)$/.exec(path))) {
      const r = RELEASES.find((x) => x.id === Number(m[1]));
      if (!r) return send(res, 404, { message: 'Release not found.' });
      return setTimeout(() => send(res, 200, withAddresses(r.doc, addresses)), mode.delayMs);
    }
    return send(res, 404, { message: 'The requested resource was not found.' });
  }

  // The lengths of a toc parameter's tracks in sectors, or null when it is not one.
  function tocLengths(toc) {
    const n = (toc ?? '').split(/[+ ]/).map(Number);
    if (n.length < 4 || n.some((x) => !Number.isInteger(x) || x < 0)) return null;
    const [first, last, leadOut, ...offsets] = n;
    if (offsets.length !== last - first + 1) return null;
    return offsets.map((o, i) => (i + 1 < offsets.length ? offsets[i + 1] : leadOut) - o);
  }

  function discId(res, id, q) {
    const exact = MB_RELEASES.filter((r) => r.media.some((m) => m.discs.some((d) => d.id === id)));
    if (exact.length) {
      const disc = exact[0].media.flatMap((m) => m.discs).find((d) => d.id === id);
      return send(res, 200, { id, sectors: disc.sectors, 'offset-count': disc['offset-count'], offsets: [], releases: exact });
    }
    const lengths = tocLengths(q.get('toc'));
    if (lengths) {
      const near = MB_RELEASES.filter((r) =>
        r.media.some((m) => m.tracks.length === lengths.length && m.tracks.every((t, i) => Math.abs(t.length / 1000 - lengths[i] / 75) <= 3)),
      );
      if (near.length) return send(res, 200, { 'release-count': near.length, 'release-offset': 0, releases: near });
    }
    send(res, 404, { error: 'Not Found', help: 'For usage, please see: https://musicbrainz.org/development/mmd' });
  }

  function musicBrainz(req, res, path, q) {
    if (mode.mb === 'offline') {
      req.socket.destroy();
      return;
    }
    if (mode.mb === '503') return send(res, 503, { error: 'Your requests are exceeding the allowable rate limit.' });
    if (mode.mb === '429') return send(res, 429, { error: 'Too many requests.' });
    const disc = /^\/ws\/2\/discid\/([A-Za-z0-9._-]{28})$/.exec(path);
    if (disc) return setTimeout(() => discId(res, disc[1], q), mode.delayMs);
    if (path !== '/ws/2/release/' && path !== '/ws/2/release') return send(res, 404, { error: 'Not Found' });
    const query = q.get('query') ?? '';
    const fields = {};
    for (const m of query.matchAll(/(\w+):(?:"([^"]*)"|(\S+))/g)) fields[m[1]] = (m[2] ?? m[3]).trim();
    const limit = Math.min(100, Number(q.get('limit') ?? 25) || 25);
    const hits = RELEASES.filter((r) => r.mb).filter((r) => {
      if (fields.barcode) return digits(fields.barcode) === digits(r.barcode);
      if (fields.catno) return codeKey(fields.catno) === codeKey(r.catno);
      if (fields.release) {
        const title = fields.release.toLowerCase().replace(/\s+/g, ' ');
        return r.doc.title.toLowerCase() === title && (!fields.artist || r.doc.artists[0].name.toLowerCase().includes(fields.artist.toLowerCase()));
      }
      return false;
    });
    const releases = hits.slice(0, limit).map((r) => ({
      id: r.mb.release,
      score: 100,
      title: r.doc.title,
      barcode: r.barcode,
      'release-group': { id: r.mb.group, 'primary-type': 'Album', title: r.doc.title },
    }));
    send(res, 200, { created: '2026-01-01T00:00:00.000Z', count: hits.length, offset: 0, releases });
  }

  function coverArchive(res, path) {
    const m = /^\/(release|release-group)\/([0-9a-f-]{36})$/.exec(path);
    const r = m && RELEASES.find((x) => x.mb && (m[1] === 'release' ? x.mb.release : x.mb.group) === m[2]);
    if (!r || mode.caa === 'none') return send(res, 404, 'No cover art found.', 'text/plain');
    const img = (size) => `${base}/caa-img/${r.mb.release}${size ? '-' + size : ''}.png`;
    send(res, 200, {
      images: [
        { types: ['Back'], front: false, back: true, image: img('back'), thumbnails: { 250: img('back-250'), 500: img('back-500') }, approved: true, id: 2 },
        { types: ['Front'], front: true, back: false, image: img(''), thumbnails: { 250: img(250), 500: img(500), 1200: img(1200), small: img(250), large: img(500) }, approved: true, id: 1 },
      ],
      release: 'https://musicbrainz.org/release/' + r.mb.release,
    });
  }

  function answer(req, res) {
    const url = new URL(req.url, 'http://stand-in');
    const path = url.pathname;
    const service = path.split('/')[1];
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET',
        'Access-Control-Allow-Headers': 'Authorization, Accept, Content-Type',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    if (path === '/__control' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        Object.assign(mode, JSON.parse(body || '{}'));
        send(res, 200, mode);
      });
      return;
    }
    if (path === '/__log') return send(res, 200, log);
    log.push({ service, path, query: url.search, authorization: req.headers.authorization ?? null, userAgent: req.headers['user-agent'] ?? null, time: Date.now() });
    const rest = path.slice(service.length + 1);
    if (service === 'discogs') return discogs(req, res, rest, url.searchParams);
    if (service === 'mb') return musicBrainz(req, res, rest, url.searchParams);
    if (service === 'caa') return coverArchive(res, rest);
    if (service === 'discogs-img' || service === 'caa-img') {
      const seed = [...path].reduce((a, c) => (a * 31 + c.charCodeAt(0)) >>> 0, 7);
      return send(res, 200, png(240, 240, [seed & 255, (seed >> 8) & 200, (seed >> 16) & 255]), 'image/png');
    }
    send(res, 404, 'not here', 'text/plain');
  }

  const plain = http.createServer(answer);
  if (key && cert) tlsServer = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, answer);
  const listen = (s, p) => new Promise((ok) => s.listen(p, '127.0.0.1', () => ok(s.address().port)));
  const mainPort = tlsServer ? await listen(tlsServer, port) : await listen(plain, port);
  const plainPort = tlsServer ? await listen(plain, 0) : mainPort;
  base = `${tlsServer ? 'https' : 'http'}://127.0.0.1:${mainPort}`;
  return {
    base,
    port: mainPort,
    plainPort,
    plainBase: `http://127.0.0.1:${plainPort}`,
    settings: { discogsApi: base + '/discogs', musicBrainz: base + '/mb', coverArtArchive: base + '/caa' },
    mode,
    log,
    close: () => {
      plain.close();
      tlsServer?.close();
      plain.closeAllConnections?.();
      tlsServer?.closeAllConnections?.();
    },
  };
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
  );
  const s = await startLookupStandin({ key: args.key, cert: args.cert, port: Number(args.port ?? 0), token: args.token, discogsImg: args['discogs-img'] });
  process.stdout.write(`listening ${s.port} ${s.plainPort}\n`);
  const stop = () => {
    s.close();
    process.exit(0);
  };
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
}
