import { describe, expect, it } from 'vitest';
import {
  barcodeVotes,
  eanAt,
  fileReadSizes,
  lineRuns,
  peakRuns,
  pickBarcode,
  readPixels,
  type Pixels,
} from '../../src/barcode/decode';
import { blank, blur, drawEan, eanModules, noise, rotate180, rotate90, scale, stack, withCheck } from './barcode-picture';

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
