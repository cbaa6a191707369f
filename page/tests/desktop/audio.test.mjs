// Audio added through the (scripted) file dialog, and the library moved to another folder, play
// and seek in the real window; files outside the library stay out of reach.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { Desktop, removeQuietly } from './webdriver.mjs';

function wav(seconds, rate = 8000) {
  const n = seconds * rate, b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return b;
}

test('audio added through the scripted dialog plays and seeks', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-audio-'));
  mkdirSync(join(home, 'src'));
  writeFileSync(join(home, 'src', 'one.wav'), wav(20));
  writeFileSync(join(home, 'src', 'two.wav'), wav(3));
  writeFileSync(join(home, 'src', 'three.wav'), wav(20));
  execFileSync('flac', ['--silent', '-o', join(home, 'src', 'three.flac'), join(home, 'src', 'three.wav')]);
  const script = join(home, 'dialogs');
  writeFileSync(script, JSON.stringify({ paths: [join(home, 'src', 'one.wav'), join(home, 'src', 'two.wav'), join(home, 'src', 'three.flac')] }) + '\n' +
    JSON.stringify({ paths: [join(home, 'drive')] }) + '\n');
  mkdirSync(join(home, 'drive'));
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SCRIPTED_DIALOGS: script } });
  try {
    const added = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('add_audio', { cdId: 'd1' })`);
    assert.deepEqual(added.ok.map((e) => e.file), ['d1/one.wav', 'd1/two.wav', 'd1/three.flac']);
    const moved = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('choose_audio_location')`);
    assert.equal(moved.ok, join(home, 'drive', 'ORBO Audio'));
    for (const name of ['one.wav', 'three.flac']) {
      const r = await app.asyncScript(`
      const root = await window.__ORBO_SHELL__.invoke('audio_root_dir');
      const a = new Audio(window.__ORBO_SHELL__.fileUrl(root + '/d1/${name}'));
      document.body.append(a);
      await a.play();
      const t0 = a.currentTime;
      await new Promise((r) => setTimeout(r, 1500));
      const t1 = a.currentTime;
      a.currentTime = 15;
      await new Promise((r) => a.addEventListener('seeked', r, { once: true }));
      await new Promise((r) => setTimeout(r, 500));
      return { t0, t1, t2: a.currentTime, duration: a.duration, src: a.src };`);
      assert.ok(r.ok.t1 > r.ok.t0, 'time advances');
      assert.ok(r.ok.t2 >= 15, 'seeks');
    }
    const outside = await app.asyncScript(`
      const a = new Audio(window.__ORBO_SHELL__.fileUrl(${JSON.stringify(join(home, 'src', 'one.wav'))}));
      return await a.play().then(() => 'played', (e) => 'refused');`);
    assert.equal(outside.ok, 'refused');
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});
