#!/usr/bin/env node
// Builds the page into its assets: one index.html (markup, style sheet and script inside),
// /build.js, /avatar-default.svg and /fonts/. Writes them to page/dist/, and with
// `--embed DIR` also the brotli-compressed pack and its index as C++ for the host.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zc } from 'node:zlib';
import * as esbuild from 'esbuild';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const page = join(root, 'page');
const dist = join(page, 'dist');
const fontsource = join(root, 'node_modules', '@fontsource');

// The 26 font files: family package, family name, subset, weight, style.
const FONT_FILES = [];
for (const subset of ['latin', 'latin-ext']) {
  for (const w of [400, 500, 600, 700]) FONT_FILES.push(['cormorant-garamond', 'Cormorant Garamond', subset, w, 'normal']);
  FONT_FILES.push(['cormorant-garamond', 'Cormorant Garamond', subset, 400, 'italic']);
  for (const w of [300, 400, 500, 600, 700]) FONT_FILES.push(['ibm-plex-sans', 'IBM Plex Sans', subset, w, 'normal']);
  FONT_FILES.push(['ibm-plex-sans', 'IBM Plex Sans', subset, 400, 'italic']);
  for (const w of [400, 500]) FONT_FILES.push(['ibm-plex-mono', 'IBM Plex Mono', subset, w, 'normal']);
}
const LICENCES = [
  ['cormorant-garamond', 'OFL-CormorantGaramond.txt'],
  ['ibm-plex-sans', 'OFL-IBMPlexSans.txt'],
  ['ibm-plex-mono', 'OFL-IBMPlexMono.txt'],
];

export function sha256Source(text) {
  return "'sha256-" + createHash('sha256').update(text, 'utf8').digest('base64') + "'";
}

export async function buildPage() {
  const bundle = await esbuild.build({
    entryPoints: [join(page, 'src', 'main.ts')],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    minify: true,
    write: false,
    legalComments: 'none',
    charset: 'utf8',
  });
  const script = bundle.outputFiles[0].text.trimEnd();
  if (/<\/script/i.test(script)) throw new Error('the page script contains "</script"');
  const styleDir = join(page, 'styles');
  const css = readdirSync(styleDir)
    .filter((f) => f.endsWith('.css'))
    .sort()
    .map((f) => readFileSync(join(styleDir, f), 'utf8'))
    .join('\n');
  let html = readFileSync(join(page, 'index.html'), 'utf8');
  // The shell replaces the nonce placeholder on every load.
  html = html.replace('<!--ORBO:STYLE-->', () => `<style nonce="ORBO_STYLE_NONCE">\n${css}</style>`);
  html = html.replace('<!--ORBO:SCRIPT-->', () => `<script>${script}</script>`);
  const scriptHashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => sha256Source(m[1]));

  const assets = new Map(); // path -> Buffer
  assets.set('/index.html', Buffer.from(html, 'utf8'));
  const run = process.env.ORBO_BUILD_RUN || '0';
  const date = process.env.ORBO_BUILD_DATE || new Date().toISOString().slice(0, 10);
  assets.set('/build.js', Buffer.from(`window.ZEM_BUILD=${JSON.stringify({ run: Number(run), date })};\n`, 'utf8'));
  assets.set('/avatar-default.svg', readFileSync(join(page, 'assets', 'avatar-default.svg')));

  const manifest = [];
  let faces = '';
  FONT_FILES.forEach(([pkg, family, subset, weight, style], i) => {
    const name = `font-${String(i + 1).padStart(2, '0')}.woff2`;
    const file = join(fontsource, pkg, 'files', `${pkg}-${subset}-${weight}-${style}.woff2`);
    assets.set('/fonts/' + name, readFileSync(file));
    const ranges = JSON.parse(readFileSync(join(fontsource, pkg, 'unicode.json'), 'utf8'));
    faces += `@font-face{font-family:'${family}';font-style:${style};font-weight:${weight};font-display:swap;` +
      `src:url(./${name}) format('woff2');unicode-range:${ranges[subset]};}\n`;
    manifest.push({ file: name, family, subset, weight, style });
  });
  assets.set('/fonts/fonts.css', Buffer.from(faces, 'utf8'));
  assets.set('/fonts/manifest.json', Buffer.from(JSON.stringify({ fonts: manifest }, null, 2) + '\n', 'utf8'));
  let readme = '# Fonts\n\nThe page uses three open fonts, stored here so that nothing is fetched at run time.\n' +
    'Each is licensed under the SIL Open Font License 1.1; the licence texts are beside this file.\n\n';
  for (const [pkg, licence] of LICENCES) {
    assets.set('/fonts/' + licence, readFileSync(join(fontsource, pkg, 'LICENSE')));
    const version = JSON.parse(readFileSync(join(fontsource, pkg, 'package.json'), 'utf8')).version;
    readme += `- ${pkg} (from @fontsource/${pkg} ${version}): ${licence}\n`;
  }
  assets.set('/fonts/README.md', Buffer.from(readme, 'utf8'));
  return { assets, scriptHashes };
}

const MIME = {
  html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', svg: 'image/svg+xml',
  css: 'text/css; charset=utf-8', json: 'application/json', md: 'text/markdown; charset=utf-8',
  txt: 'text/plain; charset=utf-8', woff2: 'font/woff2',
};
export const mimeOf = (p) => MIME[p.split('.').pop()] ?? 'application/octet-stream';

function writeDist(assets, scriptHashes) {
  for (const [p, bytes] of assets) {
    const out = join(dist, p);
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, bytes);
  }
  writeFileSync(join(dist, 'script-hashes.json'), JSON.stringify(scriptHashes) + '\n');
}

function writeEmbed(dir, assets, scriptHashes) {
  mkdirSync(dir, { recursive: true });
  const parts = [];
  let offset = 0;
  const rows = [];
  for (const [p, bytes] of [...assets].sort(([a], [b]) => (a < b ? -1 : 1))) {
    const packed = brotliCompressSync(bytes, {
      params: { [zc.BROTLI_PARAM_QUALITY]: 11, [zc.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    parts.push(packed);
    rows.push(`  {${JSON.stringify(p)}, ${JSON.stringify(mimeOf(p))}, ${offset}u, ${packed.length}u, ${bytes.length}u},`);
    offset += packed.length;
  }
  const pack = join(dir, 'assets.pack');
  writeFileSync(pack, Buffer.concat(parts));
  const packHash = createHash('sha256').update(Buffer.concat(parts)).digest('hex');
  const cpp = `// Generated by tools/build-page.mjs. Do not edit.
// pack ${packHash}
#include "shell/embedded_assets.h"

__asm__(".section .rodata\\n.balign 16\\n.global orbo_assets_pack\\norbo_assets_pack:\\n.incbin \\"${pack}\\"\\n.global orbo_assets_pack_end\\norbo_assets_pack_end:\\n.previous\\n");
extern "C" const unsigned char orbo_assets_pack[];
extern "C" const unsigned char orbo_assets_pack_end[];

namespace orbo::assets {
const Entry kEntries[] = {
${rows.join('\n')}
};
const std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
const unsigned char* pack_data() { return orbo_assets_pack; }
const char* const kScriptHashes = ${JSON.stringify(scriptHashes.join(' '))};
}  // namespace orbo::assets
`;
  const target = join(dir, 'embedded_assets.cpp');
  if (!existsSync(target) || readFileSync(target, 'utf8') !== cpp) writeFileSync(target, cpp);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { assets, scriptHashes } = await buildPage();
  writeDist(assets, scriptHashes);
  const i = process.argv.indexOf('--embed');
  if (i > 0) writeEmbed(resolve(process.argv[i + 1]), assets, scriptHashes);
  console.log(`page built: ${assets.size} assets`);
}
