// The release profile and the audio of an item in Chromium, with the desktop program's page API
// stood in (collection, covers and audio library in the page's session storage).
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { launchChromium } from './chromium.mjs';
import { installFakeShell } from './fake-shell.mjs';

let server;
let browser;

before(async () => {
  server = await startStaticServer(0);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function openDesktopPage() {
  const context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await installFakeShell(page);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

const items = (page) => page.evaluate(() => window.__ORBO_PAGE__.state.cds);
const calls = (page, name) => page.evaluate((n) => window.__FAKE__.calls.filter((c) => c[0] === n).map((c) => c[1]), name);

describe('audio of an item in the desktop program', () => {
  let context, page, problems;
  before(async () => ({ context, page, problems } = await openDesktopPage()));
  after(() => context.close());

  test('files added in the editor are saved with their tracks; the profile lists them with lengths read from them and plays one', async () => {
    await page.click('#open-add');
    assert.equal(await page.evaluate(() => document.getElementById('form-audio-set').hidden), false);
    await page.fill('#title', 'Two tracks');
    await page.click('#works-set > summary');
    await page.fill('.work-row .work-title', 'Suite');
    await page.fill('.work-row .track-title', 'Prélude');
    await page.click('.work-row .add-track');
    await page.keyboard.type('Gigue');
    await page.click('#form-audio-set > summary');
    assert.match(await page.textContent('#form-audio'), /No audio yet/);
    await page.evaluate(() => window.__FAKE__.queue.push(['10 Gigue.wav', '9 Prelude.wav']));
    await page.click('#audio-add');
    await page.waitForSelector('#form-audio .audio-row');
    assert.deepEqual(await page.$$eval('#form-audio .audio-row', (rows) => rows.map((r) => [r.querySelector('.audio-name').textContent, r.querySelector('select').value])), [
      ['9 Prelude.wav', '1'], ['10 Gigue.wav', '2'],
    ]);
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const [rec] = await items(page);
    assert.deepEqual(rec.audio.map((a) => [a.name, a.track]), [['9 Prelude.wav', 1], ['10 Gigue.wav', 2]]);
    assert.ok(rec.audio.every((a) => a.file.startsWith(rec.id + '/')), 'the files were copied under the saved item id');

    await page.evaluate((id) => window.__ORBO_PROFILE__.openDetail(id, true), rec.id);
    await page.waitForSelector('#profile-audio');
    assert.match(await page.getAttribute('#audio-play-0', 'aria-label'), /^Play 1\. Prélude$/);
    // Lengths are read from the files and written into the empty track lengths.
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.cds[0].works[0].tracks.every((t) => t.duration === '0:02'));
    await page.click('#audio-play-0');
    await page.waitForFunction(() => {
      const a = window.__ORBO_AUDIO__.player();
      return a && !a.paused && a.currentTime > 0;
    });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('win-detail').hidden);

    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), rec.id);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await page.evaluate(() => document.getElementById('win-cd-unsaved').hidden), true, 'no question for an unchanged item');
  });

  test('"+ Playlist" adds a file to a saved playlist and takes it out again; a track change is saved', async () => {
    await page.evaluate(() => window.__ORBO_PAGE__.commitMeta((m) => m.playlists.push({ id: 'p1', name: 'Evening', items: [] })));
    const [rec] = await items(page);
    await page.evaluate((id) => window.__ORBO_PROFILE__.openDetail(id, true), rec.id);
    await page.waitForSelector('#audio-pl-0');
    await page.click('#audio-pl-0');
    assert.equal(await page.getAttribute('#audio-pl-0-pl-0', 'aria-checked'), 'false');
    await page.click('#audio-pl-0-pl-0');
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.meta.playlists[0].items.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__ORBO_PAGE__.state.meta.playlists[0].items[0]), { cdId: rec.id, file: rec.audio[0].file });
    await page.click('#audio-pl-0');
    assert.equal(await page.getAttribute('#audio-pl-0-pl-0', 'aria-checked'), 'true');
    await page.click('#audio-pl-0-pl-0');
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.meta.playlists[0].items.length === 0);
    assert.equal(await page.textContent('#toast .toast-text'), 'Removed from “Evening”');
    // Giving the first file the second track swaps the two.
    await page.selectOption('#audio-track-0', '2');
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.cds[0].audio.map((a) => a.track).join() === '2,1');
    await page.keyboard.press('Escape');
  });

  test('files copied for an item that is never saved are deleted when the editor is discarded', async () => {
    await page.click('#open-add');
    await page.fill('#title', 'Not kept');
    await page.click('#form-audio-set > summary');
    await page.evaluate(() => window.__FAKE__.queue.push(['a.flac']));
    await page.click('#audio-add');
    await page.waitForSelector('#form-audio .audio-row');
    const id = await page.evaluate(() => window.__FAKE__.calls.filter((c) => c[0] === 'add_audio').pop()[1].cdId);
    await page.keyboard.press('Escape');
    await page.click('#unsaved-discard');
    await page.waitForFunction((f) => window.__FAKE__.calls.some((c) => c[0] === 'remove_audio' && c[1].files.includes(f)), id + '/a.flac');
    assert.deepEqual(problems, []);
  });
});

describe('the profile of a set', () => {
  let context, page, problems;
  before(async () => ({ context, page, problems } = await openDesktopPage()));
  after(() => context.close());

  test('set view; "Open album" from a member; delete the set and Undo', async () => {
    await page.evaluate(async () => {
      const b = window.__ORBO_PAGE__.state.backend;
      const set = (disc, total) => ({ id: 'sx', title: 'Box', disc, total, sharedAt: 1 });
      await b.add({ id: 'dA', title: 'Box', set: set(3, 4), works: [{ title: '', composer: '', tracks: [{ title: 'Only', duration: '1:00' }] }] }, 'dA');
      await b.add({ id: 'dB', title: 'Box', set: set(1, 2) }, 'dB');
      await b.add({ id: 'dC', title: 'Solo', medium: 'vinyl', works: [{ title: 'W', composer: '', side: 'a', tracks: [{ title: 'a1', duration: '1:00' }, { title: 'a2', duration: '' }] }, { title: 'W2', composer: '', side: 'b', tracks: [{ title: 'b1', duration: '2:00' }] }] }, 'dC');
    });
    await page.evaluate(() => window.__ORBO_PROFILE__.openDetail('dA', false));
    assert.equal(await page.textContent('#detail-h'), 'Box');
    assert.match(await page.textContent('#detail-body'), /2 of 4 items catalogued/);
    assert.match(await page.textContent('#detail-body'), /Not yet catalogued: 2, 4/);
    assert.deepEqual(await page.$$eval('details.member', (ds) => ds.map((d) => d.id)), ['member-dB', 'member-dA']);
    // In the set view a work without a title shows the heading "—".
    await page.click('#member-dA > summary .member-label');
    assert.equal(await page.textContent('#member-dA .work-name'), '—');

    await page.evaluate(() => window.__ORBO_PROFILE__.openDetail('dA', true));
    assert.equal(await page.$('#member-dA .work-name'), null, 'the item view leaves out an untitled work with tracks');
    await page.click('#open-album');
    assert.ok(await page.$('details.member'));

    await page.evaluate(() => window.__ORBO_PROFILE__.openDetail('dC', true));
    assert.deepEqual(await page.$$eval('.track-program .tno', (n) => n.map((x) => x.textContent)), ['1', '2', '1'], 'vinyl numbers restart on side B');

    await page.evaluate(() => window.__ORBO_PROFILE__.openDetail('dB', false));
    await page.click('#set-delete-all');
    assert.equal(await page.textContent('.profile-confirm p'), 'Delete this release and all 2 catalogued items?');
    await page.click('#set-remove-confirm');
    await page.waitForFunction(() => document.getElementById('win-detail').hidden);
    assert.deepEqual((await items(page)).map((c) => c.id), ['dC']);
    assert.equal(await page.textContent('#toast .toast-text'), 'Deleted 2 items');
    await page.click('#toast-action');
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.cds.length === 3);
    assert.match(await page.textContent('#toast .toast-text'), /Brought back 2 items/);
    assert.deepEqual(await calls(page, 'remove_cd_audio'), [], 'Undo keeps the audio');
    assert.deepEqual(problems, []);
  });

  test('"Remove this item" on a stored member removes it with the save, and Undo brings it back', async () => {
    await page.evaluate(() => window.__ORBO_EDITOR__.startEdit('dB'));
    assert.equal(await page.$$eval('#disc-tabs .disc-tab', (t) => t.length), 2);
    await page.click('#disc-tab-1');
    await page.click('#form-remove-disc');
    assert.equal(await page.$$eval('#disc-tabs .disc-tab', (t) => t.length), 1);
    assert.equal(await page.textContent('#submit'), 'Save changes');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.deepEqual((await items(page)).map((c) => c.id).sort(), ['dB', 'dC']);
    assert.equal(await page.textContent('#toast .toast-text'), 'Saved changes to “Box”');
    await page.click('#toast-action');
    await page.waitForFunction(() => window.__ORBO_PAGE__.state.cds.length === 3);
  });

  test('a stored cover file is kept when the item is saved without touching it', async () => {
    const cover = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = c.height = 50;
      c.getContext('2d').fillRect(0, 0, 50, 50);
      return c.toDataURL('image/jpeg');
    });
    await page.evaluate((photo) => window.__ORBO_PAGE__.state.backend.update('dC', { ...window.__ORBO_PAGE__.state.cds.find((c) => c.id === 'dC'), photo }), cover);
    const file = (await items(page)).find((c) => c.id === 'dC').photoFile;
    assert.match(file, /\.jpg$/);
    await page.evaluate(() => window.__ORBO_EDITOR__.startEdit('dC'));
    await page.waitForFunction(() => !document.getElementById('cover-canvas').hidden);
    await page.fill('#composer', 'Someone');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const after = (await items(page)).find((c) => c.id === 'dC');
    assert.equal(after.photoFile, file);
    assert.equal(after.photo, undefined);
  });
});
