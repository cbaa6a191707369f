// Large answers and arguments in the real window: above a size they leave the script message and
// cross through a one-time address of the window's own scheme. Both routes must carry the same
// documents, byte for byte, and an address must serve once, only under its token.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';

const LIMIT = 256 * 1024;
let app, home, data;

// A document with wide and astral characters, padded so its JSON text has `size` units
// (`measure` says how a text is counted: UTF-8 bytes for files, UTF-16 units for the page's text).
function docOf(size, measure, wrap = (d) => d) {
  const doc = (pad) => ({
    cds: [
      { id: 'd1', title: 'Dvořák — 交響曲第9番 🎻', notes: 'x'.repeat(pad), works: [{ title: 'Largo «Goin’ Home»' }] },
      { id: 'd2', title: 'Bach: Goldberg-Variationen', performers: [{ name: 'Glenn Gould', role: 'Klavier' }] },
    ],
    meta: { albums: [] },
    sync: { metaAt: 1 },
  });
  const pad = size - measure(JSON.stringify(wrap(doc(0))));
  assert.ok(pad >= 0);
  const d = doc(pad);
  assert.equal(measure(JSON.stringify(wrap(d))), size);
  return d;
}
const bytes = (s) => Buffer.byteLength(s);
const units = (s) => s.length;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'orbo-e2e-bulk-'));
  data = join(home, 'com.zem.collection');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'collection.json'), '{"cds":[],"meta":{},"sync":{"metaAt":0}}');
  app = await Desktop.start({ dataHome: home });
});
after(async () => {
  await app?.stop();
  removeQuietly(home);
});

// How many answers came as a bulk address, and how many arguments were sent to one, so far.
async function bulkFetches() {
  return app.script(`
    const channel = window.webkit.messageHandlers.orbo;
    if (!window.__bulkSeen) {
      window.__bulkSeen = { n: 0 };
      const post = channel.postMessage;
      channel.postMessage = function (m) {
        return post.call(channel, m).then((a) => {
          if (m.upload || (a && typeof a.bulk === 'string')) window.__bulkSeen.n++;
          return a;
        });
      };
    }
    return window.__bulkSeen.n;`);
}

test('answers and arguments at and around the size limit cross intact', async () => {
  for (const size of [LIMIT - 1, LIMIT, LIMIT + 1, 3 * LIMIT]) {
    // The answer: load_data answers the file's text as it stands.
    const doc = docOf(size, bytes);
    const text = JSON.stringify(doc);
    writeFileSync(join(data, 'collection.json'), text);
    const fetchesBefore = await bulkFetches();
    const loaded = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('load_data')`);
    assert.deepEqual(loaded, { ok: doc }, `answer of ${size} bytes`);
    assert.equal((await bulkFetches()) - fetchesBefore, size > LIMIT ? 1 : 0, `answer of ${size} bytes`);

    // The argument: save_data with a page text of `size` units.
    const arg = docOf(size, units, (d) => ({ data: d }));
    const sentBefore = await bulkFetches();
    const saved = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data', { data: arguments[0] })`, arg);
    assert.deepEqual(saved, { ok: null }, `argument of ${size} units`);
    assert.deepEqual(JSON.parse(readFileSync(join(data, 'collection.json'), 'utf8')), arg, `argument of ${size} units`);
    assert.equal((await bulkFetches()) - sentBefore, size > LIMIT ? 1 : 0, `argument of ${size} units`);
  }
  // A large argument the command refuses rejects with the command's own text and changes nothing.
  const file = readFileSync(join(data, 'collection.json'), 'utf8');
  const refused = await app.asyncScript(`return window.__ORBO_SHELL__.invoke('save_data', { data: { items: 'x'.repeat(${2 * LIMIT}) } })`);
  assert.equal(refused.rejected, 'The collection is not in the expected shape.');
  assert.equal(readFileSync(join(data, 'collection.json'), 'utf8'), file);
});

test('a bulk address serves once, to its token only; an unknown or guessed one is not found', async () => {
  writeFileSync(join(data, 'collection.json'), JSON.stringify(docOf(2 * LIMIT, bytes)));
  const r = await app.asyncScript(`
    const channel = window.webkit.messageHandlers.orbo;
    const status = async (url, init) => (await fetch(url, init)).status;
    const answer = await channel.postMessage({ cmd: 'load_data', args: '{}' });
    const url = 'orbo://app/bulk/' + answer.bulk;
    const first = await fetch(url);
    const text = await first.text();
    const again = await status(url);
    const guessed = await status('orbo://app/bulk/' + '0123456789abcdef'.repeat(2));
    const malformed = await status('orbo://app/bulk/' + answer.bulk.toUpperCase());
    const up = 'orbo://app/bulk/' + (await channel.postMessage({ upload: 'save_data' }));
    const body = JSON.stringify({ data: JSON.parse(text) });
    const posted = await status(up, { method: 'POST', body });
    const postedAgain = await status(up, { method: 'POST', body });
    const read = 'orbo://app/bulk/' + (await channel.postMessage({ upload: 'save_data' }));
    const uploadRead = await status(read);
    const readThenPosted = await status(read, { method: 'POST', body });
    const bad = await fetch('orbo://app/bulk/' + (await channel.postMessage({ upload: 'save_data' })), { method: 'POST', body: '{"data":' });
    return { token: answer.bulk, type: first.headers.get('Content-Type'), length: text.length, again, guessed, malformed,
             posted, postedAgain, uploadRead, readThenPosted, bad: [bad.status, await bad.text()] };`);
  assert.ok(r.ok, JSON.stringify(r));
  const v = r.ok;
  assert.match(v.token, /^[0-9a-f]{32}$/);
  assert.equal(v.type, 'application/json');
  assert.ok(v.length > 2 * LIMIT - 100);
  assert.deepEqual(
    { again: v.again, guessed: v.guessed, malformed: v.malformed, posted: v.posted, postedAgain: v.postedAgain, uploadRead: v.uploadRead, readThenPosted: v.readThenPosted },
    { again: 404, guessed: 404, malformed: 404, posted: 200, postedAgain: 404, uploadRead: 404, readThenPosted: 404 },
  );
  assert.deepEqual(v.bad, [422, 'Could not save the collection.']);
});
