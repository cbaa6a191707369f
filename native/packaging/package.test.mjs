// ORBO as a Linux desktop application: `cmake --install` lays out the program, its desktop entry,
// icons and AppStream metainfo; the desktop tools accept them; `cpack -G DEB` builds a package with
// the right dependencies. Nothing is installed system-wide.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { ICON_NAME, PNG_SIZES, iconPng, iconSvg } from '../../tools/make-icons.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.ORBO_BUILD_DIR || path.join(root, 'build');
const haveBuild = existsSync(path.join(build, 'CMakeCache.txt')) && existsSync(path.join(build, 'orbo'));
const has = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const ID = 'com.zem.collection';

let work;
let prefix;
before(() => {
  work = mkdtempSync(path.join(tmpdir(), 'orbo-package-'));
  prefix = path.join(work, 'prefix');
  if (haveBuild) execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'pipe' });
});
after(() => rmSync(work, { recursive: true, force: true }));

const pngSize = (file) => {
  const b = readFileSync(file);
  assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

test('the icons in the tree are what the icon maker draws', () => {
  const dir = path.join(root, 'native/packaging/icons');
  assert.equal(readFileSync(path.join(dir, 'scalable/apps', ICON_NAME + '.svg'), 'utf8'), iconSvg());
  for (const size of PNG_SIZES) assert.ok(readFileSync(path.join(dir, `${size}x${size}/apps`, ICON_NAME + '.png')).equals(iconPng(size)), `${size}px icon is stale`);
});

test('cmake --install lays out the program, desktop entry, metainfo and hicolor icons', { skip: !haveBuild && 'no program build' }, () => {
  assert.ok(existsSync(path.join(prefix, 'bin/orbo')));
  const desktop = readFileSync(path.join(prefix, 'share/applications', ID + '.desktop'), 'utf8');
  const entry = Object.fromEntries(desktop.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  assert.equal(entry.Exec, 'orbo');
  assert.equal(entry.Icon, ID);
  assert.equal(entry.StartupWMClass, ID); // the program names itself so (g_set_prgname)
  assert.deepEqual(entry.Categories.split(';').slice(0, 2), ['Audio', 'AudioVideo']);
  const meta = readFileSync(path.join(prefix, 'share/metainfo', ID + '.metainfo.xml'), 'utf8');
  assert.match(meta, new RegExp(`<launchable type="desktop-id">${ID}.desktop</launchable>`));
  assert.match(meta, /<binary>orbo<\/binary>/);
  const hicolor = path.join(prefix, 'share/icons/hicolor');
  assert.ok(existsSync(path.join(hicolor, 'scalable/apps', ID + '.svg')));
  for (const size of PNG_SIZES) assert.deepEqual(pngSize(path.join(hicolor, `${size}x${size}/apps`, ID + '.png')), [size, size]);
  assert.deepEqual(readdirSync(hicolor).sort(), [...PNG_SIZES.map((s) => `${s}x${s}`), 'scalable'].sort());
});

test('desktop-file-validate accepts the desktop entry', { skip: (!has('desktop-file-validate') && 'desktop-file-validate is not installed') || (!haveBuild && 'no program build') }, () => {
  const r = spawnSync('desktop-file-validate', [path.join(prefix, 'share/applications', ID + '.desktop')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.equal(r.stdout.trim(), '');
});

test('appstreamcli accepts the metainfo', { skip: (!has('appstreamcli') && 'appstreamcli is not installed') || (!haveBuild && 'no program build') }, () => {
  const r = spawnSync('appstreamcli', ['validate', '--no-net', '--pedantic', path.join(prefix, 'share/metainfo', ID + '.metainfo.xml')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('cpack builds a Debian package with the runtime dependencies', { skip: (!has('dpkg-deb') && 'dpkg-deb is not installed') || (!haveBuild && 'no program build') }, () => {
  const out = path.join(work, 'deb');
  execFileSync('cpack', ['-G', 'DEB', '--config', path.join(build, 'CPackConfig.cmake'), '-B', out], { stdio: 'pipe' });
  const deb = readdirSync(out).find((f) => f.endsWith('.deb'));
  assert.ok(deb, 'no .deb in ' + readdirSync(out).join(', '));
  const info = execFileSync('dpkg-deb', ['--info', path.join(out, deb)], { encoding: 'utf8' });
  const field = (name) => (info.match(new RegExp(`^ ${name}: (.*)$`, 'm')) ?? [])[1] ?? '';
  assert.equal(field('Package'), 'zem');
  assert.equal(field('Version'), '0.3.0');
  const depends = field('Depends').split(',').map((d) => d.trim().split(' ')[0]);
  for (const p of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libcurl4', 'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad', 'gstreamer1.0-libav', 'flac', 'xdg-utils'])
    assert.ok(depends.includes(p), `Depends lacks ${p}: ${field('Depends')}`);
  const contents = execFileSync('dpkg-deb', ['--contents', path.join(out, deb)], { encoding: 'utf8' });
  for (const f of ['./usr/bin/orbo', `./usr/share/applications/${ID}.desktop`, `./usr/share/metainfo/${ID}.metainfo.xml`, `./usr/share/icons/hicolor/256x256/apps/${ID}.png`, `./usr/share/icons/hicolor/scalable/apps/${ID}.svg`])
    assert.match(contents, new RegExp(' ' + f.replaceAll('.', '\\.') + '$', 'm'), f);
  assert.doesNotMatch(contents, /orbo-invoke|orbo_tests|bench/);
});
