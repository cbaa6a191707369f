// The player, the play queue panel and saved playlists in Chromium, with generated WAV files served
// with byte ranges: playing, Next/Previous, repeat, shuffle, seeking, removal, dragging, restoring
// the queue after a reload, the playlist view and its menus.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { servePlayer } from './player-harness.mjs';
import { audioFiles, here, items, meta, seed } from './player-fixture.mjs';

let srv;
let browser;
let page;

const q = () => page.evaluate(() => {
  const p = window.__PL__.player.player;
  return { files: p.queue.map((e) => e.file), index: p.index, cur: p.queue[p.index]?.file ?? null };
});
const playing = () => page.evaluate(() => !document.getElementById('player-audio').paused);
const waitPlaying = (file) => page.waitForFunction((file) => {
  const a = document.getElementById('player-audio');
  return !a.paused && a.currentTime > 0 && a.getAttribute('src').endsWith(file);
}, file);
const attrIs = (sel, name, value) => page.waitForFunction(([sel, name, value]) => document.querySelector(sel)?.getAttribute(name) === value, [sel, name, value]);
const focused = () => page.evaluate(() => document.activeElement?.id ?? '');

async function open(extra = {}) {
  page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  page.on('pageerror', (e) => assert.fail(e.message));
  await page.addInitScript(seed(), { items, meta, here, extra });
  await page.goto(srv.base);
  await page.waitForFunction(() => window.__PL__?.state.loaded);
}
async function showPlaylist(id) {
  await page.evaluate((id) => window.__PL__.show('pl:' + id), id);
  await page.evaluate(() => window.__PL__.renderNow());
  await page.waitForSelector('#plv');
  // Presence arrives shortly after the first drawing.
  await page.waitForFunction(() => window.__PL__.present.size >= 6);
  await page.evaluate(() => window.__PL__.renderNow());
}

before(async () => {
  srv = await servePlayer(audioFiles());
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--no-first-run', '--disable-background-networking'],
  });
});
after(async () => {
  await browser?.close();
  srv?.close();
});
beforeEach(async () => {
  await page?.close();
});

describe('playing a saved playlist', () => {
  test('from its third entry when that one is not here: the first playable plays; Next, Previous, repeat, shuffle, seek', async () => {
    await open();
    await showPlaylist('p1');
    // Row 3 is the Chopin track, on another computer: its play button is disabled, and the row says so.
    const rows = await page.$$eval('#plv-rows > li.plv-row', (l) => l.map((r) => [r.dataset.state, r.querySelector('.pl-row-sub')?.textContent]));
    assert.deepEqual(rows.map((r) => r[0]), ['', '', 'gone', '', 'gone']);
    assert.equal(rows[2][1], 'Nocturnes · not on this computer');
    assert.equal(await page.textContent('#plv-count'), '6 tracks · 36:10');
    await page.evaluate(() => window.__PL__.playPlaylist(window.__PL__.state.meta.playlists[0], 3));
    await waitPlaying('d1/01.wav');
    assert.deepEqual(await q(), { files: ['d1/01.wav', 'd1/02.wav', 'd2/01.wav', 'd1/04.wav'], index: 0, cur: 'd1/01.wav' });
    assert.equal(await page.isVisible('#player'), true);
    assert.equal(await page.textContent('#pl-title'), '1. Allegro con brio');
    assert.equal(await page.textContent('#pl-disc'), 'Symphony No. 5');
    assert.equal(await page.isDisabled('#pl-prev'), true);

    await page.click('#pl-next');
    await waitPlaying('d1/02.wav');
    assert.equal(await page.isDisabled('#pl-prev'), false);
    // Seek to the middle: the slider position becomes the time.
    await page.evaluate(() => {
      const s = document.getElementById('pl-seek');
      s.value = '500';
      s.dispatchEvent(new Event('input', { bubbles: true }));
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.waitForFunction(() => document.getElementById('player-audio').currentTime >= 3.4);
    // After more than 3 s Previous restarts the track; within 3 s it goes back.
    await page.click('#pl-prev');
    await page.waitForFunction(() => document.getElementById('player-audio').currentTime < 1);
    assert.equal((await q()).cur, 'd1/02.wav');
    await page.click('#pl-prev');
    await waitPlaying('d1/01.wav');

    // Repeat: off → all → one; with one, the end of the track plays it again.
    await page.click('#pl-repeat');
    await attrIs('#pl-repeat', 'aria-label', 'Repeat: all');
    await page.click('#pl-repeat');
    await attrIs('#pl-repeat', 'aria-label', 'Repeat: this track');
    await page.waitForSelector('#pl-repeat-one', { state: 'visible' });
    await page.evaluate(() => (document.getElementById('player-audio').currentTime = 5.7));
    await page.waitForFunction(() => document.getElementById('player-audio').currentTime < 2 && !document.getElementById('player-audio').paused);
    assert.equal((await q()).cur, 'd1/01.wav');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zem.playmode'))), { shuffle: false, repeat: 'one', volume: 1, muted: false });

    // Shuffle with repeat off: after every other entry was played, Next is disabled.
    await page.click('#pl-repeat');
    await page.click('#pl-shuffle');
    await attrIs('#pl-shuffle', 'aria-pressed', 'true');
    const seen = new Set([(await q()).cur]);
    for (let i = 0; i < 3; i++) {
      await page.click('#pl-next');
      await page.waitForFunction((n) => window.__PL__.player.player.played.length === n, i + 1);
      seen.add((await q()).cur);
    }
    assert.equal(seen.size, 4);
    await page.evaluate(() => window.__PL__.renderNow());
    assert.equal(await page.isDisabled('#pl-next'), true);
    // Previous walks back through the shuffle history.
    const order = await page.evaluate(() => window.__PL__.player.player.history.map((e) => e.file));
    await page.click('#pl-prev');
    await page.waitForFunction((f) => window.__PL__.player.player.queue[window.__PL__.player.player.index].file === f, order[2]);
  });

  test('a track whose audio is slow to come is shown in the bar before it plays', async () => {
    await open();
    srv.stall('d1/03.wav', true);
    try {
      await page.evaluate(() => window.__PL__.player.playAudio(window.__PL__.state.cds.find((c) => c.id === 'd1'), 'd1/03.wav'));
      await page.waitForFunction(() => document.getElementById('pl-title')?.textContent === '3. Scherzo');
      assert.equal(await page.isVisible('#player'), true);
      assert.equal(await page.evaluate(() => document.getElementById('player-audio').readyState), 0);
    } finally {
      srv.stall('d1/03.wav', false);
    }
    await waitPlaying('d1/03.wav');
    await attrIs('#pl-play', 'aria-label', 'Pause');
  });

  test('Space toggles play outside controls; mute and volume are drawn and kept', async () => {
    await open();
    await page.evaluate(() => window.__PL__.playPlaylist(window.__PL__.state.meta.playlists[0], 0));
    await waitPlaying('d1/01.wav');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('player-audio').paused);
    await attrIs('#pl-play', 'aria-label', 'Play');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.getElementById('player-audio').paused);
    // In a field Space types.
    await page.focus('#search');
    await page.keyboard.press('Space');
    assert.equal(await playing(), true);
    await page.click('#pl-mute');
    await attrIs('#pl-mute', 'aria-label', 'Unmute');
    assert.equal(await page.evaluate(() => document.getElementById('player-audio').muted), true);
    await page.fill('#pl-volume', '0');
    await page.click('#pl-mute');
    assert.equal(await page.evaluate(() => document.getElementById('player-audio').volume), 0.5);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('zem.playmode'))).volume, 0.5);
  });
});

describe('the play queue', () => {
  test('runs, folding, removing the playing entry, dragging a disc, Escape, Clear queue', async () => {
    await open();
    await page.evaluate(() => window.__PL__.playPlaylist(window.__PL__.state.meta.playlists[0], 0));
    await waitPlaying('d1/01.wav');
    await page.click('#pl-list-btn');
    assert.equal(await page.textContent('#pl-count'), '4 tracks');
    // One disc row (two tracks of d1), then two plain rows.
    assert.deepEqual(await page.$$eval('#pl-items > li.pl-row', (l) => l.map((r) => r.classList.contains('disc'))), [true, false, false]);
    assert.match(await focused(), /^pl-row-/);
    await page.click('#pl-items .pl-fold');
    await page.waitForFunction(() => document.querySelectorAll('#pl-items .pl-row.inner').length === 2);
    // Remove the current, playing entry: the next one moves into its place and plays.
    await page.click('#pl-items .pl-row.inner.current .pl-x');
    await waitPlaying('d1/02.wav');
    assert.deepEqual((await q()).files, ['d1/02.wav', 'd2/01.wav', 'd1/04.wav']);
    assert.match(await focused(), /^pl-x-/);
    // Drag the last row (d1/04) onto the first row's upper half.
    await page.dragAndDrop('#pl-items > li:nth-child(3)', '#pl-items > li:nth-child(1)', { targetPosition: { x: 40, y: 4 } });
    assert.deepEqual(await q(), { files: ['d1/04.wav', 'd1/02.wav', 'd2/01.wav'], index: 1, cur: 'd1/02.wav' });
    // Escape closes the panel and focuses its button.
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#pl-list'), true);
    assert.equal(await focused(), 'pl-list-btn');
    await page.click('#pl-list-btn');
    await page.click('#pl-clear');
    await page.waitForSelector('#player', { state: 'hidden' });
    assert.equal(await playing(), false);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zem.playlist'))), { queue: [], index: 0 });
    assert.equal(await focused(), 'open-add');
  });

  test('comes back paused after a reload; removed items and files leave the queue and every playlist', async () => {
    await open();
    await page.evaluate(() => window.__PL__.playPlaylist(window.__PL__.state.meta.playlists[0], 2));
    await waitPlaying('d2/01.wav');
    await page.reload();
    await page.waitForFunction(() => window.__PL__?.player.player.queue.length === 4);
    assert.deepEqual(await q(), { files: ['d1/01.wav', 'd1/02.wav', 'd2/01.wav', 'd1/04.wav'], index: 2, cur: 'd2/01.wav' });
    assert.equal(await playing(), false);
    assert.equal(await page.textContent('#pl-title'), '1. Aria');
    assert.match(await page.getAttribute('#player-audio', 'src'), /d2\/01\.wav$/);
    // Item d1 removed from the collection: its entries leave the queue (the current one stays) and the playlists.
    await page.evaluate(() => window.__PL__.state.backend.remove('d1'));
    await page.waitForFunction(() => window.__PL__.player.player.queue.length === 1);
    assert.deepEqual(await q(), { files: ['d2/01.wav'], index: 0, cur: 'd2/01.wav' });
    assert.deepEqual(await page.evaluate(() => window.__PL__.state.meta.playlists[0].items.map((e) => e.file)), ['d2/01.wav', 'd3/01.wav', 'gone/01.wav']);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zem.meta.v1'))).playlists[0].items.length, 3);
  });

  test('a long queue draws only the rows in view; opening shows the current row', async () => {
    await open();
    await page.evaluate(() => {
      const p = window.__PL__.player.player;
      p.queue = Array.from({ length: 600 }, (_, i) => ({ cdId: i % 2 ? 'd1' : 'd2', file: `x/${i}.wav` }));
      p.index = 450;
      window.__PL__.renderNow();
    });
    await page.click('#pl-list-btn');
    const drawn = await page.$$eval('#pl-items > li.pl-row', (l) => l.length);
    assert.ok(drawn > 5 && drawn < 60, `${drawn} rows drawn`);
    const cur = await page.evaluate(() => document.querySelector('#pl-items .pl-row.current .pl-row-main')?.id);
    assert.ok(cur);
    assert.equal(await focused(), cur);
    await page.$eval('#pl-items', (l) => (l.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector('#pl-items > li.pl-row .pl-row-main')?.getAttribute('aria-current') === null && document.querySelectorAll('#pl-items > li.pl-row.current').length === 0);
    assert.equal(await page.$eval('#pl-items', (l) => l.scrollHeight > 600 * 50), true);
  });

  test('a remembered queue whose files are on another computer shows no player', async () => {
    await open({ 'zem.playlist': JSON.stringify({ queue: [{ cdId: 'd3', file: 'd3/01.wav' }, { cdId: 'gone', file: 'gone/01.wav' }], index: 0 }) });
    await page.waitForFunction(() => window.__PL__.present.has('d3/01.wav'));
    await page.evaluate(() => window.__PL__.renderNow());
    assert.equal(await page.isHidden('#player'), true);
    assert.equal((await q()).files.length, 0);
  });
});

describe('the playlist view and its menus', () => {
  test('moves, removal with focus, fold, and the empty playlist', async () => {
    await open();
    await showPlaylist('p1');
    const titles = () => page.$$eval('#plv-rows > li.plv-row .pl-row-title', (l) => l.map((x) => x.textContent));
    assert.deepEqual(await titles(), ['Symphony No. 5', '1. Aria', '1. Nocturne Op. 9 No. 2', '4. Allegro', 'No longer in your collection']);
    // The second run moves up past the two-track disc.
    await page.click('#plv-rows > li.plv-row:nth-child(2) .plv-move');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items[0].cdId === 'd2');
    await page.evaluate(() => window.__PL__.renderNow());
    assert.deepEqual(await titles(), ['1. Aria', 'Symphony No. 5', '1. Nocturne Op. 9 No. 2', '4. Allegro', 'No longer in your collection']);
    assert.match(await focused(), /^plv-(up|down)-/);
    // Unfolded, an inner track at the end of its disc cannot move down.
    await page.click('#plv-rows .plv-row.disc .pl-fold');
    await page.evaluate(() => window.__PL__.renderNow());
    const inner = await page.$$('#plv-rows .plv-row.inner');
    assert.equal(inner.length, 2);
    assert.equal(await (await inner[1].$$('.plv-move'))[1].isDisabled(), true);
    assert.equal(await (await inner[0].$$('.plv-move'))[0].isDisabled(), true);
    // Removing the gone entry: focus goes to the nearest remaining remove button.
    await page.click('#plv-rows > li.plv-row:last-child .plv-x');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items.length === 5);
    await page.evaluate(() => window.__PL__.renderNow());
    assert.match(await focused(), /^plv-x-/);
    // Dragging a plain track row above the first row moves it there in one change (the shelf's own
    // card dragging around the view stays out of it).
    await page.click('#plv-rows .plv-row.disc .pl-fold');
    await page.evaluate(() => window.__PL__.renderNow());
    await page.dragAndDrop('#plv-rows > li.plv-row:nth-child(4)', '#plv-rows > li.plv-row:nth-child(1)', { targetPosition: { x: 60, y: 4 } });
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items[0].file === 'd1/04.wav');
    assert.deepEqual(await page.evaluate(() => window.__PL__.state.meta.playlists[0].items.map((e) => e.file)),
      ['d1/04.wav', 'd2/01.wav', 'd1/01.wav', 'd1/02.wav', 'd3/01.wav']);
    await showPlaylist('p2');
    assert.equal(await page.isVisible('#plv-empty'), true);
    assert.equal(await page.$('#plv-play'), null);
  });

  test('the card menu ticks and toggles all the card entries; Add music searches and toggles an item', async () => {
    await open();
    await page.evaluate(() => window.__PL__.player.audio().ensure(['d1/01.wav', 'd1/02.wav', 'd1/03.wav', 'd1/04.wav', 'd2/01.wav', 'd2/02.wav', 'd3/01.wav']));
    await page.evaluate(() => window.__PL__.show('music'));
    await page.evaluate(() => window.__PL__.renderNow());
    await page.waitForSelector('#card-addpl-d1');
    await page.click('#card-addpl-d1');
    await attrIs('#card-pl-p1', 'aria-checked', 'false');
    await page.click('#card-pl-p1');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items.length === 7);
    await page.evaluate(() => window.__PL__.renderNow());
    await attrIs('#card-pl-p1', 'aria-checked', 'true');
    assert.equal(await page.textContent('#toast'), 'Added 1 track to “Evening”');
    await page.click('#card-pl-p1');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items.every((e) => e.cdId !== 'd1'));
    await page.keyboard.press('Escape');
    assert.equal(await page.$('#card-pl-menu'), null);
    assert.equal(await focused(), 'card-addpl-d1');

    await page.evaluate(() => window.__PL__.openAddMusic('p2'));
    assert.equal(await page.textContent('#am-head'), 'Add music to “Empty”');
    assert.equal(await page.$$eval('#am-list > .am-row', (l) => l.length), 2);
    await page.fill('#am-search', 'aria');
    await page.evaluate(() => window.__PL__.renderNow());
    assert.equal(await page.$$eval('#am-list > .am-row', (l) => l.length), 1);
    await page.click('#am-add-d2');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[1].items.length === 1);
    await page.evaluate(() => window.__PL__.renderNow());
    assert.equal(await page.textContent('#am-add-d2'), '✓');
    await page.click('#am-add-d2');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[1].items.length === 0);
    await page.fill('#am-search', 'zzz');
    await page.evaluate(() => window.__PL__.renderNow());
    assert.equal(await page.textContent('#am-list'), 'No item matches “zzz”.');
  });

  test("a file's + Playlist menu adds and removes that one track, and starts a new playlist with it", async () => {
    await open();
    await page.evaluate(() => {
      const item = window.__PL__.state.cds.find((c) => c.id === 'd1');
      document.querySelector('main').append(window.__PL__.filePlaylistButton(item, 'd1/03.wav', 'audio-pl-3'));
    });
    await page.click('#audio-pl-3');
    await attrIs('#audio-pl-3', 'aria-expanded', 'true');
    await page.click('#card-pl-p1');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists[0].items.some((e) => e.file === 'd1/03.wav'));
    assert.equal(await page.textContent('#toast'), 'Added to “Evening”');
    await attrIs('#card-pl-p1', 'aria-checked', 'true');
    await page.click('#card-pl-p1');
    await page.waitForFunction(() => !window.__PL__.state.meta.playlists[0].items.some((e) => e.file === 'd1/03.wav'));
    assert.equal(await page.textContent('#toast'), 'Removed from “Evening”');
    await page.click('#card-pl-new');
    assert.equal(await page.$('#card-pl-menu'), null);
    await page.fill('#album-name', 'Scherzi');
    await page.click('#album-save');
    await page.waitForFunction(() => window.__PL__.state.meta.playlists.some((p) => p.name === 'Scherzi' && p.items.length === 1 && p.items[0].file === 'd1/03.wav'));
  });
});
