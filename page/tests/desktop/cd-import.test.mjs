// The real program under a display with an image drive: list the drive, read the disc, rip it to
// WAV, poll to "done" and adopt the tracks, all through the window's command bridge.
// Run: xvfb-run -a node --test page/tests/desktop/cd-import.test.mjs   (ORBO_BINARY as for the
// desktop tests)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';
import { startLookupStandin } from '../../../tools/standins/lookup/server.mjs';
import { discSectors } from '../../../tools/standins/lookup/data.mjs';

test('an image drive is read, ripped to WAV and adopted through the window', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-cd-e2e-'));
  const cue = execFileSync('node', [join(import.meta.dirname, '..', '..', '..', 'tools', 'disc-image', 'make-disc-image.mjs'), join(home, 'discs'), 'disc', '--sectors', '7,33,150'])
    .toString()
    .trim();
  const app = await Desktop.start({ dataHome: home, env: { ORBO_CD_IMAGES: cue } });
  try {
    const invoke = (name, args) => app.asyncScript(`return window.__ORBO_SHELL__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})`);
    const drives = (await invoke('list_cd_drives', {})).ok;
    assert.equal(drives.at(-1), 'img0');

    const disc = (await invoke('read_cd_disc', { driveId: 'img0' })).ok;
    assert.deepEqual(disc.tracks.map((t) => t.sectors), [7, 33, 150]);

    const jobId = (await invoke('start_cd_import', { driveId: 'img0', fingerprint: disc.fingerprint, format: 'wav' })).ok;
    assert.match(jobId, /^rip-\d+-\d+$/);
    let status;
    for (let i = 0; i < 400; i++) {
      status = (await invoke('cd_import_status', { jobId })).ok;
      if (status.state !== 'copying') break;
      await new Promise((r) => setTimeout(r, 250));
    }
    assert.deepEqual(status, { id: jobId, state: 'done', track: 3, tracks: 3, progress: 100, code: '' });

    const entries = (await invoke('adopt_cd_import', { jobId, cdId: 'd1' })).ok;
    assert.deepEqual(entries.map((e) => e.name), ['Track 01.wav', 'Track 02.wav', 'Track 03.wav']);
    const bin = readFileSync(join(home, 'discs', 'disc.bin'));
    const audio = join(home, 'com.zem.collection', 'audio');
    const third = readFileSync(join(audio, entries[2].file));
    assert.equal(entries[2].size, statSync(join(audio, entries[2].file)).size);
    assert.ok(third.subarray(44).equals(bin.subarray(40 * 2352)));
    assert.ok(existsSync(join(home, 'com.zem.collection', 'cd-imports', jobId, 'adopted.json')));
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});

// Page helpers sent with each script: waiting, choosing in a select, reading the drive status.
const HELP = `
  const wait = async (fn, ms = 30000) => { const end = Date.now() + ms; for (;;) { const v = fn(); if (v) return v; if (Date.now() > end) throw new Error('timed out: ' + fn + ' status: ' + status()); await new Promise((r) => setTimeout(r, 40)); } };
  const $ = (s) => document.querySelector(s);
  const status = () => $('#drive-status')?.textContent ?? '';
  const choose = (sel, v) => { const s = $(sel); s.value = v; s.dispatchEvent(new Event('change', { bubbles: true })); };
  const readDisc = async (drive) => {
    choose('#drive-device', drive);
    $('#drive-read').click();
    await wait(() => !$('#drive-preview').hidden);
  };`;

test('the editor’s drive panel copies a disc into the draft, cancels, notices a swap, and saves or discards', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-cd-panel-'));
  const make = (name, ...args) =>
    execFileSync('node', [join(import.meta.dirname, '..', '..', '..', 'tools', 'disc-image', 'make-disc-image.mjs'), join(home, 'discs'), name, ...args]).toString().trim();
  const plain = make('plain', '--seconds', '2,3,4');
  const slow = make('slow', '--seconds', '20,20', '--faults', '{"readDelayMs":150}', '--seed', '2');
  const swap = make('swap', '--seconds', '5,5', '--faults', '{"swapAfterReads":2}', '--seed', '3');
  const app = await Desktop.start({ dataHome: home, env: { ORBO_CD_IMAGES: [plain, slow, swap].join(':') } });
  const audio = join(home, 'com.zem.collection', 'audio');
  try {
    const first = await app.asyncScript(`${HELP}
      await wait(() => document.body.dataset.state === 'ready');
      $('#open-add').click();
      await wait(() => !$('#win-cd').hidden);
      if ($('#drive-slot').hidden) throw new Error('no drive section for a CD');
      $('#drive-open').click();
      await wait(() => $('#drive-device').options.length === 3 && !$('#drive-read').disabled);
      const drives = [...$('#drive-device').options].map((o) => o.value);
      const ready = status();

      // A slow disc: the copy locks the editor and shows progress; cancelling keeps nothing.
      await readDisc('img1');
      const layout = status();
      const rows = [...document.querySelectorAll('#drive-tracks li')].map((li) => li.textContent);
      $('#drive-copy').click();
      await wait(() => status().startsWith('Copying track'));
      const locked = $('#title').disabled && !$('#drive-cancel').disabled && !$('#drive-progress').hidden;
      $('#drive-cancel').click();
      await wait(() => status() === 'Copying cancelled. No imported audio was kept.');
      const unlocked = !$('#title').disabled && $('#drive-cancel').hidden;
      const afterCancel = window.__ORBO_EDITOR__.busy() || document.querySelectorAll('#form-audio .audio-row').length;

      // A disc swapped during the copy.
      await readDisc('img2');
      $('#drive-copy').click();
      await wait(() => !status().startsWith('Copying') && !status().startsWith('Cancelling'));
      const swapped = status();

      // The plain disc, to FLAC, into the draft; the empty works get the disc's tracks.
      await readDisc('img0');
      choose('#drive-format', 'flac');
      $('#drive-copy').click();
      await wait(() => status() === 'Audio copied into this draft. Review the details and choose Save to keep the CD.');
      await wait(() => document.querySelectorAll('#form-audio .audio-row').length === 3);
      const draft = [...document.querySelectorAll('#form-audio .audio-row')].map((r) => [r.querySelector('.audio-name').textContent, r.querySelector('select').value]);
      const tracks = [...document.querySelectorAll('.work-row .track-row')].map((r) => [r.querySelector('.track-title').value, r.querySelector('.track-len').value]);
      $('#title').value = 'From the drive';
      $('#title').dispatchEvent(new Event('input', { bubbles: true }));
      $('#submit').click();
      await wait(() => $('#win-cd').hidden && window.__ORBO_PAGE__.state.cds.length === 1);
      const item = window.__ORBO_PAGE__.state.cds[0];
      return { drives, ready, layout, rows, locked, unlocked, afterCancel, swapped, draft, tracks, audio: item.audio, works: item.works };`);
    assert.ok(first.ok, JSON.stringify(first));
    const r = first.ok;
    assert.deepEqual(r.drives, ['img0', 'img1', 'img2']);
    assert.equal(r.ready, 'Insert an audio CD, then choose Read disc.');
    assert.equal(r.layout, '2 tracks read. Review the durations, then copy audio.');
    assert.deepEqual(r.rows, ['1Track 10:20', '2Track 20:20']);
    assert.ok(r.locked && r.unlocked);
    assert.equal(r.afterCancel, 0);
    assert.equal(r.swapped, 'The disc was ejected or changed. Read the disc again before retrying.');
    assert.deepEqual(r.draft, [['Track 01.flac', '1'], ['Track 02.flac', '2'], ['Track 03.flac', '3']]);
    assert.deepEqual(r.tracks, [['Track 1', '0:02'], ['Track 2', '0:03'], ['Track 3', '0:04']]);
    assert.deepEqual(r.audio.map((a) => a.track), [1, 2, 3]);
    for (const a of r.audio) assert.equal(readFileSync(join(audio, a.file)).subarray(0, 4).toString(), 'fLaC');

    // Copied into a new item, then discarded: the copies are deleted again.
    const second = await app.asyncScript(`${HELP}
      $('#open-add').click();
      await wait(() => !$('#win-cd').hidden);
      $('#drive-open').click();
      await wait(() => $('#drive-device').options.length === 3 && !$('#drive-read').disabled);
      await readDisc('img0');
      choose('#drive-format', 'wav');
      $('#drive-copy').click();
      await wait(() => status().startsWith('Audio copied'));
      await wait(() => document.querySelectorAll('#form-audio .audio-row').length === 3);
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await wait(() => !$('#win-cd-unsaved').hidden);
      $('#unsaved-discard').click();
      await wait(() => $('#win-cd').hidden);
      return true;`);
    assert.ok(second.ok, JSON.stringify(second));
    const saved = new Set(r.audio.map((a) => a.file));
    const left = () => readdirSync(audio, { recursive: true }).filter((f) => /\.(wav|flac)$/.test(f));
    for (let i = 0; i < 100 && left().some((f) => f.endsWith('.wav')); i++) await new Promise((res) => setTimeout(res, 100));
    assert.deepEqual(left().sort(), [...saved].sort());
  } finally {
    await app.stop();
    removeQuietly(home);
  }
});

test('an enhanced CD in the drive is found online through the stand-in and fills the editor', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-cd-find-'));
  // The stand-in's sonatas disc with a data session after its audio: the disc id is the audio session's.
  const cue = execFileSync('node', [join(import.meta.dirname, '..', '..', '..', 'tools', 'disc-image', 'make-disc-image.mjs'), join(home, 'discs'), 'sonatas',
    '--sectors', [...discSectors(5001), 3000].join(','), '--data-last', '--silent']).toString().trim();
  const standin = await startLookupStandin({ token: 'standin-token-0001' });
  const settings = join(home, 'settings.json');
  writeFileSync(settings, JSON.stringify({ discogsApi: standin.base + '/discogs', musicBrainz: standin.base + '/mb', coverArtArchive: standin.base + '/caa' }));
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  writeFileSync(join(home, 'com.zem.collection', 'discogs-token'), 'standin-token-0001\n');
  chmodSync(join(home, 'com.zem.collection', 'discogs-token'), 0o600);
  const app = await Desktop.start({ dataHome: home, env: { ORBO_CD_IMAGES: cue, ORBO_SETTINGS_FILE: settings, ORBO_NO_SECRET_SERVICE: '1' } });
  try {
    const r = await app.asyncScript(`${HELP}
      const msg = () => $('#drive-find-msg').textContent;
      const form = () => ({
        title: $('#title').value, composer: $('#composer').value, catalogNo: $('#catalogNo').value, barcode: $('#barcode').value,
        marked: ['title', 'catalogNo', 'barcode'].every((f) => $('#' + f).classList.contains('lookup-filled')),
        tracks: [...document.querySelectorAll('.work-row .track-row')].map((r) => [r.querySelector('.track-title').value, r.querySelector('.track-len').value]),
      });
      await wait(() => document.body.dataset.state === 'ready');
      $('#open-add').click();
      await wait(() => !$('#win-cd').hidden);
      $('#drive-open').click();
      await wait(() => !$('#drive-read').disabled && $('#drive-device').options.length > 0);
      await readDisc('img0');
      const kind = $('#drive-kind').textContent;
      const rows = document.querySelectorAll('#drive-tracks li').length;
      $('#drive-find').click();
      await wait(() => /releases with this disc/.test(msg()));
      const found = msg();
      const lines = [...document.querySelectorAll('#drive-found li')].map((li) => li.textContent);
      // The Japanese pressing is known to MusicBrainz only: the release itself fills the editor.
      $('#drive-use-1').click();
      await wait(() => /from MusicBrainz/.test(msg()));
      const fromMb = { msg: msg(), ...form() };
      // The British one is found on Discogs by its barcode.
      $('#drive-use-0').click();
      await wait(() => /from Discogs/.test(msg()));
      const fromDiscogs = { msg: msg(), ...form() };
      return { kind, rows, found, lines, fromMb, fromDiscogs };`);
    assert.ok(r.ok, JSON.stringify(r));
    const v = r.ok;
    assert.equal(v.kind, 'Audio tracks 1–4 of an enhanced CD (track 5 holds data and is not copied).');
    assert.equal(v.rows, 4);
    assert.equal(v.found, 'MusicBrainz has 2 releases with this disc. Choose the one you own to fill in the editor.');
    assert.match(v.lines[0], /Piano Sonatas No\. 1 & 2.*GB · 1991-03-01 · Orbis Classics ORB 1001 · CD · 5012345000114/);
    assert.match(v.lines[1], /ベートーヴェン：ピアノ・ソナタ第1番・第2番.*JP/);
    assert.match(v.fromMb.msg, /^Filled in \d+ fields from MusicBrainz\./);
    assert.deepEqual({ ...v.fromMb, msg: undefined, tracks: undefined }, {
      msg: undefined, tracks: undefined, title: 'ベートーヴェン：ピアノ・ソナタ第1番・第2番', composer: 'ルートヴィヒ・ヴァン・ベートーヴェン',
      catalogNo: 'ORBJ-1001', barcode: v.fromMb.barcode, marked: true,
    });
    assert.match(v.fromMb.barcode, /^4987654/);
    assert.deepEqual(v.fromMb.tracks.map((t) => t[1]), ['5:11', '6:12', '5:13', '6:14']);
    assert.equal(v.fromMb.tracks[0][0], 'Allegro Ma Non Troppo');
    assert.match(v.fromDiscogs.msg, /^Filled in \d+ fields from Discogs\./);
    assert.equal(v.fromDiscogs.title, 'Piano Sonatas No. 1 & 2');
    assert.equal(v.fromDiscogs.catalogNo, 'ORB 1001');
    assert.equal(v.fromDiscogs.tracks.length, 4);
    assert.ok(standin.log.some((l) => l.path.startsWith('/mb/ws/2/discid/') && /toc=1\+4\+/.test(l.query)));
  } finally {
    await app.stop();
    standin.close();
    removeQuietly(home);
  }
});
