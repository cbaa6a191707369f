// The player in the real window: generated WAV, FLAC, MP3, Ogg Opus and M4A files play through the
// window's file addresses; Next, Previous, seek, repeat, shuffle, the queue panel, closing; the
// queue comes back after a reload; removals; a saved playlist; and the desktop's media controls
// (MPRIS on a private session bus) act on the page and show the current title.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';

function tone(path, seconds, freq, codec = []) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `sine=frequency=${freq}:duration=${seconds}`, ...codec, '-y', path]);
}

const track = (title, d) => ({ title, duration: d });
const entry = (id, name, track) => ({ file: `${id}/${name}`, name, size: 1, track });

function collection() {
  return {
    meta: { albums: [], playlists: [], order: { all: [], music: [] }, settings: {} },
    cds: [
      { id: 'd1', title: 'Three Pieces', composer: 'Test Composer', addedAt: 2,
        works: [{ title: 'Suite', composer: '', tracks: [track('Prelude', '0:08'), track('Air', '0:08'), track('Gigue', '0:08'), track('Coda', '0:08')] }],
        audio: [entry('d1', 'one.wav', 1), entry('d1', 'two.flac', 2), entry('d1', 'three.mp3', 3), entry('d1', 'ghost.wav', 4)] },
      { id: 'd2', title: 'Two More', composer: 'Other Composer', addedAt: 1,
        works: [{ title: 'Pair', composer: '', tracks: [track('First', '0:08'), track('Second', '0:08')] }],
        audio: [entry('d2', 'four.ogg', 1), entry('d2', 'five.m4a', 2)] },
    ],
  };
}

function startBus(dir) {
  const out = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1', `--address=unix:path=${join(dir, 'bus')}`], { encoding: 'utf8' });
  const [address, pid] = out.trim().split('\n');
  return { address, pid: Number(pid) };
}

function gdbus(bus, ...args) {
  return execFileSync('gdbus', args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, encoding: 'utf8' });
}

test('the player in the real window, with the desktop media controls', async () => {
  const home = mkdtempSync(join(tmpdir(), 'orbo-e2e-player-'));
  const data = join(home, 'com.zem.collection');
  for (const id of ['d1', 'd2']) mkdirSync(join(data, 'audio', id), { recursive: true });
  writeFileSync(join(data, 'collection.json'), JSON.stringify(collection()));
  tone(join(data, 'audio', 'd1', 'one.wav'), 8, 330);
  tone(join(data, 'audio', 'd1', 'two.flac'), 8, 392);
  tone(join(data, 'audio', 'd1', 'three.mp3'), 8, 440);
  tone(join(data, 'audio', 'd2', 'four.ogg'), 8, 494, ['-c:a', 'libopus']);
  tone(join(data, 'audio', 'd2', 'five.m4a'), 8, 523, ['-c:a', 'aac']);
  const bus = startBus(home);
  const app = await Desktop.start({ dataHome: home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  const P = 'window.__ORBO_PLAYER__';
  const state = () => app.script(`const p = ${P}.player; const a = document.getElementById('player-audio');
    return { cur: p.queue[p.index]?.file ?? null, n: p.queue.length, paused: a.paused, t: a.currentTime, src: a.getAttribute('src') || '' };`);
  const until = async (check, what, ms = 20000) => {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      last = await state();
      if (check(last)) return last;
      await new Promise((r) => setTimeout(r, 150));
    }
    throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
  };
  const playingFile = (file) => until((s) => s.cur === file && !s.paused && s.t > 0.2, `${file} playing`);
  const waitTrue = async (expr, what, ms = 15000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await app.script(`return !!(${expr})`)) return;
      await new Promise((r) => setTimeout(r, 150));
    }
    throw new Error('timed out waiting for ' + what);
  };
  const click = (id) => app.script(`document.getElementById(${JSON.stringify(id)}).click()`);
  try {
    assert.equal(await app.script(`return typeof ${P}`), 'object');
    // Play the first item as a set: each format in turn, with Next.
    const played = await app.asyncScript(`const cds = window.__ORBO_PAGE__.state.cds; return ${P}.playSet([cds.find((c) => c.id === 'd1')], true);`);
    assert.deepEqual(played, { ok: null });
    let s = await playingFile('d1/one.wav');
    assert.equal(s.n, 3, 'the missing file is not queued');
    await waitTrue('document.getElementById("pl-title").textContent === "1. Prelude"', 'the title in the bar');
    await click('pl-next');
    await playingFile('d1/two.flac');
    await click('pl-next');
    await playingFile('d1/three.mp3');
    await waitTrue('document.getElementById("pl-next").disabled', 'Next disabled at the end');
    // Within 3 s Previous goes back; after it, it restarts the track.
    await click('pl-prev');
    await playingFile('d1/two.flac');
    await app.script(`const s = document.getElementById('pl-seek'); s.value = '600'; s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change'));`);
    s = await until((x) => x.t >= 4.5, 'the seek');
    await click('pl-prev');
    s = await until((x) => x.t < 2 && x.cur === 'd1/two.flac', 'the restart');
    // Repeat one: the end of the track plays it again.
    await click('pl-repeat');
    await click('pl-repeat');
    await app.script(`document.getElementById('player-audio').currentTime = 7.6`);
    await until((x) => x.cur === 'd1/two.flac' && x.t < 3 && !x.paused, 'the repeat');
    await click('pl-repeat');
    // The other formats: Ogg Opus and M4A, queued after the first item.
    await app.asyncScript(`const cds = window.__ORBO_PAGE__.state.cds; return ${P}.playSet([cds.find((c) => c.id === 'd2')], false);`);
    await until((x) => x.n === 5 && x.cur === 'd1/two.flac', 'the second item queued');
    await app.script(`${P}.jumpTo(3, true)`);
    await playingFile('d2/four.ogg');
    await click('pl-next');
    await playingFile('d2/five.m4a');
    // Shuffle: a round visits every other entry.
    await click('pl-shuffle');
    const seen = new Set();
    for (let i = 0; i < 4; i++) {
      await click('pl-next');
      seen.add((await until((x) => !x.paused && x.t > 0.1, 'a shuffled track')).cur);
      await new Promise((r) => setTimeout(r, 300));
    }
    assert.equal(seen.size, 4);
    await click('pl-shuffle');
    // The queue panel: two disc rows.
    await click('pl-list-btn');
    await waitTrue('document.querySelectorAll("#pl-items > li.pl-row.disc").length === 2', 'two disc rows');

    // The desktop's media controls: WebKit's own MPRIS player on the session bus.
    const names = gdbus(bus, 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames');
    const mpris = /'(org\.mpris\.MediaPlayer2\.[^']+)'/.exec(names)?.[1];
    assert.ok(mpris, 'an MPRIS player is on the bus: ' + names);
    const before = await state();
    gdbus(bus, 'call', '--session', '--dest', mpris, '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.mpris.MediaPlayer2.Player.PlayPause');
    await until((x) => x.paused, 'PlayPause from the desktop');
    gdbus(bus, 'call', '--session', '--dest', mpris, '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.mpris.MediaPlayer2.Player.PlayPause');
    await until((x) => !x.paused, 'PlayPause again');
    const nextIndex = await app.script(`return ${P}.player.index + 1`);
    gdbus(bus, 'call', '--session', '--dest', mpris, '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.mpris.MediaPlayer2.Player.Next');
    const after = await until((x) => x.cur !== before.cur && !x.paused, 'Next from the desktop');
    assert.equal(await app.script(`return ${P}.player.index`), nextIndex);
    // The bar is drawn again once the new track plays.
    let title = '';
    let meta = '';
    for (let i = 0; i < 30 && !(title && meta.includes(`'xesam:title': <'${title}'>`)); i++) {
      title = await app.script('return document.getElementById("pl-title").textContent');
      meta = gdbus(bus, 'call', '--session', '--dest', mpris, '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.freedesktop.DBus.Properties.Get', 'org.mpris.MediaPlayer2.Player', 'Metadata');
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(meta.includes(`'xesam:title': <'${title}'>`), meta);
    assert.ok(meta.includes('Test Composer') || meta.includes('Other Composer'), meta);
    void after;

    // A reload brings the queue back, paused, on the same entry.
    const cur = (await state()).cur;
    await app.script('location.reload()');
    await new Promise((r) => setTimeout(r, 1500));
    s = await until((x) => x.n === 5, 'the restored queue', 20000);
    assert.equal(s.cur, cur);
    assert.equal(s.paused, true);
    await waitTrue('!document.getElementById("player").hidden', 'the bar after the reload');

    // A saved playlist played from its third entry, which is not on this computer: its first plays.
    await app.asyncScript(`return window.__ORBO_PAGE__.commitMeta((m) => m.playlists.push({ id: 'p1', name: 'Mix', items: [
      { cdId: 'd2', file: 'd2/five.m4a' }, { cdId: 'd1', file: 'd1/one.wav' }, { cdId: 'd1', file: 'd1/ghost.wav' }, { cdId: 'd1', file: 'd1/three.mp3' }] }));`);
    await app.asyncScript(`return ${P}.playPlaylist(window.__ORBO_PAGE__.state.meta.playlists[0], 2);`);
    s = await playingFile('d2/five.m4a');
    assert.equal(s.n, 3);
    // Removing the item: its entries leave the queue and the playlist.
    await app.asyncScript(`return window.__ORBO_PAGE__.state.backend.remove('d2');`);
    await until((x) => x.n === 2 && x.cur === 'd1/one.wav', 'the removal');
    assert.deepEqual(await app.script('return window.__ORBO_PAGE__.state.meta.playlists[0].items.map((e) => e.file)'), ['d1/one.wav', 'd1/ghost.wav', 'd1/three.mp3']);
    // Closing the player.
    await app.script(`${P}.closePlayer()`);
    s = await until((x) => x.n === 0, 'the closed player');
    assert.equal(s.src, '');
    await waitTrue('document.getElementById("player").hidden', 'the bar hidden');
  } finally {
    await app.stop();
    try {
      process.kill(bus.pid);
    } catch {}
    removeQuietly(home);
  }
});
