import { describe, expect, it } from 'vitest';
import {
  barcodeVotes,
  eanAt,
  fileReadSizes,
  lineRuns,
  peakRuns,
  pickBarcode,
  readPixels,
  PARITY,
  eanCheckDigit,
  type Pixels,
} from '../../src/barcode/decode';
import { benchCase, photo, plain } from './barcode-pictures';

// ---------------------------------------------------------------------------
// Barcode pictures drawn by the tests themselves: EAN-13 bars on white, and the
// usual ways a photo goes wrong (scaled, blurred, noisy, turned).

const L_CODES = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const invert = (s: string) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
const G_CODES = L_CODES.map((c) => [...invert(c)].reverse().join(''));
const R_CODES = L_CODES.map(invert);

/** Completes 12 digits with their check digit. */
const withCheck = (first12: string) => first12 + String(eanCheckDigit(first12));

/** The 95 modules of an EAN-13 (true = dark), taking the 13 digits as given. */
function eanModules(code: string): boolean[] {
  const d = [...code].map(Number);
  const parity = PARITY[d[0]];
  let bits = '101';
  for (let i = 0; i < 6; i++) bits += (parity[i] === 'L' ? L_CODES : G_CODES)[d[i + 1]];
  bits += '01010';
  for (let i = 7; i < 13; i++) bits += R_CODES[d[i]];
  bits += '101';
  return [...bits].map((b) => b === '1');
}

interface BarOptions {
  module?: number; // pixels per module
  quiet?: number; // light modules before and after the bars
  height?: number; // bar height in pixels
  pad?: number; // extra white border around it all
}

/** A white picture with one barcode in the middle. */
function drawEan(code: string, o: BarOptions = {}): Pixels {
  return stack([{ code, ...o }], o.pad ?? 20);
}

/** Several barcodes one above the other on one white picture. */
function stack(codes: (BarOptions & { code: string })[], pad = 20): Pixels {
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

function blank(width: number, height: number, shade = 255): Pixels {
  const data = new Uint8ClampedArray(width * height * 4).fill(shade);
  return { width, height, data };
}

function fillRect(pic: Pixels, x0: number, y0: number, w: number, h: number, shade: number): void {
  const data = pic.data as Uint8ClampedArray;
  for (let y = y0; y < y0 + h; y++)
    for (let x = x0; x < x0 + w; x++) {
      const j = (y * pic.width + x) * 4;
      data[j] = data[j + 1] = data[j + 2] = shade;
    }
}

/** Bilinear resampling by a factor. */
function scale(pic: Pixels, f: number): Pixels {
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
function blur(pic: Pixels, radius: number, passes = 2): Pixels {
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
function noise(pic: Pixels, amp: number, seed = 7): Pixels {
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
function rotate90(pic: Pixels): Pixels {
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

function rotate180(pic: Pixels): Pixels {
  const n = pic.width * pic.height;
  const dst = new Uint8ClampedArray(n * 4);
  for (let i = 0; i < n; i++) for (let c = 0; c < 4; c++) dst[(n - 1 - i) * 4 + c] = pic.data[i * 4 + c];
  return { width: pic.width, height: pic.height, data: dst };
}

// ---------------------------------------------------------------------------

const EAN = withCheck('400638133393'); // 4006381333931
const UPC = withCheck('003600029145'); // 0036000291452 → UPC-A 036000291452

describe('reading a barcode picture', () => {
  it('reads a sharp EAN-13 as 13 digits and a UPC-A as 12', () => {
    expect(EAN).toBe('4006381333931');
    expect(readPixels(drawEan(EAN))).toBe(EAN);
    expect(readPixels(drawEan(UPC))).toBe('036000291452');
  });

  const sharp = drawEan(EAN, { module: 3 });
  const cases: [string, () => Pixels][] = [
    ['scaled down to 2 px modules', () => scale(sharp, 2 / 3)],
    ['scaled to an odd factor', () => scale(sharp, 1.37)],
    ['scaled up', () => scale(sharp, 2.5)],
    ['blurred', () => blur(sharp, 1)],
    ['blurred hard', () => blur(sharp, 1, 3)],
    ['blurred, 4 px modules scaled to 2.4 px', () => blur(scale(drawEan(EAN, { module: 4 }), 0.6), 1, 1)],
    ['noisy', () => noise(sharp, 40)],
    ['blurred and noisy', () => noise(blur(sharp, 1), 25)],
    ['turned by 90°', () => rotate90(sharp)],
    ['turned by 180°', () => rotate180(sharp)],
    ['turned by 270° and scaled', () => scale(rotate180(rotate90(sharp)), 0.8)],
    ['dark grey on light grey', () => lowContrast(sharp)],
  ];
  it.each(cases)('reads the same number when %s', (_name, make) => {
    expect(readPixels(make())).toBe(EAN);
  });

  it('never answers a code with a wrong check digit', () => {
    const wrong = EAN.slice(0, 12) + String((Number(EAN[12]) + 3) % 10);
    expect(barcodeVotes(drawEan(wrong)).size).toBe(0);
    expect(readPixels(blur(drawEan(wrong), 1))).toBeNull();
  });

  it('answers the code read on more lines when a picture holds two', () => {
    const other = withCheck('501234567890');
    // The smaller code sits on top and is read first; the taller one wins on votes.
    const pic = stack([
      { code: other, height: 40 },
      { code: EAN, height: 140 },
    ]);
    const votes = barcodeVotes(pic);
    expect([...votes.keys()]).toEqual([other, EAN]);
    expect(readPixels(pic)).toBe(EAN);
  });

  it('takes the code read first on equal votes', () => {
    expect(pickBarcode(new Map([['5012345678900', 3], [EAN, 3]]))).toBe('5012345678900');
    expect(pickBarcode(new Map([['0036000291452', 2], [EAN, 1]]))).toBe('036000291452');
    expect(pickBarcode(new Map())).toBeNull();
  });

  it('answers null without a barcode or without a light margin', () => {
    expect(readPixels(blank(400, 300))).toBeNull();
    expect(readPixels(noise(blank(300, 200, 128), 120))).toBeNull();
    expect(readPixels(drawEan(EAN, { quiet: 2, pad: 0 }))).toBeNull();
    // The same bars with a margin of 3 modules are read.
    expect(readPixels(drawEan(EAN, { quiet: 3, pad: 0 }))).toBe(EAN);
  });

  it('never throws on malformed pictures', () => {
    const bad: unknown[] = [
      null,
      {},
      { width: 0, height: 0, data: new Uint8ClampedArray(0) },
      { width: 10, height: 10, data: new Uint8ClampedArray(8) },
      { width: NaN, height: 5, data: [] },
      { width: 1, height: 1, data: new Uint8ClampedArray(4) },
      { width: 3, height: 1, data: new Uint8ClampedArray(12) },
    ];
    for (const p of bad) expect(readPixels(p as Pixels)).toBeNull();
  });
});

describe('accepting only confirmed codes', () => {
  // Generated photos (see barcode-pictures.ts) on which a reader that trusts a
  // single scan line answers a code that is not there.
  it.each([
    ['even stripes after a light margin, read as a code on two lines', 'stripes', 50005],
    ['even stripes, one line', 'stripes', 50019],
    ['corduroy-like stripes, one line', 'stripes', 50020],
  ])('answers nothing for %s', (_name, kind, seed) => {
    expect(readPixels(benchCase(kind, seed).make())).toBeNull();
  });

  it.each([
    // A line through the bottom of the bars and the printed digits read a code sharing nine digits.
    ['a line through the bar ends and the digits', 70007, '020467775983'],
    ['the digits line', 70038, '998232248607'],
  ])('keeps a misread of %s out of the votes', (_name, seed, code) => {
    const c = benchCase('digits below (EAN-13)', seed);
    expect(c.expect).toEqual([code]);
    const votes = barcodeVotes(c.make());
    expect([...votes.keys()]).toEqual(['0' + code]);
  });

  it('needs a light margin after the end guard too', () => {
    const modules = eanModules(EAN);
    const runs: number[] = [20];
    let cur = modules[0];
    let len = 0;
    for (const m of modules) {
      if (m === cur) len++;
      else {
        runs.push(len * 2);
        cur = m;
        len = 1;
      }
    }
    runs.push(len * 2);
    expect(eanAt([...runs, 20], 1)).toBe(EAN);
    expect(eanAt([...runs, 4.8], 1)).toBeNull(); // 2.4 modules
    expect(eanAt([...runs, 20, 2, 2], 1)).toBe(EAN);
    expect(eanAt(runs, 1)).toBeNull(); // bars running into the picture's edge
    // Even stripes after a light gap pass every other test of a code.
    const stripes = [20, ...Array.from({ length: 70 }, (_, i) => 3 + ((i * 7) % 5) * 0.05)];
    expect(stripes.slice(0, 61).some((_, s) => s % 2 === 1 && eanAt(stripes, s))).toBe(false);
  });

  it.each([
    // Bars 3 px tall: one scan line at most, and no parallel line a few modules away sees them.
    ['a strip too thin for two lines', 3, null],
    // Bars 16 px tall in a 700 px picture: one regular row, confirmed by a parallel line.
    ['short bars crossed by one regular row', 16, EAN],
  ])('%s', (_name, barHeight, expected) => {
    const bars = stack([{ code: EAN, module: 2, height: barHeight }], 20);
    const pic = blank(bars.width, 700);
    (pic.data as Uint8ClampedArray).set((bars.data as Uint8ClampedArray).subarray(0, bars.width * (barHeight + 40) * 4), bars.width * 300 * 4);
    expect(readPixels(pic)).toBe(expected);
  });

  it('keeps the code read on more lines when lines disagree', () => {
    const other = withCheck('501234567890');
    const pic = stack([
      { code: other, height: 40 },
      { code: EAN, height: 140 },
    ]);
    const votes = barcodeVotes(pic);
    expect(votes.get(EAN)!).toBeGreaterThan(votes.get(other)!);
    expect(pickBarcode(new Map([[other, 1]]))).toBeNull();
  });
});

describe('hard photos', () => {
  it.each([
    // Faint bars next to dark print: the whole line's contrast hides the bars' own.
    ['low contrast', 13008, '8097581514141'],
    ['low contrast', 13012, '867124490540'],
    // Strong perspective: the modules at the far end are half as wide as at the near end.
    ['perspective', 8004, '898166452432'],
    ['perspective', 8012, '8371449930268'],
    // Two-pixel modules under blur: the one-module spaces turn grey and no threshold separates the bars.
    ['clean', 1006, '9274075370981'],
    ['motion blur', 7002, '7069859599366'],
    ['small', 12002, '079372626668'],
    // Motion blur across the bars: only the amount of ink in a digit tells 2 from 8 here.
    ['motion blur', 7000, '2480242167552'],
  ])('reads a %s photo (seed %i)', (kind, seed, code) => {
    expect(readPixels(benchCase(kind, seed).make())).toBe(code);
  });

  it('answers nothing for a page of printed digits or a flat grey picture', () => {
    expect(readPixels(benchCase('printed digits', 16001).make())).toBeNull();
    expect(readPixels(photo({ width: 200, height: 100, background: plain(128) }))).toBeNull();
  });
});

describe('finding runs on a line', () => {
  // Bars of 1, 2, 3 and 4 units at 3 px each, on white, edges landing mid-pixel after a blur.
  const widths = [30, 3, 3, 6, 3, 9, 3, 12, 30];
  const line = (() => {
    const v: number[] = [];
    widths.forEach((w, i) => {
      for (let k = 0; k < w; k++) v.push(i % 2 ? 20 : 230);
    });
    return v;
  })();
  const blurred = line.map((_, i) => (line[Math.max(0, i - 1)] + line[i] + line[Math.min(line.length - 1, i + 1)]) / 3);

  it.each([
    ['local threshold', lineRuns, line],
    ['peaks', peakRuns, blurred],
  ] as const)('%s recovers the widths, adding up to the line', (_n, fn, values) => {
    const runs = fn(values);
    expect(runs.firstDark).toBe(false);
    expect(runs.widths.reduce((a, b) => a + b, 0)).toBeCloseTo(values.length, 6);
    const inner = runs.widths.slice(1, -1);
    expect(inner).toHaveLength(widths.length - 2);
    inner.forEach((w, i) => expect(Math.abs(w - widths[i + 1])).toBeLessThan(1));
  });

  it('peaks find the grey thin space that the mean misses', () => {
    // A 1-unit space between two wide bars blurs to grey, above the dips but below the mean of its window.
    const v = [230, 230, 230, 230, 230, 230, 30, 30, 30, 30, 30, 30, 110, 30, 30, 30, 30, 30, 30, 230, 230, 230, 230, 230, 230];
    const peaks = peakRuns(v);
    expect(peaks.widths).toHaveLength(5);
    expect(peakRuns([100, 100, 100]).widths).toEqual([3]);
    expect(lineRuns([]).widths).toEqual([]);
  });
});

describe('decoding at a run', () => {
  const modules = eanModules(EAN);
  const runsOf = (unit: number, quiet = 10) => {
    const runs: number[] = [quiet * unit];
    let cur = modules[0];
    let len = 0;
    for (const m of modules) {
      if (m === cur) len++;
      else {
        runs.push(len * unit);
        cur = m;
        len = 1;
      }
    }
    runs.push(len * unit, quiet * unit);
    return runs;
  };

  it('decodes exact widths and checks the quiet zone and guards', () => {
    const runs = runsOf(2);
    expect(runs).toHaveLength(61);
    expect(eanAt(runs, 1)).toBe(EAN);
    const thinQuiet = [...runs];
    thinQuiet[0] = 2.4 * 2 * (runs.slice(1, 60).reduce((a, b) => a + b) / 190);
    expect(eanAt(thinQuiet, 1)).toBeNull();
    const fatGuard = [...runs];
    fatGuard[28] *= 2; // middle guard bar twice as wide
    expect(eanAt(fatGuard, 1)).toBeNull();
    expect(eanAt(runs, 0)).toBeNull();
    expect(eanAt(runs, 3)).toBeNull();
  });

  it('tolerates uneven widths within a digit but not past the error limit', () => {
    const runs = runsOf(10);
    const off = [...runs];
    off[4] += 2; // first left digit, second run: a small print gain
    off[5] -= 2;
    expect(eanAt(off, 1)).toBe(EAN);
    const bad = [...runs];
    bad[4] += 9;
    bad[5] -= 9;
    expect(eanAt(bad, 1)).toBeNull();
  });
});

describe('file read sizes', () => {
  it.each([
    [3000, 2000, [[1600, 1067], [1000, 667], [2400, 1600]]],
    [2000, 1000, [[1600, 800], [1000, 500], [2000, 1000]]],
    [1200, 2000, [[960, 1600], [600, 1000], [1200, 2000]]],
    [900, 600, [[900, 600]]],
    [1600, 900, [[1600, 900]]],
    [5000, 2, [[1600, 1], [1000, 1], [2400, 1]]],
    [0, 100, []],
    [NaN, 100, []],
  ])('%i × %i is read at the sizes %j', (w, h, sizes) => {
    expect(fileReadSizes(w, h).map((s) => [s.width, s.height])).toEqual(sizes);
  });
});

function lowContrast(pic: Pixels): Pixels {
  const data = Uint8ClampedArray.from(pic.data as ArrayLike<number>, (v, i) => (i % 4 === 3 ? v : 90 + (v * 80) / 255));
  return { width: pic.width, height: pic.height, data };
}
