// Draws ORBO's application icon — a disc with its grooves and label — as SVG and as PNG in the
// hicolor sizes, from one description, so that every size shows the same picture.
// Usage: node tools/make-icons.mjs [out-dir]   (default native/packaging/icons)
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2] ? path.resolve(process.argv[2]) : path.join(root, 'native/packaging/icons');
export const ICON_NAME = 'com.zem.collection';
export const PNG_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// On a 256-unit square, centred at 128: filled circles (`r`, `fill`) and rings (`r`, `w`, `stroke`),
// painted in order; `hole` cuts through everything.
const C = 128;
const SHAPES = [
  { r: 120, fill: [0x14, 0x1b, 0x24] }, // rim
  { r: 114, fill: [0xc5, 0xcd, 0xd6] }, // the disc
  { r: 98, w: 3, stroke: [0xe8, 0xec, 0xf0] },
  { r: 84, w: 3, stroke: [0xe8, 0xec, 0xf0] },
  { r: 70, w: 3, stroke: [0xa9, 0xb3, 0xbf] },
  { r: 52, fill: [0x2b, 0x39, 0x90] }, // label
  { r: 40, w: 2.5, stroke: [0x97, 0xa4, 0xf2] },
  { r: 12, hole: true },
];

const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');

export function iconSvg() {
  const parts = SHAPES.filter((s) => !s.hole).map((s) =>
    s.fill
      ? `  <circle cx="${C}" cy="${C}" r="${s.r}" fill="${hex(s.fill)}"/>`
      : `  <circle cx="${C}" cy="${C}" r="${s.r}" fill="none" stroke="${hex(s.stroke)}" stroke-width="${s.w}"/>`,
  );
  const hole = SHAPES.find((s) => s.hole);
  return [
    '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
    '  <mask id="hole"><rect width="256" height="256" fill="#fff"/>' + `<circle cx="${C}" cy="${C}" r="${hole.r}" fill="#000"/></mask>`,
    '  <g mask="url(#hole)">',
    ...parts.map((p) => '  ' + p),
    '  </g>',
    '</svg>',
    '',
  ].join('\n');
}

// The colour and coverage at one point of the 256-unit square.
function sample(x, y) {
  const d = Math.hypot(x - C, y - C);
  let rgb = null;
  for (const s of SHAPES) {
    if (s.hole) {
      if (d <= s.r) return null;
    } else if (s.fill ? d <= s.r : Math.abs(d - s.r) <= s.w / 2) rgb = s.fill ?? s.stroke;
  }
  return rgb;
}

// RGBA pixels, each averaged over a grid of samples.
function raster(size) {
  const n = size <= 32 ? 8 : 4;
  const px = new Uint8Array(size * size * 4);
  const unit = 256 / size;
  for (let py = 0; py < size; py++)
    for (let pxi = 0; pxi < size; pxi++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++)
        for (let sx = 0; sx < n; sx++) {
          const c = sample((pxi + (sx + 0.5) / n) * unit, (py + (sy + 0.5) / n) * unit);
          if (!c) continue;
          r += c[0];
          g += c[1];
          b += c[2];
          a++;
        }
      const o = (py * size + pxi) * 4;
      if (a) {
        px[o] = Math.round(r / a);
        px[o + 1] = Math.round(g / a);
        px[o + 2] = Math.round(b / a);
        px[o + 3] = Math.round((255 * a) / (n * n));
      }
    }
  return px;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, i) => {
  let c = i;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function iconPng(size) {
  const px = raster(size);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0; // no filter
    Buffer.from(px.buffer, y * size * 4, size * 4).copy(rows, y * (size * 4 + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  mkdirSync(path.join(out, 'scalable', 'apps'), { recursive: true });
  writeFileSync(path.join(out, 'scalable', 'apps', ICON_NAME + '.svg'), iconSvg());
  for (const size of PNG_SIZES) {
    const dir = path.join(out, `${size}x${size}`, 'apps');
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, ICON_NAME + '.png'), iconPng(size));
  }
  console.log('icons written to ' + path.relative(root, out));
}
