// Finding a release online in the real window: the lookup reaches the Discogs stand-in with the token
// the host keeps, fills the editor, and the release's own cover arrives through fetch_cover; the
// camera opens on WebKit's mock capture device.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Desktop, removeQuietly } from './webdriver.mjs';
import { startLookupStandin } from '../../../tools/standins/lookup/server.mjs';
import { RELEASES } from '../../../tools/standins/lookup/data.mjs';

const TOKEN = 'standin-token-0001';
const SINGLE = RELEASES.find((r) => r.id === 5001);

async function until(app, source, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await app.script(source);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + ': ' + (await app.script("return document.getElementById('lookup-msg')?.textContent")));
    await new Promise((r) => setTimeout(r, 150));
  }
}

test('a lookup in the real window fills the editor and takes the Discogs cover through the host', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orbo-e2e-lookup-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '2', '-subj', '/CN=orbo-lookup-stand-in', '-addext', 'subjectAltName=DNS:i.discogs.com,IP:127.0.0.1']);
  assert.equal(made.status, 0, String(made.stderr));
  const standin = await startLookupStandin({ key, cert, token: TOKEN, discogsImg: 'https://i.discogs.com/discogs-img' });
  const plain = standin.plainBase;
  const settings = join(dir, 'settings.json');
  writeFileSync(settings, JSON.stringify({
    discogsApi: plain + '/discogs', musicBrainz: plain + '/mb', coverArtArchive: plain + '/caa',
    coverCaFile: cert, coverConnectTo: [`i.discogs.com:443:127.0.0.1:${standin.port}`],
  }));
  const home = join(dir, 'home');
  mkdirSync(join(home, 'com.zem.collection'), { recursive: true });
  writeFileSync(join(home, 'com.zem.collection', 'discogs-token'), TOKEN + '\n');
  chmodSync(join(home, 'com.zem.collection', 'discogs-token'), 0o600);
  const app = await Desktop.start({ dataHome: home, env: { ORBO_SETTINGS_FILE: settings, ORBO_NO_SECRET_SERVICE: '1', ORBO_MOCK_CAPTURE: '1' } });
  try {
    await until(app, "return document.body.dataset.state === 'ready'", 'the page');
    await app.script(`document.getElementById('open-add').click();
      const q = document.getElementById('lookup-q'); q.value = arguments[0];
      document.getElementById('lookup-go').click();`, SINGLE.barcode);
    await until(app, "return /matches/.test(document.getElementById('lookup-msg').textContent)", 'the candidates');
    await app.script("document.getElementById('lookup-use-0').click()");
    await until(app, "return /from Discogs\\.$|found online|Archive/.test(document.getElementById('lookup-msg').textContent)", 'the cover');
    const shown = await app.script(`return {
      msg: document.getElementById('lookup-msg').textContent,
      title: document.getElementById('title').value,
      filled: document.getElementById('title').classList.contains('lookup-filled'),
      drop: document.getElementById('drop').classList.contains('filled') }`);
    assert.match(shown.msg, /^Filled in \d+ fields from Discogs\. Check them before saving\. Added this release's cover from Discogs\.$/);
    assert.equal(shown.title, 'Piano Sonatas No. 1 & 2');
    assert.equal(shown.filled, true);
    assert.equal(shown.drop, true);
    const search = standin.log.find((r) => r.path === '/discogs/database/search');
    assert.equal(search.authorization, 'Discogs token=' + TOKEN);
    assert.match(search.userAgent, /ORBO\/\d+\.\d+\.\d+ \(\+https:\/\/\S+\)$/);
    const picture = standin.log.find((r) => r.path === '/discogs-img/r5001.png');
    assert.ok(picture, 'the picture was downloaded by the host');
    assert.match(picture.userAgent, /^ORBO\//);

    // The camera opens on the mock device, for this page, and stops again.
    await app.script("document.getElementById('scan-camera').click()");
    await until(app, "const v = document.getElementById('scan-video'); return !document.getElementById('scan-cam').hidden && v.videoWidth > 0", 'the camera', 15000);
    await app.script("document.getElementById('scan-stop').click()");
    assert.equal(await app.script("return document.getElementById('scan-cam').hidden && document.getElementById('scan-video').srcObject === null"), true);
  } finally {
    await app.stop();
    standin.close();
    removeQuietly(dir);
  }
});
