// Covers in the real program: a picture stored through save_cover shows through its local-file
// address, and a cover downloaded by the host reaches the page as a byte buffer.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, repoRoot } from './webdriver.mjs';

// The HTTPS stand-in for the picture hosts, with a certificate made for this run.
async function startCoverHost(dir) {
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const made = spawnSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '2', '-subj', '/CN=orbo-cover-stand-in', '-addext', 'subjectAltName=DNS:i.discogs.com,DNS:img.discogs.com',
  ]);
  assert.equal(made.status, 0, String(made.stderr));
  const child = spawn('node', [join(repoRoot, 'tools', 'standins', 'covers', 'server.mjs'), '--key', key, '--cert', cert], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const line = await new Promise((ok, fail) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) ok(text.split('\n')[0]);
    });
    child.once('exit', () => fail(new Error('the cover host stand-in ended: ' + text)));
  });
  const [, port] = line.split(' ');
  return { cert, port: Number(port), stop: () => child.stdin.end() };
}

function cleanUp(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  } catch {
    // helpers of the web view may still be writing their runtime files; the folder is temporary
  }
}

test('a saved cover shows through its local-file address', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orbo-e2e-covers-'));
  const home = join(dir, 'home');
  mkdirSync(home);
  const app = await Desktop.start({ dataHome: home });
  try {
    const shown = await app.asyncScript(`
      const shell = window.__ORBO_SHELL__;
      const canvas = document.createElement('canvas');
      canvas.width = 7;
      canvas.height = 5;
      const g = canvas.getContext('2d');
      g.fillStyle = '#c03020';
      g.fillRect(0, 0, 7, 5);
      const name = await shell.invoke('save_cover', { data: canvas.toDataURL('image/png') });
      const root = await shell.invoke('covers_root_dir', {});
      const img = new Image();
      await new Promise((ok, fail) => { img.onload = ok; img.onerror = () => fail('the cover did not load'); img.src = shell.fileUrl(root + '/' + name); });
      const back = await shell.invoke('cover_data', { file: name });
      return { name, root, width: img.naturalWidth, height: img.naturalHeight, back: back.slice(0, 22) };`);
    assert.ok(shown.ok, JSON.stringify(shown));
    assert.match(shown.ok.name, /^[0-9a-f]{16}-\d+\.png$/);
    assert.equal(shown.ok.root, join(home, 'com.zem.collection', 'covers'));
    assert.deepEqual([shown.ok.width, shown.ok.height], [7, 5]);
    assert.equal(shown.ok.back, 'data:image/png;base64,');
  } finally {
    await app.stop();
    cleanUp(dir);
  }
});

test('a cover downloaded by the host arrives in the page as a byte buffer', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orbo-e2e-covers-'));
  const host = await startCoverHost(dir);
  const settings = join(dir, 'settings.json');
  writeFileSync(settings, JSON.stringify({ coverCaFile: host.cert, coverConnectTo: [`::127.0.0.1:${host.port}`] }));
  const home = join(dir, 'home');
  mkdirSync(home);
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SETTINGS_FILE: settings } });
  try {
    const refused = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('fetch_cover', { url: 'http://i.discogs.com/x.jpg' })`);
    assert.equal(refused.rejected, 'Only Discogs cover pictures can be downloaded.');
    const fetched = await app.asyncScript(`
      const bytes = await window.__ORBO_SHELL__.invoke('fetch_cover', { url: 'https://i.discogs.com/picture?size=3000' });
      const view = new Uint8Array(bytes);
      return { isBuffer: bytes instanceof ArrayBuffer, length: view.length, first: Array.from(view.slice(0, 3)) };`);
    assert.deepEqual(fetched.ok, { isBuffer: true, length: 3000, first: [7, 38, 69] });
    // Large pictures leave the script message for a one-time address; the bytes stay the same.
    for (const size of [256 * 1024, 256 * 1024 + 1, 3 * 1024 * 1024]) {
      const large = await app.asyncScript(`
        const bytes = await window.__ORBO_SHELL__.invoke('fetch_cover', { url: 'https://i.discogs.com/picture?size=${size}' });
        const view = new Uint8Array(bytes);
        let wrong = 0;
        for (let i = 0; i < view.length; i++) if (view[i] !== ((i * 31 + 7) & 255)) wrong++;
        return { isBuffer: bytes instanceof ArrayBuffer, length: view.length, wrong };`);
      assert.deepEqual(large.ok, { isBuffer: true, length: size, wrong: 0 }, `${size} bytes`);
    }
  } finally {
    await app.stop();
    host.stop();
    cleanUp(dir);
  }
});
