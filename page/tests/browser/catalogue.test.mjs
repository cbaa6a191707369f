// The catalogue widgets in Chromium on the built page (browser-local storage): performer rows,
// work and track rows with vinyl sides, work details, the favorite window and the picker.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from './chromium.mjs';
import { serveCatalogue } from './catalogue-harness.mjs';

let browser;
let server;

before(async () => {
  server = await serveCatalogue();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(options = {}) {
  const context = await browser.newContext({ locale: 'en-US', reducedMotion: 'reduce', ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(server.base);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { context, page, problems };
}

const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const read = (page) => page.evaluate(() => window.__CAT__.readPerformers(document.getElementById('perf-rows')));
const rowRoles = (page) =>
  page.$$eval('#perf-rows .perf-row', (rows) => rows.map((r) => [...r.querySelectorAll('.perf-box input')].filter((b) => b.checked).map((b) => b.value).join('+')));

describe('performer rows', () => {
  let context;
  let page;
  let problems;
  before(async () => ({ context, page, problems } = await openPage()));
  after(() => context.close());

  test('one row per person, read back as the same entries; new rows take the default role of their place', async () => {
    const stored = [{ role: 'Conductor', name: 'X' }, { role: 'Orchestra', name: 'LSO' }, { role: 'Pianist', name: 'X' }];
    await page.evaluate((s) => window.__CAT__.mountPerformers(s), stored);
    assert.deepEqual(await rowRoles(page), ['Conductor+Pianist', 'Orchestra']);
    assert.deepEqual(await read(page), [stored[0], stored[2], stored[1]]);
    assert.equal(await page.getAttribute('#perf-rows .perf-role-btn', 'aria-label'), 'Roles (choose one or more): Conductor, Pianist');

    await page.evaluate(() => window.__CAT__.mountPerformers([]));
    assert.deepEqual(await rowRoles(page), ['Conductor']);
    for (let i = 0; i < 4; i++) await page.click('#add-perf');
    assert.deepEqual(await rowRoles(page), ['Conductor', 'Orchestra', 'Pianist', 'Singer', 'Other']);
    assert.match(await focused(page), /^perf-name-/);
    await page.keyboard.type('Organ Person');
    const last = await page.$$('#perf-rows .perf-remove');
    await last[1].click();
    assert.deepEqual(await rowRoles(page), ['Conductor', 'Pianist', 'Singer', 'Other']);
    assert.deepEqual(await read(page), [{ role: 'Other', name: 'Organ Person' }]);
    assert.deepEqual(problems, []);
  });

  test('the role menu by keyboard: the last ticked role cannot be unticked, custom roles, Escape', async () => {
    await page.evaluate(() => window.__CAT__.mountPerformers([{ role: 'Conductor', name: 'A' }, { role: 'Pianist', name: 'A' }]));
    const btn = '#perf-rows .perf-role-btn';
    await page.focus(btn);
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute(btn, 'aria-expanded'), 'true');
    const box = (v) => `#perf-rows .perf-box input[value="${v}"]`;
    await page.focus(box('Conductor'));
    await page.keyboard.press('Space');
    assert.equal(await page.isDisabled(box('Pianist')), true);
    assert.equal(await page.isChecked(box('Pianist')), true);
    // Other with a custom text shows that text; adding it makes its own ticked box and unticks Other.
    await page.focus(box('Other'));
    await page.keyboard.press('Space');
    assert.equal(await page.isDisabled(box('Pianist')), false);
    await page.focus('#perf-rows .perf-custom');
    await page.keyboard.type('Organist');
    assert.equal(await page.textContent(btn), 'Pianist, Organist');
    assert.deepEqual(await read(page), [{ role: 'Pianist', name: 'A' }, { role: 'Organist', name: 'A' }]);
    await page.keyboard.press('Enter');
    assert.equal(await page.isChecked(box('Organist')), true);
    assert.equal(await page.isChecked(box('Other')), false);
    assert.equal(await page.evaluate(() => document.activeElement.value), 'Organist');
    // A custom role that is a known role ticks that box instead of adding one.
    await page.focus(box('Other'));
    await page.keyboard.press('Space');
    await page.fill('#perf-rows .perf-custom', 'Cellist');
    await page.click('#perf-rows .perf-add-role');
    assert.equal(await page.$$eval('#perf-rows .perf-box input[value="Cellist"]', (l) => l.length), 1);
    assert.deepEqual((await read(page)).map((p) => p.role), ['Pianist', 'Cellist', 'Organist']);
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute(btn, 'aria-expanded'), 'false');
    assert.match(await focused(page), /^perf-role-/);
    // Focus leaving the menu closes it.
    await page.keyboard.press('Enter');
    await page.focus('#perf-rows .perf-name');
    assert.equal(await page.isHidden('#perf-rows .perf-options'), true);
    // A press outside closes it too; opening one menu closes the other.
    await page.click(btn);
    await page.mouse.click(5, 5);
    assert.equal(await page.isHidden('#perf-rows .perf-options'), true);
    await page.click('#add-perf');
    const buttons = await page.$$('#perf-rows .perf-role-btn');
    await buttons[0].click();
    await buttons[1].dispatchEvent('click');
    assert.deepEqual(await page.$$eval('#perf-rows .perf-options', (l) => l.map((p) => p.hidden)), [true, false]);
  });

  test('Alt+Up/Down and Alt-drag reorder rows, and nothing moves past the ends or while busy', async () => {
    const names = () => page.$$eval('#perf-rows .perf-name', (l) => l.map((i) => i.value));
    await page.evaluate(() =>
      window.__CAT__.mountPerformers([{ role: 'Conductor', name: 'A' }, { role: 'Orchestra', name: 'B' }, { role: 'Pianist', name: 'C' }]));
    const fields = await page.$$('#perf-rows .perf-name');
    await fields[0].focus();
    await page.keyboard.press('Alt+ArrowUp');
    assert.deepEqual(await names(page), ['A', 'B', 'C']);
    await page.keyboard.press('Alt+ArrowDown');
    assert.deepEqual(await names(page), ['B', 'A', 'C']);
    assert.equal(await page.evaluate(() => document.activeElement.value), 'A');
    await page.evaluate(() => (window.__CAT__.harness.busy = true));
    await page.keyboard.press('Alt+ArrowDown');
    assert.deepEqual(await names(page), ['B', 'A', 'C']);
    await page.evaluate(() => (window.__CAT__.harness.busy = false));

    // Drag C above B: press with Alt on C's row, move into B's upper half, release.
    const rows = await page.$$('#perf-rows .perf-row');
    const from = await rows[2].boundingBox();
    const to = await rows[0].boundingBox();
    await page.keyboard.down('Alt');
    await page.mouse.move(from.x + from.width - 4, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width - 4, to.y + 4, { steps: 6 });
    assert.equal(await page.$$eval('#perf-rows .drop-before', (l) => l.length), 1);
    await page.mouse.up();
    await page.keyboard.up('Alt');
    assert.deepEqual(await names(page), ['C', 'B', 'A']);
    // Escape during a drag cancels it.
    const again = await (await page.$$('#perf-rows .perf-row'))[0].boundingBox();
    await page.keyboard.down('Alt');
    await page.mouse.move(again.x + again.width - 4, again.y + again.height / 2);
    await page.mouse.down();
    await page.mouse.move(again.x + again.width - 4, again.y + again.height * 2.5, { steps: 6 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await page.keyboard.up('Alt');
    assert.deepEqual(await names(page), ['C', 'B', 'A']);
  });
});

describe('works, tracks and vinyl sides', () => {
  let context;
  let page;
  let problems;
  before(async () => ({ context, page, problems } = await openPage()));
  after(() => context.close());

  const numbers = () => page.$$eval('.work-row:not([hidden]) .track-no', (l) => l.map((n) => (n.hidden ? '-' : n.textContent)));

  test('adding works and tracks, lengths read as minutes:seconds, and a bad length found', async () => {
    await page.evaluate(() => window.__CAT__.mountWorks('cd'));
    await page.click('#add-work');
    assert.match(await focused(page), /^work-title-/);
    await page.keyboard.type('Symphony No. 4');
    await page.click('.work-row .add-track');
    assert.match(await focused(page), /^track-title-/);
    assert.deepEqual(await numbers(), ['1', '2']);
    const lens = await page.$$('.track-len');
    await lens[0].fill('13.17');
    await lens[1].fill("9'05");
    assert.deepEqual(await page.evaluate(() => window.__CAT__.readWorks()), [
      { title: 'Symphony No. 4', composer: '', tracks: [{ title: '', duration: '13:17' }, { title: '', duration: '9:05' }] },
    ]);
    await lens[1].fill('7:5');
    assert.match(await page.evaluate(() => window.__CAT__.readWorks().id), /^track-len-/);
    assert.equal(await lens[1].getAttribute('aria-invalid'), 'true');
    assert.equal(await lens[0].getAttribute('aria-invalid'), null);
    assert.deepEqual(problems, []);
  });

  test('the first track takes the work\'s own length and position, and gives them back', async () => {
    await page.evaluate(() => window.__CAT__.mountWorks('cassette', [{ title: 'Prelude', composer: '', tracks: [], duration: '5:00', position: 'A1' }]));
    assert.equal(await page.isVisible('.work-duration'), true);
    assert.equal(await page.isVisible('.work-position'), true);
    await page.click('.work-row .add-track');
    assert.equal(await page.inputValue('.track-len'), '5:00');
    assert.equal(await page.inputValue('.track-position'), 'A1');
    assert.equal(await page.isHidden('.work-duration'), true);
    await page.click('.track-remove');
    assert.equal(await page.inputValue('.work-duration'), '5:00');
    assert.equal(await page.inputValue('.work-position'), 'A1');
  });

  test('a CD shows positions only where they are written', async () => {
    await page.evaluate(() =>
      window.__CAT__.mountWorks('cd', [{ title: 'W', composer: '', tracks: [{ title: 'a', duration: '', position: '1-1' }, { title: 'b', duration: '' }] }]));
    assert.deepEqual(await numbers(), ['-', '2']);
  });

  test('vinyl: sides from positions, numbers restart per side, arrows move between sides', async () => {
    const tr = (p) => ({ title: p, duration: '1:00', position: p });
    await page.evaluate((w) => window.__CAT__.mountWorks('vinyl', w), [{ title: 'W', composer: '', tracks: [tr('A1'), tr('A2'), tr('B1')] }]);
    assert.deepEqual(await page.$$eval('.side-btn', (l) => l.map((b) => [b.textContent, b.getAttribute('aria-pressed')])), [['Side A', 'true'], ['Side B', 'false']]);
    assert.deepEqual(await numbers(), ['1', '2']);
    await page.focus('#side-tab-a');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), 'side-tab-b');
    assert.deepEqual(await numbers(), ['1']);
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), 'side-tab-a');
    // A new work goes to the side shown, before the works of later sides.
    await page.click('#add-work');
    assert.deepEqual(await page.$$eval('.work-row', (l) => l.map((r) => r.dataset.side)), ['a', 'a', 'b']);
    assert.deepEqual(await numbers(), ['1', '2', '3']);
  });

  test('renaming a side: typing renames at once, Escape restores', async () => {
    await page.evaluate(() => window.__CAT__.mountWorks('vinyl', [], undefined));
    await page.click('#side-edit-a');
    assert.equal(await focused(page), 'side-name-input');
    await page.keyboard.type('Night');
    assert.equal(await page.textContent('#side-tab-a'), 'Night');
    assert.equal(await page.getAttribute('#side-edit-a', 'aria-label'), 'Edit side name: Night');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#side-tab-a'), 'Side A');
    assert.equal(await focused(page), 'side-edit-a');
    await page.click('#side-edit-a');
    await page.keyboard.type('Day');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => window.__CAT__.readSides()), [{ id: 'a', name: 'Day', letter: 'A' }, { id: 'b', name: '', letter: 'B' }]);
  });

  test('removing a side with content asks first, and keeps audio on its tracks', async () => {
    const tr = (p) => ({ title: p, duration: '1:00', position: p });
    const audio = [1, 2, 3].map((track) => ({ file: `d1/${track}.flac`, name: `${track}.flac`, size: 1, track }));
    await page.evaluate(([w, a]) => window.__CAT__.mountWorks('vinyl', w, undefined, a), [[{ title: 'W', composer: '', tracks: [tr('A1'), tr('B1'), tr('B2')] }], audio]);
    await page.click('#side-remove-a');
    assert.equal(await page.textContent('#side-ask-text'), 'Side A · Remove this side and its works? Its audio files will stay available for reassignment.');
    await page.click('#side-ask-no');
    assert.equal(await focused(page), 'side-remove-a');
    assert.equal(await page.$('#side-ask-text'), null);
    await page.click('#side-remove-a');
    await page.click('#side-ask-yes');
    assert.deepEqual(await page.$$eval('.side-btn', (l) => l.map((b) => b.textContent)), ['Side B']);
    assert.equal(await page.isDisabled('#side-remove-b'), true);
    assert.deepEqual(await page.evaluate(() => window.__CAT__.harness.audio.map((a) => a.track)), [0, 1, 2]);
    // With one side left, "Add second side" brings the other back; an empty side goes at once.
    await page.click('#side-add');
    assert.equal(await focused(page), 'side-tab-a');
    await page.click('#side-remove-a');
    assert.equal(await page.$('#side-ask-text'), null);
    assert.deepEqual(await page.$$eval('.side-btn', (l) => l.map((b) => b.textContent)), ['Side B']);
  });
});

describe('drawing works over rows already drawn', () => {
  test('gives the same rows as drawing them afresh, whatever the old rows went through', async () => {
    const { context, page, problems } = await openPage();
    const perf = (name, role) => ({ name, role });
    const before = [
      { title: 'Old A', composer: 'X', type: 'Sonata', tracks: [{ title: 'a1', duration: '1:00' }, { title: 'a2', duration: '2:00' }, { title: 'a3', duration: '3:00' }], performers: [perf('P', 'Pianist'), perf('Q', 'Lute')] },
      { title: 'Old B', composer: '', duration: '4:00', position: '7', tracks: [] },
      { title: 'Old C', composer: '', tracks: [{ title: 'c1', duration: '1:00' }] },
    ];
    const after = [
      { title: 'New A', composer: '', tracks: [], duration: '9:00', position: '2', performersMode: 'additional', performers: [perf('R', 'Conductor')] },
      { title: 'New B', composer: 'Y', type: 'Song', tracks: [{ title: 'b1', duration: '1:10' }, { title: 'b2', duration: 'x' }] },
    ];
    // Every element with its attributes (the ids' numbers left out) and what inputs and folds hold.
    const drawn = () => page.evaluate(() => {
      const out = [];
      const walk = (node, depth) => {
        const attrs = [...node.attributes].map((a) => `${a.name}=${a.name === 'id' || a.name === 'for' || a.name === 'aria-controls' ? a.value.replace(/\d+/g, '#') : a.value}`).sort();
        const state = node instanceof HTMLInputElement ? [node.value, node.checked, node.disabled] : node instanceof HTMLDetailsElement ? [node.open] : node.children.length ? [] : [node.textContent];
        out.push(`${' '.repeat(depth)}${node.tagName} ${attrs.join(' ')} ${JSON.stringify(state)} hidden=${node.hidden}`);
        for (const c of node.children) walk(c, depth + 1);
      };
      walk(document.getElementById('work-list'), 0);
      return [out.join('\n'), window.__CAT__.readWorks()];
    });
    try {
      await page.evaluate((after) => window.__CAT__.mountWorks('cd', after), after);
      const fresh = await drawn();
      await page.evaluate((before) => {
        const c = window.__CAT__;
        c.mountWorks('cd', before);
        // What a person leaves on the old rows: marks, a bad length, an open fold, a custom role, typed text, an open menu.
        for (const i of document.querySelectorAll('#work-list input[type=text]:not(.perf-custom)')) i.classList.add('lookup-filled');
        document.querySelector('.track-len').setAttribute('aria-invalid', 'true');
        document.querySelector('.work-details').open = true;
        document.querySelector('.perf-custom').value = 'Theorbo';
        document.querySelector('.perf-role-btn').click();
      }, before);
      await page.evaluate((after) => window.__CAT__.resetWorks(after, undefined), after);
      assert.deepEqual(await drawn(), fresh);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('language changes', () => {
  test('performer rows and side tabs follow the page language', async () => {
    const { context, page, problems } = await openPage();
    try {
      await page.evaluate(() => {
        window.__CAT__.mountWorks('vinyl', [{ title: 'W', composer: '', tracks: [], performers: [{ role: 'Conductor', name: 'K' }] }]);
        window.__ORBO_PAGE__.setLang('ja');
      });
      await page.waitForFunction(() => document.querySelector('.work-row .perf-role-btn').textContent === '指揮者');
      assert.equal(await page.getAttribute('.work-row .perf-role-btn', 'aria-label'), '役割（1 つ以上選択）: 指揮者');
      assert.equal(await page.textContent('#side-tab-a'), 'A 面');
      assert.equal(await page.getAttribute('.work-row .work-title', 'aria-label'), '作品名');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('rows drawn after a change of language are drawn in the new language', async () => {
    const { context, page, problems } = await openPage();
    const work = { title: 'W', composer: '', tracks: [{ title: 'T', duration: '1:00' }], performers: [{ role: 'Conductor', name: 'K' }] };
    const texts = () => page.evaluate(() => {
      const row = document.querySelector('.work-row');
      const attr = (sel, name) => row.querySelector(sel).getAttribute(name);
      return [
        attr('.work-title', 'aria-label'), attr('.work-remove', 'title'), attr('.track-title', 'placeholder'), attr('.track-remove', 'title'),
        attr('.perf-role-btn', 'aria-label'), attr('.perf-name', 'placeholder'), row.querySelector('.perf-box-text').textContent,
      ];
    });
    try {
      await page.evaluate((w) => window.__CAT__.mountWorks('cd', [w]), work);
      const english = await texts();
      await page.evaluate((w) => {
        window.__ORBO_PAGE__.setLang('ja');
        window.__CAT__.mountWorks('cd', [w]);
      }, work);
      const japanese = await texts();
      assert.equal(japanese[0], '作品名');
      assert.equal(japanese[4], '役割（1 つ以上選択）: 指揮者');
      japanese.forEach((text, i) => assert.notEqual(text, english[i], `text ${i} (${english[i]}) follows the language`));
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe('work details', () => {
  test('the information button shows what a work adds, and closes with Escape', async () => {
    const { context, page } = await openPage();
    try {
      await page.evaluate(() => {
        const c = window.__CAT__;
        const item = { id: 'd1', title: 'Brahms', composer: 'Brahms', performers: [{ role: 'Conductor', name: 'K' }, { role: 'Orchestra', name: 'VPO' }] };
        const add = { title: 'Concerto', composer: '', tracks: [], performers: [{ role: 'Pianist', name: 'Z' }], performersMode: 'additional' };
        const same = { title: 'Symphony', composer: '', tracks: [], performers: [{ role: 'Orchestra', name: 'VPO' }, { role: 'Conductor', name: 'K' }] };
        const host = document.getElementById('test-area');
        host.replaceChildren(c.workTitleRow(item, add, 'card', 'info-1'), c.workTitleRow(item, same, 'profile', 'info-2'));
      });
      assert.equal(await page.$('#info-2'), null);
      assert.equal(await page.getAttribute('#info-1', 'aria-label'), 'Work details: Concerto');
      await page.focus('#info-1');
      assert.equal(await page.getAttribute('#info-1', 'aria-expanded'), 'true');
      assert.equal(await page.textContent('#info-1-panel dd'), 'Pianist Z');
      await page.keyboard.press('Escape');
      assert.equal(await page.$('#info-1-panel'), null);
      assert.equal(await focused(page), 'info-1');
      // Hover opens it; it closes once the pointer has left both the button and the panel.
      await page.evaluate(() => document.activeElement.blur());
      await page.hover('#info-1');
      await page.waitForSelector('#info-1-panel');
      await page.hover('#info-1-panel');
      await page.mouse.move(2, 2);
      await page.waitForSelector('#info-1-panel', { state: 'detached' });
    } finally {
      await context.close();
    }
  });
});

describe('favorites', () => {
  let context;
  let page;
  let problems;
  before(async () => ({ context, page, problems } = await openPage()));
  after(() => context.close());

  const albums = () => page.evaluate(() => window.__CAT__.state.meta.albums.map((a) => [a.name, a.cdIds]));

  test('create, rename and delete a favorite through its window', async () => {
    await page.evaluate(() => {
      document.getElementById('test-area').replaceChildren(Object.assign(document.createElement('button'), { id: 'opener', textContent: 'open' }));
      document.getElementById('opener').addEventListener('click', () => window.__CAT__.openAlbumDlg('new', '', 'favorite', ['d1', 'd2', 7]));
    });
    await page.click('#opener');
    assert.equal(await page.textContent('#album-head'), 'New favorite');
    assert.equal(await focused(page), 'album-name');
    assert.equal(await page.isHidden('#album-delete'), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#album-name-err'), 'Enter a name for the favorite.');
    await page.keyboard.type('  Late Beethoven ');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#win-album', { state: 'hidden' });
    assert.deepEqual(await albums(), [['Late Beethoven', ['d1', 'd2']]]);
    assert.equal(await page.textContent('#toast .toast-text'), 'Created favorite “Late Beethoven”');
    assert.equal(await focused(page), 'opener');

    const id = await page.evaluate(() => window.__CAT__.state.meta.albums[0].id);
    await page.evaluate((i) => window.__CAT__.openAlbumDlg('edit', i), id);
    assert.equal(await page.textContent('#album-head'), 'Edit favorite');
    assert.equal(await page.inputValue('#album-name'), 'Late Beethoven');
    await page.fill('#album-name', 'Beethoven');
    await page.click('#album-save');
    await page.waitForSelector('#win-album', { state: 'hidden' });
    assert.equal(await page.textContent('#toast .toast-text'), 'Saved favorite “Beethoven”');

    await page.evaluate((i) => window.__CAT__.openAlbumDlg('edit', i), id);
    await page.click('#album-delete');
    assert.equal(await page.textContent('#album-del-text'), 'Delete “Beethoven”? The items stay in your collection.');
    await page.click('#album-del-no');
    assert.equal(await page.isHidden('#album-del-ask'), true);
    await page.click('#album-delete');
    await page.click('#album-del-yes');
    await page.waitForSelector('#win-album', { state: 'hidden' });
    assert.deepEqual(await albums(), []);
    assert.equal(await page.textContent('#toast .toast-text'), 'Deleted favorite “Beethoven”');
    assert.deepEqual(problems, []);
  });

  test('Escape closes the window without saving and forgets the question; playlists get their own texts', async () => {
    await page.focus('#opener');
    await page.evaluate(() => window.__CAT__.openAlbumDlg('new', '', 'playlist', [{ cdId: 'd1', file: 'd1/1.flac' }]));
    assert.equal(await page.textContent('#album-head'), 'New playlist');
    assert.equal(await page.textContent('#album-save'), 'Create playlist');
    await page.keyboard.type('Evening');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#win-album', { state: 'hidden' });
    assert.equal(await focused(page), 'opener');
    assert.deepEqual(await page.evaluate(() => window.__CAT__.state.meta.playlists), []);
  });

  test('the picker opens, creates a favorite, ticks it and keeps the focus on it', async () => {
    await page.evaluate(() => window.__CAT__.mountPicker('editor'));
    await page.click('#form-fav-toggle');
    assert.equal(await page.getAttribute('#form-fav-toggle', 'aria-expanded'), 'true');
    assert.equal(await page.textContent('#form-fav-list .hint'), 'No favorites yet. Create one from the left column.');
    assert.equal(await focused(page), 'form-fav-new');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'form-fav-name');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'form-fav-name');
    await page.keyboard.type('Piano');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.id?.startsWith('form-fav-item-'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-pressed')), 'true');
    assert.deepEqual(await page.$$eval('.fav-tags .chip', (l) => l.map((c) => c.textContent)), ['Piano']);
    assert.deepEqual(await albums(), [['Piano', []]]);
    await page.keyboard.press('Enter');
    // The tags are redrawn in the next frame.
    await page.waitForFunction(() => document.querySelectorAll('.fav-tags .chip').length === 0);
    // The profile's picker saves at once: the item joins at the end, and leaves again.
    await page.evaluate(() => window.__CAT__.mountPicker('item'));
    await page.click('#form-fav-toggle');
    await page.click('.fav-item');
    assert.deepEqual(await albums(), [['Piano', ['d1']]]);
    assert.equal(await page.textContent('#toast .toast-text'), 'Added to “Piano”');
    await page.click('.fav-item');
    assert.deepEqual(await albums(), [['Piano', []]]);
    // Escape folds the list back onto its button.
    await page.focus('.fav-item');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#form-fav-list'), true);
    assert.equal(await focused(page), 'form-fav-toggle');
  });
});

describe('linking existing items into a set', () => {
  test('ticked standalone items take the free numbers and every member the new total', async () => {
    const { context, page, problems } = await openPage();
    try {
      await page.evaluate(async () => {
        const b = window.__CAT__.state.backend;
        const set = (disc, total) => ({ id: 's1', title: 'Box', disc, total, sharedAt: 5 });
        await b.add({ id: 'm1', title: 'One', label: 'DG', set: set(1, 2), addedAt: 3 }, 'm1');
        await b.add({ id: 'm3', title: 'Three', label: 'DG', set: set(3, 3), addedAt: 2 }, 'm3');
        await b.add({ id: 'solo', title: 'Solo', label: 'Decca', addedAt: 1 }, 'solo');
        window.__CAT__.mountLink('s1');
      });
      await page.click('#link-toggle');
      await page.waitForFunction(() => document.getElementById('link-toggle')?.getAttribute('aria-expanded') === 'true');
      assert.deepEqual(await page.$$eval('.link-item', (l) => l.map((x) => x.textContent)), ['Solo']);
      await page.click('#link-go');
      assert.equal(await page.evaluate(() => window.__CAT__.state.cds.find((c) => c.id === 'solo').set), undefined);
      await page.check('.link-item input');
      await page.click('#link-go');
      await page.waitForFunction(() => window.__CAT__.state.cds.find((c) => c.id === 'solo')?.set);
      const sets = await page.evaluate(() =>
        Object.fromEntries(window.__CAT__.state.cds.map((c) => [c.id, [c.set.disc, c.set.total, c.set.overrides ?? null]])));
      assert.deepEqual(sets, { m1: [1, 3, null], m3: [3, 3, null], solo: [2, 3, ['label']] });
      assert.equal(await page.textContent('#toast .toast-text'), 'Items linked to release');
      assert.equal(await page.isHidden('#link-section'), true);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
