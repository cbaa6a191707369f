// Barcode reading accuracy on a generated set of photos: per fault class, how
// many pictures give the right code, a wrong code (a false read) or nothing.
// Pictures come from page/tests/unit/barcode-pictures.ts (fixed seeds), so every
// run sees the same set.
// Usage: node tools/bench/barcode-accuracy.mjs [pictures per class] [--save DIR] [--only CLASS]
//   --save DIR writes every picture that is not read right as a PNG file.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { build } from 'esbuild';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const perKind = Math.max(1, Number(args.find((a) => /^\d+$/.test(a))) || 20);
const saveAt = args.includes('--save') ? args[args.indexOf('--save') + 1] : '';
const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : '';

const out = await build({
  stdin: {
    contents: `export * from './page/src/barcode/decode.ts'; export * from './page/tests/unit/barcode-pictures.ts';`,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const lib = await import('data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64'));

/** A grey PNG of the picture, for looking at misreads. */
function png(pic) {
  const { width: w, height: h, data } = pic;
  const raw = Buffer.alloc((w + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w + 1)] = 0;
    for (let x = 0; x < w; x++) raw[y * (w + 1) + 1 + x] = data[(y * w + x) * 4];
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const tb = Buffer.concat([Buffer.from(type), body]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(tb));
    return Buffer.concat([len, tb, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 0;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

if (saveAt) mkdirSync(saveAt, { recursive: true });
const rows = [];
const totals = { pictures: 0, correct: 0, false: 0, none: 0 };
let readMs = 0;
const set = lib.benchmarkSet(perKind).filter((c) => !only || c.kind === only);
for (const [kind, hasCode] of lib.BENCH_KINDS) {
  const cases = set.filter((c) => c.kind === kind);
  if (!cases.length) continue;
  const row = { kind, hasCode, pictures: cases.length, correct: 0, false: 0, none: 0 };
  cases.forEach((c, i) => {
    const pic = c.make();
    // Processor time, not wall time: steadier on a busy machine.
    const t0 = process.cpuUsage();
    const got = lib.readPixels(pic);
    const spent = process.cpuUsage(t0);
    readMs += (spent.user + spent.system) / 1000;
    let verdict;
    if (got === null) verdict = hasCode ? 'none' : 'correct';
    else verdict = c.expect.includes(got) ? 'correct' : 'false';
    row[verdict]++;
    if (saveAt && (verdict !== 'correct' || !hasCode)) {
      const name = `${kind.replace(/[^a-z0-9]+/gi, '-')}-${i}-${verdict}${got ? '-' + got : ''}.png`;
      if (verdict !== 'correct') writeFileSync(path.join(saveAt, name), png(pic));
    }
  });
  rows.push(row);
  for (const k of ['pictures', 'correct', 'false', 'none']) totals[k] += row[k];
}

console.log(`barcode accuracy on ${totals.pictures} generated pictures (${perKind} per class)`);
console.log(`${'class'.padEnd(24)} ${'pictures'.padStart(8)} ${'correct'.padStart(8)} ${'false'.padStart(6)} ${'none'.padStart(6)}`);
for (const r of rows) {
  // For classes without a code, "correct" means the reader answered nothing.
  const none = r.hasCode ? String(r.none) : '-';
  console.log(`${(r.kind + (r.hasCode ? '' : ' (no code)')).padEnd(24)} ${String(r.pictures).padStart(8)} ${String(r.correct).padStart(8)} ${String(r.false).padStart(6)} ${none.padStart(6)}`);
}
console.log(`${'all'.padEnd(24)} ${String(totals.pictures).padStart(8)} ${String(totals.correct).padStart(8)} ${String(totals.false).padStart(6)} ${String(totals.none).padStart(6)}`);
console.log(`reading time: ${(readMs / Math.max(1, totals.pictures)).toFixed(1)} ms of processor time per picture on average`);
