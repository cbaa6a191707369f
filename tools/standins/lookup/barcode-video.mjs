// A camera stand-in for Chromium: a short Y4M video of an EAN-13 barcode, for
// --use-file-for-fake-video-capture. The bars are drawn from the code itself.
import fs from 'node:fs';

const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const invert = (s) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
const G = L.map((c) => [...invert(c)].reverse().join(''));
const R = L.map(invert);
const PARITY = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

/** The 95 modules of an EAN-13 ("1" dark). */
export function eanModules(code) {
  const d = [...code].map(Number);
  let s = '101';
  for (let i = 0; i < 6; i++) s += (PARITY[d[0]][i] === 'L' ? L : G)[d[i + 1]];
  s += '01010';
  for (let i = 7; i < 13; i++) s += R[d[i]];
  return s + '101';
}

/**
 * Writes a Y4M file of `frames` frames, `width` × `height`: a white label with the code's bars in
 * the middle (and, with `blankFrames`, that many frames of an empty label first).
 */
export function writeBarcodeVideo(path, code, { width = 1280, height = 720, frames = 6, blankFrames = 0, module = 4 } = {}) {
  const modules = eanModules(code);
  const y = Buffer.alloc(width * height, 200);
  const blank = Buffer.alloc(width * height, 200);
  const labelW = (modules.length + 22) * module;
  const left = Math.round((width - labelW) / 2);
  const top = Math.round(height * 0.25);
  const bottom = Math.round(height * 0.75);
  for (let row = top - 20; row < bottom + 20; row++) {
    for (let x = left; x < left + labelW; x++) {
      y[row * width + x] = 245;
      blank[row * width + x] = 245;
    }
  }
  for (let m = 0; m < modules.length; m++) {
    if (modules[m] !== '1') continue;
    const x0 = left + (11 + m) * module;
    for (let row = top; row < bottom; row++) y.fill(20, row * width + x0, row * width + x0 + module);
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const parts = [Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\n`)];
  for (let f = 0; f < blankFrames + frames; f++) parts.push(Buffer.from('FRAME\n'), f < blankFrames ? blank : y, chroma);
  fs.writeFileSync(path, Buffer.concat(parts));
}
