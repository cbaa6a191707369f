// Account sync against the account stand-in (its SQL on a real PostgreSQL):
//  1. the first sync of N items with C distinct covers from one computer to an empty account (total
//     time and requests) against inserting the same rows with one COPY through the pg client;
//  2. a sync with nothing to do on those N items against one GET of the id list alone.
//
//   node tools/bench/account-sync.mjs [items, default 10000] [covers, default 2000] [cover bytes, default 12000]
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { Readable } from 'node:stream';
import { fileURLToPath } from 'node:url';
import copyStreams from 'pg-copy-streams';
import { startAccountStandin } from '../standins/account/server.mjs';
import { makeCollection } from './collection-gen.mjs';

const N = Number(process.argv[2] || 10000);
const COVERS = Number(process.argv[3] || 2000);
const COVER_BYTES = Number(process.argv[4] || 12000);
const root = resolve(fileURLToPath(import.meta.url), '..', '..', '..');
const ms = (t) => t.toFixed(0).padStart(7) + ' ms';

// The page's account engine and desktop storage, bundled for Node.
const out = mkdtempSync(join(tmpdir(), 'orbo-bench-'));
await build({
  stdin: {
    contents: `export { createCloud } from './page/src/account/cloud';
export { createDesktopBackend } from './page/src/data/desktop';
export { withCoverData } from './page/src/data/covers';`,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  format: 'esm',
  platform: 'node',
  outfile: join(out, 'engine.mjs'),
  logLevel: 'error',
});
const { createCloud, createDesktopBackend, withCoverData } = await import(join(out, 'engine.mjs'));

// Cover files: COVERS distinct pictures, read back as data URLs.
const picture = (n) => 'data:image/jpeg;base64,' + Buffer.alloc(Math.floor((COVER_BYTES * 3) / 4), n % 251).toString('base64');
const covers = {
  ready: false,
  root: '/covers',
  rootDir: async () => '/covers',
  call: async () => 0,
  url: () => '',
  save: async () => 'x.jpg',
  data: async (file) => picture(Number(/\d+/.exec(file)[0])),
};

const doc = makeCollection(N);
doc.cds.forEach((c, i) => (c.photoFile = `cover-${i % COVERS}.jpg`));

const standin = await startAccountStandin();
try {
  let requests = 0;
  let waiting = 0;
  const counted = async (...a) => {
    requests++;
    const t = performance.now();
    const r = await fetch(...a).catch((e) => {
      console.error('request failed:', String(a[0]).slice(0, 120), e.cause?.code ?? e.message);
      throw e;
    });
    if (!r.ok) console.error('answer', r.status, String(a[0]).slice(0, 120), (await r.clone().text()).slice(0, 300));
    waiting += performance.now() - t;
    return r;
  };
  const memory = new Map();
  const file = { load: async () => JSON.parse(JSON.stringify(doc)), save: async (d) => void (file.doc = d) };
  const backend = createDesktopBackend(file, covers);
  await backend.start();
  const cloud = createCloud({
    settings: { url: standin.url, key: standin.key },
    fetch: counted,
    storage: { read: (k) => memory.get(k) ?? null, write: (k, v) => (v === null ? memory.delete(k) : memory.set(k, v)) },
    backend: () => backend,
    coverData: (item) => withCoverData(item, covers, true),
    ask: async () => 'merge',
  });
  await cloud.sendCode('bench@example.com');
  await cloud.verify('bench@example.com', standin.code('bench@example.com'));
  cloud.dispose();
  // verify() started a sync; wait for it and start again from an empty account
  while (cloud.state === 'syncing') await new Promise((r) => setTimeout(r, 20));
  await standin.pool.query('delete from public.cds; delete from public.meta');
  const fresh = createDesktopBackend(file, covers);
  await fresh.start();
  const engine = createCloud({
    settings: { url: standin.url, key: standin.key },
    fetch: counted,
    storage: { read: (k) => memory.get(k) ?? null, write: (k, v) => (v === null ? memory.delete(k) : memory.set(k, v)) },
    backend: () => fresh,
    coverData: (item) => withCoverData(item, covers, true),
    ask: async () => 'merge',
  });

  requests = 0;
  waiting = 0;
  let t0 = performance.now();
  await engine.syncNow();
  const firstMs = performance.now() - t0;
  const firstWaiting = waiting;
  const firstRequests = requests;
  if (engine.state !== 'ok') throw new Error('the first sync failed: ' + engine.state);
  const count = (await standin.pool.query('select count(*)::int as n from public.cds')).rows[0].n;

  // The floor: the same rows (covers embedded) with one COPY into a table of the same shape.
  const uid = engine.uid;
  const rows = [];
  for (const c of fresh.items) rows.push([uid, c.id, JSON.stringify(await withCoverData(c, covers, true)), 'f', String(c.updatedAt ?? 0)]);
  const csv = rows.map((r) => r.map((v) => '"' + v.replace(/"/g, '""') + '"').join(',')).join('\n') + '\n';
  await standin.pool.query('create table public.cds_copy (like public.cds including all)');
  const client = await standin.pool.connect();
  t0 = performance.now();
  await pipeline(Readable.from([csv]), client.query(copyStreams.from('copy public.cds_copy (user_id, id, data, deleted, updated_ms) from stdin with (format csv)')));
  const copyMs = performance.now() - t0;
  client.release();

  // Nothing to do: a second sync against one GET of the id list.
  const headers = { apikey: standin.key, Authorization: 'Bearer ' + JSON.parse(memory.get('zem.session')).access_token };
  const idList = async () => {
    const t = performance.now();
    const r = await fetch(standin.url + '/rest/v1/cds?select=id,deleted,updated_ms', { headers });
    await r.json();
    return performance.now() - t;
  };
  const idle = async () => {
    const t = performance.now();
    await engine.syncNow();
    return performance.now() - t;
  };
  await idList();
  await idle();
  const getTimes = [];
  const idleTimes = [];
  for (let i = 0; i < 7; i++) {
    getTimes.push(await idList());
    requests = 0;
    idleTimes.push(await idle());
  }
  const idleRequests = requests;
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

  console.log(`items ${N}, distinct covers ${COVERS} of ${COVER_BYTES} bytes; rows in the account: ${count}`);
  console.log(`first sync       ${ms(firstMs)}  ${firstRequests} requests (${(csv.length / 1e6).toFixed(1)} MB of rows), ${ms(firstWaiting)} of it waiting for the service`);
  console.log(`one COPY         ${ms(copyMs)}  ratio ${(firstMs / copyMs).toFixed(2)}x (goal <= 3x)`);
  console.log(`sync, no change  ${ms(median(idleTimes))}  ${idleRequests} requests`);
  console.log(`GET of the ids   ${ms(median(getTimes))}  ratio ${(median(idleTimes) / median(getTimes)).toFixed(2)}x (goal <= 1.5x)`);
} finally {
  await standin.stop();
  rmSync(out, { recursive: true, force: true });
}
