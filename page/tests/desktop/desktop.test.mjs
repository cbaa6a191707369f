// The real program under a display, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { Desktop, orboBinary } from './webdriver.mjs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';

function dataHomeWith(collection) {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-'));
  const data = join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  if (collection !== undefined) writeFileSync(join(data, 'collection.json'), collection);
  return { home, data };
}

test('the window loads the collection and saves it back through the host', async () => {
  const { home, data } = dataHomeWith('{"meta":{},"cds":[{"title":"Goldberg Variations","id":"d1"}]}');
  const app = await Desktop.start({ dataHome: home });
  try {
    assert.equal(await app.cmd('GET', '/title'), 'ORBO');
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
    // Cards are drawn in the next animation frame after the collection arrives.
    const cardText = await app.asyncScript(
      `for (let i = 0; i < 200 && !document.querySelector('#card-d1 .card-title'); i++) await new Promise((r) => setTimeout(r, 25));
       return document.querySelector('#card-d1 .card-title')?.textContent ?? null;`,
    );
    assert.deepEqual(cardText, { ok: 'Goldberg Variations' });
    assert.equal(await app.script('return typeof window.__ORBO_SHELL__.invoke'), 'function');
    assert.equal((await app.asyncScript('return window.__ORBO_SHELL__.version()')).ok, '0.3.0');
    // The native window theme follows the page: light, dark, or back to the system's.
    for (const theme of ['dark', 'light', null]) {
      assert.deepEqual(await app.asyncScript(`return window.__ORBO_SHELL__.setTheme(${JSON.stringify(theme)})`), { ok: null });
    }

    const saved = await app.asyncScript(
      `return window.__ORBO_SHELL__.invoke('save_data', { data: { sync: { metaAt: 1 }, cds: [{ title: 'B', id: 'd2' }], meta: { albums: [] } } })`,
    );
    assert.deepEqual(saved, { ok: null });
    assert.equal(
      readFileSync(join(data, 'collection.json'), 'utf8'),
      '{"cds":[{"id":"d2","title":"B"}],"meta":{"albums":[]},"sync":{"metaAt":1}}',
    );
    assert.equal(
      readFileSync(join(data, 'collection.backup.json'), 'utf8'),
      '{"meta":{},"cds":[{"title":"Goldberg Variations","id":"d1"}]}',
    );

    // Refusals reject with one text and change nothing.
    const before = readdirSync(data).sort();
    const unknown = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('format_disk', {})`);
    assert.match(unknown.rejected, /format_disk/);
    const missing = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data')`);
    assert.match(missing.rejected, /missing required key data/);
    assert.deepEqual(readdirSync(data).sort(), before);
    assert.equal(readFileSync(join(data, 'collection.json'), 'utf8'), '{"cds":[{"id":"d2","title":"B"}],"meta":{"albums":[]},"sync":{"metaAt":1}}');
  } finally {
    await app.stop();
  }
});

test('an unreadable collection is reported and left as it is', async () => {
  const { home, data } = dataHomeWith('{"cds":5}');
  const app = await Desktop.start({ dataHome: home });
  try {
    assert.equal(await app.script('return document.body.dataset.state'), 'error');
    const r = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data', { data: { cds: [] } })`);
    assert.equal(r.rejected, 'collection_unreadable');
    assert.equal(readFileSync(join(data, 'collection.json'), 'utf8'), '{"cds":5}');
  } finally {
    await app.stop();
  }
});

test('the window keeps its minimum size', async () => {
  const app = await Desktop.start();
  try {
    const rect = await app.cmd('POST', '/window/rect', { width: 200, height: 200 });
    assert.ok(rect.width >= 420 && rect.height >= 520, JSON.stringify(rect));
  } finally {
    await app.stop();
  }
});

test('a second copy for the same data folder says so and leaves', async () => {
  const app = await Desktop.start();
  try {
    const second = spawnSync(orboBinary, [], {
      env: { ...process.env, XDG_DATA_HOME: app.dataHome, XDG_RUNTIME_DIR: app.dataHome },
      encoding: 'utf8',
      timeout: 20000,
    });
    assert.equal(second.status, 3);
    assert.match(second.stderr, /already running/);
    assert.equal(await app.script('return document.body.dataset.state'), 'ready');
  } finally {
    await app.stop();
  }
});

// A second of a 440 Hz tone as 16-bit stereo PCM WAV.
function toneWav(seconds = 3, rate = 44100) {
  const frames = seconds * rate;
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 8000);
    data.writeInt16LE(v, i * 4);
    data.writeInt16LE(v, i * 4 + 2);
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(2, 22); h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 4, 28); h.writeUInt16LE(4, 32); h.writeUInt16LE(16, 34); h.write('data', 36); h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

test('library audio plays and seeks through local-file addresses; nothing else is reachable', async () => {
  const { home, data } = dataHomeWith('{"cds":[]}');
  mkdirSync(join(data, 'audio', 'd1'), { recursive: true });
  writeFileSync(join(data, 'audio', 'd1', '01 Tone.wav'), toneWav());
  const flac = spawnSync('flac', ['--silent', '--force', '-o', join(data, 'audio', 'd1', '02 Tone.flac'), join(data, 'audio', 'd1', '01 Tone.wav')]);
  writeFileSync(join(home, 'outside.wav'), toneWav(1));
  const app = await Desktop.start({ dataHome: home });
  try {
    const play = (path) => app.asyncScript(`
      const a = new Audio(window.__ORBO_SHELL__.fileUrl(${JSON.stringify(path)}));
      await a.play();
      await new Promise((ok, fail) => {
        const t = setTimeout(() => fail('no progress'), 8000);
        a.addEventListener('timeupdate', () => { if (a.currentTime > 0.2) { clearTimeout(t); ok(); } });
      });
      a.currentTime = 2.0;
      await new Promise((ok) => a.addEventListener('seeked', ok, { once: true }));
      const at = a.currentTime;
      a.pause();
      return { duration: Math.round(a.duration), at };`);
    const wav = await play(join(data, 'audio', 'd1', '01 Tone.wav'));
    assert.equal(wav.ok?.duration, 3, JSON.stringify(wav));
    assert.ok(wav.ok.at >= 1.9, JSON.stringify(wav));
    if (flac.status === 0) {
      const f = await play(join(data, 'audio', 'd1', '02 Tone.flac'));
      assert.equal(f.ok?.duration, 3, JSON.stringify(f));
    }
    const outside = await app.asyncScript(`
      const r = await fetch(window.__ORBO_SHELL__.fileUrl(${JSON.stringify(join(home, 'outside.wav'))})).catch(() => null);
      return r ? r.status : 'blocked';`);
    assert.ok(outside.ok === 404 || outside.ok === 'blocked', JSON.stringify(outside));
  } finally {
    await app.stop();
  }
});
