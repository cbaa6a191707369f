// Barcode pictures drawn by the tests themselves: EAN-13 bars on white, and the
// usual ways a photo goes wrong (scaled, blurred, noisy, turned).
import type { Pixels } from '../../src/barcode/decode';
import { PARITY, eanCheckDigit } from '../../src/barcode/decode';

const L_CODES = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const invert = (s: string) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
const G_CODES = L_CODES.map((c) => [...invert(c)].reverse().join(''));
const R_CODES = L_CODES.map(invert);

/** Completes 12 digits with their check digit. */
export const withCheck = (first12: string) => first12 + String(eanCheckDigit(first12));

/** The 95 modules of an EAN-13 (true = dark), taking the 13 digits as given. */
export function eanModules(code: string): boolean[] {
  const d = [...code].map(Number);
  const parity = PARITY[d[0]];
  let bits = '101';
  for (let i = 0; i < 6; i++) bits += (parity[i] === 'L' ? L_CODES : G_CODES)[d[i + 1]];
  bits += '01010';
  for (let i = 7; i < 13; i++) bits += R_CODES[d[i]];
  bits += '101';
  return [...bits].map((b) => b === '1');
}

export interface BarOptions {
  module?: number; // pixels per module
  quiet?: number; // light modules before and after the bars
  height?: number; // bar height in pixels
  pad?: number; // extra white border around it all
}

/** A white picture with one barcode in the middle. */
export function drawEan(code: string, o: BarOptions = {}): Pixels {
  return stack([{ code, ...o }], o.pad ?? 20);
}

/** Several barcodes one above the other on one white picture. */
export function stack(codes: (BarOptions & { code: string })[], pad = 20): Pixels {
  const parts = codes.map((c) => {
    const module = c.module ?? 3;
    const quiet = c.quiet ?? 11;
    const mods = eanModules(c.code);
    return { module, quiet, mods, width: (mods.length + 2 * quiet) * module, height: c.height ?? 80 };
  });
  const width = Math.max(...parts.map((p) => p.width)) + 2 * pad;
  const height = parts.reduce((a, p) => a + p.height + pad, pad);
  const pic = blank(width, height);
  let top = pad;
  for (const p of parts) {
    const left = pad + p.quiet * p.module;
    p.mods.forEach((dark, i) => {
      if (dark) fillRect(pic, left + i * p.module, top, p.module, p.height, 0);
    });
    top += p.height + pad;
  }
  return pic;
}

export function blank(width: number, height: number, shade = 255): Pixels {
  const data = new Uint8ClampedArray(width * height * 4).fill(shade);
  return { width, height, data };
}

export function fillRect(pic: Pixels, x0: number, y0: number, w: number, h: number, shade: number): void {
  const data = pic.data as Uint8ClampedArray;
  for (let y = y0; y < y0 + h; y++)
    for (let x = x0; x < x0 + w; x++) {
      const j = (y * pic.width + x) * 4;
      data[j] = data[j + 1] = data[j + 2] = shade;
    }
}

/** Bilinear resampling by a factor. */
export function scale(pic: Pixels, f: number): Pixels {
  const w = Math.max(1, Math.round(pic.width * f));
  const h = Math.max(1, Math.round(pic.height * f));
  const out = blank(w, h);
  const src = pic.data;
  const dst = out.data as Uint8ClampedArray;
  for (let y = 0; y < h; y++) {
    const sy = Math.min(pic.height - 1, Math.max(0, (y + 0.5) / f - 0.5));
    const y0 = Math.floor(sy);
    const y1 = Math.min(pic.height - 1, y0 + 1);
    const fy = sy - y0;
    for (let x = 0; x < w; x++) {
      const sx = Math.min(pic.width - 1, Math.max(0, (x + 0.5) / f - 0.5));
      const x0 = Math.floor(sx);
      const x1 = Math.min(pic.width - 1, x0 + 1);
      const fx = sx - x0;
      for (let c = 0; c < 3; c++) {
        const at = (xx: number, yy: number) => src[(yy * pic.width + xx) * 4 + c];
        const v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        dst[(y * w + x) * 4 + c] = v;
      }
    }
  }
  return out;
}

/** Horizontal and vertical box blur of the given radius, repeated `passes` times. */
export function blur(pic: Pixels, radius: number, passes = 2): Pixels {
  let cur = pic;
  for (let p = 0; p < passes; p++) cur = boxPass(boxPass(cur, radius, true), radius, false);
  return cur;
}

function boxPass(pic: Pixels, r: number, horizontal: boolean): Pixels {
  const { width: w, height: h } = pic;
  const out = blank(w, h);
  const dst = out.data as Uint8ClampedArray;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let sum = 0;
      let n = 0;
      for (let k = -r; k <= r; k++) {
        const xx = horizontal ? x + k : x;
        const yy = horizontal ? y : y + k;
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        sum += pic.data[(yy * w + xx) * 4];
        n++;
      }
      const j = (y * w + x) * 4;
      dst[j] = dst[j + 1] = dst[j + 2] = sum / n;
    }
  return out;
}

/** Adds uniform noise of +-amp to every pixel, from a fixed seed. */
export function noise(pic: Pixels, amp: number, seed = 7): Pixels {
  let s = seed >>> 0;
  const rnd = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
  const data = Uint8ClampedArray.from(pic.data as ArrayLike<number>);
  for (let i = 0; i < data.length; i += 4) {
    const d = (rnd() * 2 - 1) * amp;
    data[i] += d;
    data[i + 1] += d;
    data[i + 2] += d;
  }
  return { width: pic.width, height: pic.height, data };
}

/** Turns the picture a quarter turn clockwise. */
export function rotate90(pic: Pixels): Pixels {
  const { width: w, height: h } = pic;
  const out = blank(h, w);
  const dst = out.data as Uint8ClampedArray;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const nx = h - 1 - y;
      const ny = x;
      for (let c = 0; c < 4; c++) dst[(ny * h + nx) * 4 + c] = pic.data[(y * w + x) * 4 + c];
    }
  return out;
}

export function rotate180(pic: Pixels): Pixels {
  const n = pic.width * pic.height;
  const dst = new Uint8ClampedArray(n * 4);
  for (let i = 0; i < n; i++) for (let c = 0; c < 4; c++) dst[(n - 1 - i) * 4 + c] = pic.data[i * 4 + c];
  return { width: pic.width, height: pic.height, data: dst };
}
