#!/usr/bin/env node
// HTTPS stand-in for the Discogs picture hosts, for the host's cover download tests.
//
//   node server.mjs --key KEY.pem --cert CERT.pem [--port N]
//
// Listens on 127.0.0.1 with TLS and, for tests that must tell a plain-HTTP fetch apart, also
// without; prints "listening <TLS port> <plain port>" on standard output, and ends when its
// standard input closes (so it never outlives the test that started it). Whatever host name a
// request used, the answers are:
//
//   GET /picture            200 with a generated picture; query parameters:
//        size=N             body of N bytes (default 1000); byte i is (i * 31 + 7) mod 256
//        type=T             Content-Type (default image/jpeg); "none" sends no Content-Type
//        length=exact|none|N   exact Content-Length (default), none (chunked), or state N and
//                           send the body without ever finishing the answer
//        delay=MS           send the head at once and the body MS milliseconds later
//   GET /status/CODE        that status, text/plain
//   GET /redirect/K         302 to /redirect/K-1, and /redirect/1 to /picture: K redirects in a row
//   GET /to?location=URL    302 to URL
//   GET /ua                 200 image/jpeg whose body is the request's User-Agent
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);
if (!args.key || !args.cert) {
  process.stderr.write('usage: server.mjs --key KEY.pem --cert CERT.pem [--port N]\n');
  process.exit(2);
}

function picture(size) {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 31 + 7) & 255;
  return b;
}

const held = new Set();

function answer(req, res) {
  const url = new URL(req.url, 'https://stand-in');
  const q = url.searchParams;
  let m;
  if (url.pathname === '/picture') {
    const body = picture(Number(q.get('size') ?? 1000));
    const headers = {};
    const type = q.get('type') ?? 'image/jpeg';
    if (type !== 'none') headers['Content-Type'] = type;
    const length = q.get('length') ?? 'exact';
    if (length === 'exact') headers['Content-Length'] = body.length;
    else if (length !== 'none') headers['Content-Length'] = Number(length);
    res.writeHead(200, headers);
    if (length !== 'exact' && length !== 'none') {
      // States more than it sends and never finishes: only a client that reads on waits.
      res.write(body);
      held.add(res);
      return;
    }
    const delay = Number(q.get('delay') ?? 0);
    if (delay > 0) {
      res.flushHeaders();
      const t = setTimeout(() => res.end(body), delay);
      res.on('close', () => clearTimeout(t));
    } else {
      res.end(body);
    }
  } else if ((m = /^\/status\/(\d{3})$/.exec(url.pathname))) {
    res.writeHead(Number(m[1]), { 'Content-Type': 'text/plain' });
    res.end('status ' + m[1]);
  } else if ((m = /^\/redirect\/(\d+)$/.exec(url.pathname))) {
    const k = Number(m[1]);
    res.writeHead(302, { Location: k > 1 ? `/redirect/${k - 1}` : '/picture' });
    res.end();
  } else if (url.pathname === '/to') {
    res.writeHead(302, { Location: q.get('location') ?? '/' });
    res.end();
  } else if (url.pathname === '/ua') {
    const body = Buffer.from(req.headers['user-agent'] ?? '');
    res.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': body.length });
    res.end(body);
  } else {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not here');
  }
}

const server = https.createServer({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) }, answer);
const plain = http.createServer(answer);
server.listen(Number(args.port ?? 0), '127.0.0.1', () => {
  plain.listen(0, '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port} ${plain.address().port}\n`);
  });
});

function stop() {
  for (const res of held) res.destroy();
  server.close();
  plain.close();
  process.exit(0);
}
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
