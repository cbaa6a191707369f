// The item editor in Chromium on the built page with browser-local storage: adding, editing and
// saving items, the duplicate warning, the unsaved-changes question and box sets in one session.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from '../../../tools/static-server.mjs';
import { launchChromium } from './chromium.mjs';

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

async function openPage() {
  const context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('zem.collection.v1') || '[]'));
const toastText = (page) => page.textContent('#toast .toast-text');
const shown = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.closest('[hidden]'); }, sel);

// A 400×200 PNG with a transparent half, made by the page itself.
async function pngFile(page) {
  const b64 = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 200;
    const g = c.getContext('2d');
    g.fillStyle = '#c33';
    g.fillRect(0, 0, 200, 200);
    return c.toDataURL('image/png').split(',')[1];
  });
  return { name: 'cover.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}

describe('one item', () => {
  let context, page, problems;
  before(async () => ({ context, page, problems } = await openPage()));
  after(() => context.close());

  test('add a CD with two works, tracks and a cover; it is saved and shows as a card', async () => {
    await page.click('#open-add');
    assert.equal(await page.textContent('#add-h'), 'Add release');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'title');
    await page.fill('#title', '  Piano Concertos  ');
    await page.fill('#composer', 'Sergei Rachmaninoff');
    await page.fill('#perf-rows .perf-name', 'Kirill Kondrashin');
    await page.click('#works-set > summary');
    await page.fill('.work-row .work-title', 'Piano Concerto No. 2');
    await page.fill('.work-row .track-title', 'Moderato');
    await page.fill('.work-row .track-len', '11.05');
    await page.click('.work-row .add-track');
    await page.keyboard.type('Adagio');
    await page.click('#add-work');
    await page.keyboard.type('Prelude in C-sharp minor');
    await page.setInputFiles('#photo', await pngFile(page));
    await page.waitForFunction(() => !document.getElementById('cover-canvas').hidden);
    assert.equal(await page.textContent('#cover-title'), 'Cover added');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await toastText(page), 'Added “Piano Concertos”');
    const [rec] = await stored(page);
    assert.equal(rec.title, 'Piano Concertos');
    assert.equal(rec.composer, 'Sergei Rachmaninoff');
    assert.deepEqual(rec.performers, [{ role: 'Conductor', name: 'Kirill Kondrashin' }]);
    assert.deepEqual(rec.works.map((w) => [w.title, w.tracks.map((t) => [t.title, t.duration])]), [
      ['Piano Concerto No. 2', [['Moderato', '11:05'], ['Adagio', '']]],
      ['Prelude in C-sharp minor', []],
    ]);
    assert.match(rec.photo, /^data:image\/jpeg;base64,/);
    assert.match(rec.id, /^d[0-9a-z]+$/);
    assert.ok(await page.$('#card-' + rec.id));
    // The cover was drawn on white: its right half (transparent in the file) is white.
    const px = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return [img.width, img.height, [...g.getImageData(300, 100, 1, 1).data]];
    }, rec.photo);
    assert.deepEqual(px.slice(0, 2), [400, 200]);
    assert.ok(px[2].slice(0, 3).every((v) => v > 245));
  });

  test('edit it: change the release year; reopen and close with no change asks nothing', async () => {
    const [rec] = await stored(page);
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), rec.id);
    assert.equal(await page.textContent('#add-h'), 'Edit release');
    assert.equal(await page.textContent('#submit'), 'Save changes');
    assert.equal(await page.inputValue('#title'), 'Piano Concertos');
    await page.click('#more-details > summary');
    await page.fill('#releaseYear', '1962');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await toastText(page), 'Saved changes to “Piano Concertos”');
    const [after] = await stored(page);
    assert.equal(after.releaseYear, '1962');
    assert.equal(after.photo, rec.photo, 'an untouched cover is saved as it was');
    assert.equal(after.addedAt, rec.addedAt);
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), rec.id);
    await page.fill('#composer', 'Someone else');
    await page.fill('#composer', 'Sergei Rachmaninoff');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await shown(page, '#win-cd-unsaved .panel'), false);
  });

  test('a dirty form asks Save / Discard / Keep editing; Escape closes the question first', async () => {
    await page.click('#open-add');
    await page.fill('#title', 'Draft');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#win-cd-unsaved:not([hidden])');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'unsaved-keep');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('win-cd-unsaved').hidden);
    assert.equal(await shown(page, '#cd-form'), true);
    await page.click('#close-cd');
    await page.click('#unsaved-discard');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal((await stored(page)).length, 1);
    await page.click('#open-add');
    assert.equal(await page.inputValue('#title'), '', 'closing clears the form');
    await page.keyboard.press('Escape');
  });

  test('the duplicate warning shows once; "Add anyway" adds', async () => {
    const [rec] = await stored(page);
    await page.evaluate((r) => window.__ORBO_PAGE__.state.backend.update(r.id, { ...r, barcode: '0289474 1234' }), rec);
    await page.click('#open-add');
    await page.fill('#title', 'Second copy');
    await page.click('#more-details > summary');
    await page.fill('#barcode', '02894741234');
    await page.click('#submit');
    await page.waitForSelector('#dup-warn:not([hidden])');
    assert.equal(await page.textContent('#dup-warn'), '“Piano Concertos” in your collection has the same barcode or catalogue number. Add this one as well?');
    assert.equal(await page.textContent('#submit'), 'Add anyway');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'submit');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal((await stored(page)).length, 2);
  });

  test('a file that is no picture is refused; a cover moved in its frame is saved as the framed square', async () => {
    await page.click('#open-add');
    await page.fill('#title', 'Framed');
    await page.setInputFiles('#photo', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await page.waitForFunction(() => document.getElementById('photo-err').textContent !== '');
    assert.equal(await page.textContent('#photo-err'), 'That file could not be read as a picture. Try a JPEG or PNG.');
    await page.setInputFiles('#photo', await pngFile(page));
    await page.waitForFunction(() => !document.getElementById('cover-canvas').hidden);
    assert.equal(await page.textContent('#photo-err'), '');
    const box = await page.$eval('#cover-canvas', (c) => { const r = c.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    await page.mouse.move(box.x + 400, box.y + 400, { steps: 4 });
    await page.mouse.up();
    await page.focus('#cover-canvas');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const rec = (await stored(page)).find((r) => r.title === 'Framed');
    const size = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      // Moved as far right as it goes (then 16 units back): the picture's red left half fills the frame.
      return [img.width, img.height, [...g.getImageData(10, 400, 1, 1).data].slice(0, 3)];
    }, rec.photo);
    assert.deepEqual(size.slice(0, 2), [800, 800]);
    assert.ok(size[2][0] > 180 && size[2][1] < 90, 'the frame shows the picture, never white: ' + size[2]);
  });

  test('the card fields: a change makes the choice the item\'s own; "Use the default" drops it', async () => {
    await page.click('#open-add');
    await page.fill('#title', 'Own fields');
    assert.match(await page.textContent('#ff-box'), /Following the default from Settings\./);
    await page.click('#ff-toggle');
    await page.click('#ff-label');
    await page.waitForFunction(() => document.getElementById('ff-box').textContent.includes('Chosen for this item only.'));
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    const rec = (await stored(page)).find((r) => r.title === 'Own fields');
    assert.ok(Array.isArray(rec.cardFields) && !rec.cardFields.includes('label'));
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), rec.id);
    await page.click('#ff-toggle');
    await page.click('#ff-default');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ff-toggle');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal((await stored(page)).find((r) => r.id === rec.id).cardFields, undefined);
  });

  test('an empty title and a bad length are reported, and nothing is saved', async () => {
    await page.click('#open-add');
    await page.click('#works-set > summary');
    await page.fill('.work-row .track-len', '7x');
    await page.click('#submit');
    assert.equal(await page.textContent('#title-err'), 'Enter a title.');
    assert.equal(await page.textContent('#works-err'), 'Write each length as minutes:seconds, like 13:17.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'title');
    await page.fill('#title', 'Bad length');
    await page.click('#submit');
    assert.match(await page.evaluate(() => document.activeElement.className), /track-len/);
    assert.equal((await stored(page)).length, 4);
    await page.click('#close-cd');
    await page.click('#unsaved-discard');
    assert.deepEqual(problems, []);
  });
});

describe('a box set in one session', () => {
  let context, page, problems;
  before(async () => ({ context, page, problems } = await openPage()));
  after(() => context.close());

  const tabs = (p) => p.$$eval('#disc-tabs .disc-tab', (ts) => ts.map((t) => t.textContent));

  test('three discs with tabs; a name of its own; saved as one set', async () => {
    await page.click('#open-add');
    await page.fill('#title', 'Beethoven Symphonies');
    await page.selectOption('#set-choice', '+new');
    assert.equal(await page.textContent('#add-h'), 'New album / box set');
    await page.fill('#set-total', '3');
    await page.click('#form-add-disc');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'medium');
    await page.fill('#item-name', 'Bonus disc');
    await page.keyboard.press('Enter');
    await page.click('#form-add-disc');
    await page.selectOption('#medium', 'dvd');
    await page.click('#item-done');
    assert.deepEqual(await tabs(page), ['CD 1', 'Bonus disc CD', 'DVD 1']);
    assert.equal(await page.textContent('#submit'), 'Save all items');
    // Arrow keys go round the tabs; a tab's pen shows that item's panel.
    await page.click('#disc-tab-2');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'disc-tab-0');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'disc-tab-2');
    assert.equal(await page.getAttribute('#disc-tab-2', 'aria-selected'), 'true');
    await page.click('#disc-pen-1');
    assert.equal(await shown(page, '#item-editor'), true);
    assert.equal(await page.inputValue('#item-name'), 'Bonus disc');
    assert.equal(await page.getAttribute('#disc-tab-1', 'aria-selected'), 'true');
    await page.click('#item-done');
    assert.equal(await shown(page, '#item-editor'), false);
    await page.click('#disc-tab-0');
    await page.fill('#composer', 'Ludwig van Beethoven');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await toastText(page), 'Added “Beethoven Symphonies”');
    const list = await stored(page);
    assert.equal(list.length, 3);
    const sets = list.map((r) => r.set).sort((a, b) => a.disc - b.disc);
    assert.deepEqual(sets.map((s) => [s.disc, s.total, s.title, s.subtitle ?? '']), [
      [1, 3, 'Beethoven Symphonies', ''], [2, 3, 'Beethoven Symphonies', 'Bonus disc'], [3, 3, 'Beethoven Symphonies', ''],
    ]);
    assert.equal(new Set(sets.map((s) => s.id)).size, 1);
    assert.ok(sets.every((s) => s.sharedAt > 0));
    assert.deepEqual(list.map((r) => r.medium).sort(), ['cd', 'cd', 'dvd']);
  });

  test('renaming the set renames every member; a member with its own title keeps it as subtitle', async () => {
    let list = await stored(page);
    const third = list.find((r) => r.set.disc === 3);
    await page.evaluate((r) => window.__ORBO_PAGE__.state.backend.update(r.id, { ...r, title: 'Live extras' }), third);
    const first = list.find((r) => r.set.disc === 1);
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), first.id);
    assert.equal(await page.textContent('#add-h'), 'Edit release');
    assert.deepEqual(await tabs(page), ['CD 1', 'Bonus disc CD', 'Live extras DVD']);
    await page.fill('#title', 'The Symphonies');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    list = await stored(page);
    assert.deepEqual(list.map((r) => [r.set.disc, r.title, r.set.title, r.set.subtitle ?? '']).sort((a, b) => a[0] - b[0]), [
      [1, 'The Symphonies', 'The Symphonies', ''],
      [2, 'The Symphonies', 'The Symphonies', 'Bonus disc'],
      [3, 'The Symphonies', 'The Symphonies', 'Live extras'],
    ]);
  });

  test('switching to Standalone and back restores the set and its entries', async () => {
    const list = await stored(page);
    const first = list.find((r) => r.set.disc === 1);
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), first.id);
    const total = await page.inputValue('#set-total');
    await page.selectOption('#set-choice', '');
    assert.equal(await shown(page, '#disc-tabs-box'), false);
    assert.equal(await page.textContent('#submit'), 'Save changes');
    await page.selectOption('#set-choice', '+new');
    assert.deepEqual(await tabs(page), ['CD 1', 'Bonus disc CD', 'Live extras DVD']);
    assert.equal(await page.inputValue('#set-total'), total);
    assert.equal(await page.inputValue('#title'), 'The Symphonies');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('win-cd').hidden);
    assert.equal(await shown(page, '#win-cd-unsaved .panel'), false);
  });

  test('a wrong total is refused with the set message', async () => {
    const list = await stored(page);
    await page.evaluate((id) => window.__ORBO_EDITOR__.startEdit(id), list[0].id);
    await page.fill('#set-total', '2');
    await page.click('#submit');
    assert.equal(await page.textContent('#set-err'), 'Enter a title and a whole item count from 1 to 999, covering every item number.');
    await page.click('#close-cd');
    await page.click('#unsaved-discard');
    assert.deepEqual(problems, []);
  });
});
