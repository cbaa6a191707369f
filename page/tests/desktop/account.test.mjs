// Accounts in the real window: sign in with a mailed code, sync a collection with covers, sign out.
// The account service is the stand-in (its SQL on a real PostgreSQL); skipped without PostgreSQL.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { after, test } from 'node:test';
import { startAccountStandin } from '../../../tools/standins/account/server.mjs';
import { Desktop, removeQuietly } from './webdriver.mjs';

let standin = null;
let why = '';
try {
  standin = await startAccountStandin();
} catch (error) {
  why = String(error?.message ?? error);
}
after(() => standin?.stop());

// A small picture as a data URL (the program moves it into a cover file when it loads): a 4 x 4 PNG.
function png() {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(4, 0);
  head.writeUInt32BE(4, 4);
  head.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 4 }, () => Buffer.from([0, ...Array(4).fill([192, 48, 32]).flat()])));
  const bytes = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
  return 'data:image/png;base64,' + bytes.toString('base64');
}
const PICTURE = png();

test('sign in, sync items with covers, sign out: the collection stays', { skip: !standin && why }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orbo-e2e-acct-'));
  const home = join(dir, 'home');
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  const file = join(home, 'com.zem.collection', 'collection.json');
  writeFileSync(
    file,
    JSON.stringify({
      cds: [
        { id: 'p1', title: 'Goldberg Variations', addedAt: 1, updatedAt: 1, photo: PICTURE },
        { id: 'p2', title: 'Cello Suites', addedAt: 2, updatedAt: 2, set: { id: 's', title: 'Bach', cover: { photo: PICTURE } } },
      ],
      meta: {},
      sync: { metaAt: 0, deleted: {}, account: '' },
    }),
  );
  const settings = join(dir, 'settings.json');
  writeFileSync(settings, JSON.stringify({ accountUrl: standin.url, accountKey: standin.key }));
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SETTINGS_FILE: settings } });
  const until = async (source, what) => {
    for (let i = 0; i < 150; i++) {
      if (await app.script(source)) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('timed out waiting for ' + what);
  };
  try {
    await until('return document.body.dataset.state === "ready"', 'the collection');
    // the covers went into cover files
    await until('return window.__ORBO_PAGE__.state.cds.every((c) => !c.photo)', 'the cover files');
    await app.script(`
      document.getElementById('acct-btn').click();
      document.getElementById('acct-signin').click();
      document.getElementById('signin-email').value = 'desk@example.com';
      document.getElementById('signin-send').click();`);
    await until('return !document.getElementById("signin-code-form").hidden', 'the code step');
    await app.script(
      `document.getElementById('signin-code').value = arguments[0]; document.getElementById('signin-verify').click();`,
      standin.code('desk@example.com'),
    );
    await until('return !document.getElementById("win-firstsync").hidden', 'the first-sync question');
    await app.script(`document.getElementById('fs-merge').click();`);
    await until('return window.__ORBO_ACCOUNT__.state === "ok"', 'the sync');
    const rows = (await standin.pool.query('select id, data from public.cds order by id')).rows;
    assert.deepEqual(rows.map((r) => r.id), ['p1', 'p2']);
    for (const r of rows) {
      const text = JSON.stringify(r.data);
      assert.doesNotMatch(text, /photoFile/);
    }
    assert.match(rows[0].data.photo, /^data:image\//);
    assert.match(rows[1].data.set.cover.photo, /^data:image\//);
    // the session never enters the collection file
    // (in the desktop's secret store when one runs, else in the page's storage)
    const kept = await app.asyncScript(`
      try { const v = await window.__ORBO_SHELL__.invoke('secret_get', { name: 'zem.session' }); if (v) return v; } catch {}
      return localStorage.getItem('zem.session');`);
    const session = JSON.parse(kept.ok);
    assert.ok(session.refresh_token);
    assert.equal(readFileSync(file, 'utf8').includes(session.refresh_token), false);

    await app.script(`document.getElementById('acct-btn').click(); document.getElementById('acct-signout').click();`);
    assert.equal(await app.script('return document.getElementById("toast").textContent'), 'Signed out. Your collection stays on this computer.');
    assert.equal(await app.script('return window.__ORBO_PAGE__.state.cds.length'), 2);
    assert.equal(await app.script('return localStorage.getItem("zem.session")'), null);
    const gone = await app.asyncScript(`try { return await window.__ORBO_SHELL__.invoke('secret_get', { name: 'zem.session' }); } catch { return null; }`);
    assert.equal(gone.ok, null);
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).cds.length, 2);
  } finally {
    await app.stop();
    removeQuietly(dir);
  }
});
