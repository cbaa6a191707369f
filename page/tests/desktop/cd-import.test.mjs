// The real program under a display with an image drive: list the drive, read the disc, rip it to
// WAV, poll to "done" and adopt the tracks, all through the window's command bridge.
// Run: xvfb-run -a node --test page/tests/desktop/cd-import.test.mjs   (ORBO_BINARY as for the
// desktop tests)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';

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
