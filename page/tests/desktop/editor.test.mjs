// The item editor and the release profile in the real window: audio added through the scripted file
// dialog, saved with the item; the profile lists the files with lengths read from them and plays one;
// an unchanged item closes without a question.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';

function wav(seconds, rate = 8000) {
  const n = seconds * rate, b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return b;
}

// Page helpers sent with each script: waiting, typing into a field, pressing a key.
const HELP = `
  const wait = async (fn, ms = 15000) => { const end = Date.now() + ms; for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw new Error('timed out: ' + fn); await new Promise((r) => setTimeout(r, 50)); } };
  const type = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); };
  const $ = (s) => document.querySelector(s);
  const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));`;

test('audio added in the editor is saved, listed with lengths read from the files and plays', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-editor-'));
  mkdirSync(join(home, 'src'));
  writeFileSync(join(home, 'src', '2 Sarabande.wav'), wav(4));
  writeFileSync(join(home, 'src', '1 Prelude.wav'), wav(3));
  const script = join(home, 'dialogs');
  writeFileSync(script, JSON.stringify({ paths: [join(home, 'src', '2 Sarabande.wav'), join(home, 'src', '1 Prelude.wav')] }) + '\n');
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SCRIPTED_DIALOGS: script } });
  try {
    const added = await app.asyncScript(`${HELP}
      await wait(() => document.body.dataset.state === 'ready');
      $('#open-add').click();
      await wait(() => !$('#win-cd').hidden);
      type($('#title'), 'Suite');
      $('#works-set > summary').click();
      type($('.work-row .work-title'), 'Suite No. 1');
      type($('.work-row .track-title'), 'Prelude');
      $('.work-row .add-track').click();
      type(document.activeElement, 'Sarabande');
      if ($('#form-audio-set').hidden) throw new Error('no audio block');
      $('#audio-add').click();
      await wait(() => document.querySelectorAll('#form-audio .audio-row').length === 2);
      const rows = [...document.querySelectorAll('#form-audio .audio-row')].map((r) => [r.querySelector('.audio-name').textContent, r.querySelector('select').value]);
      $('#submit').click();
      await wait(() => $('#win-cd').hidden && window.__ORBO_PAGE__.state.cds.length === 1);
      const item = window.__ORBO_PAGE__.state.cds[0];
      return { rows, id: item.id, audio: item.audio };`);
    assert.ok(added.ok, JSON.stringify(added));
    assert.deepEqual(added.ok.rows, [['1 Prelude.wav', '1'], ['2 Sarabande.wav', '2']]);
    assert.ok(added.ok.audio.every((a) => a.file.startsWith(added.ok.id + '/')));

    const shown = await app.asyncScript(`${HELP}
      window.__ORBO_PROFILE__.openDetail(args[0], true);
      await wait(() => $('#profile-audio'));
      await wait(() => window.__ORBO_PAGE__.state.cds[0].works[0].tracks.map((t) => t.duration).join() === '0:03,0:04');
      await wait(() => $('#audio-play-0') && !$('#audio-play-0').disabled);
      $('#audio-play-0').click();
      const player = () => window.__ORBO_AUDIO__.player();
      await wait(() => player() && !player().paused && player().currentTime > 0.3);
      const label = $('#audio-play-0').getAttribute('aria-label');
      key('Escape');
      await wait(() => $('#win-detail').hidden);
      window.__ORBO_EDITOR__.startEdit(args[0]);
      await wait(() => !$('#win-cd').hidden);
      key('Escape');
      await wait(() => $('#win-cd').hidden);
      return { label, asked: !$('#win-cd-unsaved').hidden };`, added.ok.id);
    assert.ok(shown.ok, JSON.stringify(shown));
    assert.equal(shown.ok.label, 'Play 1. Prelude');
    assert.equal(shown.ok.asked, false);
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});
