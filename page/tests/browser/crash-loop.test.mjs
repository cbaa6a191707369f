// Saves cut short by kill -9, again and again: after each, the collection is the last document the
// host acknowledged or the one it was writing, and the previous copy and daily backup stay whole.
// ORBO_CRASH_LOOPS sets the number of rounds (three dozen in CI, thousands for a long run).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binary = process.env.ORBO_BINARY || path.join(root, 'build', 'orbo');
const rounds = Number(process.env.ORBO_CRASH_LOOPS || 36);

function startServe(home) {
  const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (m) resolve({ child, origin: `http://127.0.0.1:${m[1]}`, token: m[2] });
    });
    child.on('exit', (code) => reject(new Error('orbo --serve ended with ' + code + ' ' + out)));
  });
}

const doc = (n) => JSON.stringify({ cds: Array.from({ length: 400 }, (_, i) => ({ id: `d${i}`, title: `Round ${n} item ${i} — 交響曲` })), meta: { n } });
const parsed = (file) => JSON.parse(readFileSync(file, 'utf8'));

test('kill -9 during saves loses no acknowledged save', { skip: !existsSync(binary) && `no ${binary}` }, async () => {
  const home = mkdtempSync(path.join(tmpdir(), 'orbo-crash-'));
  const data = path.join(home, 'com.zem.collection');
  let acknowledged = null;
  let seq = 0;
  try {
    for (let round = 0; round < rounds; round++) {
      const { child, origin, token } = await startServe(home);
      const exited = new Promise((r) => child.once('exit', r));
      const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
      let inFlight = null;
      let stop = false;
      const saving = (async () => {
        while (!stop) {
          const n = ++seq;
          inFlight = n;
          const useInvoke = n % 2 === 0;
          try {
            const r = useInvoke
              ? await fetch(`${origin}/api/invoke/save_data`, { method: 'POST', headers, body: `{"data":${doc(n)}}` })
              : await fetch(`${origin}/api/data`, { method: 'PUT', headers, body: doc(n) });
            if (r.ok) acknowledged = n;
          } catch {
            return;
          }
        }
      })();
      await new Promise((r) => setTimeout(r, 30 + Math.floor(Math.random() * 250)));
      child.kill('SIGKILL');
      stop = true;
      await exited;
      await saving;
      const file = path.join(data, 'collection.json');
      // Killed before the first save began: there is nothing to hold yet.
      const now = existsSync(file) ? parsed(file).meta.n : null;
      assert.ok(now === acknowledged || now === inFlight, `round ${round}: holds ${now}, acknowledged ${acknowledged}, in flight ${inFlight}`);
      if (existsSync(path.join(data, 'collection.backup.json'))) assert.ok(parsed(path.join(data, 'collection.backup.json')).cds);
      for (const f of existsSync(path.join(data, 'backups')) ? readdirSync(path.join(data, 'backups')).filter((f) => f.endsWith('.json')) : [])
        assert.ok(parsed(path.join(data, 'backups', f)).cds, f);
    }
    // A start afterwards clears what the kills left half-written.
    const { child } = await startServe(home);
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    assert.equal(await exited, 0);
    assert.deepEqual(readdirSync(data).filter((f) => f.endsWith('.tmp')), []);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
