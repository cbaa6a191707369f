// EAN-13 / UPC-A reading from a plain pixel buffer. No DOM here: the canvas and
// file wrappers live in reader.ts.

import { scanProfile } from './profile';

/** An RGBA picture as canvas ImageData holds it. */
export interface Pixels {
  width: number;
  height: number;
  data: ArrayLike<number>;
}

/** Widths of the alternating dark and light stretches of one line. */
export interface Runs {
  widths: number[];
  firstDark: boolean;
}

const L_WIDTHS: readonly (readonly number[])[] = [
  [3, 2, 1, 1],
  [2, 2, 2, 1],
  [2, 1, 2, 2],
  [1, 4, 1, 1],
  [1, 1, 3, 2],
  [1, 2, 3, 1],
  [1, 1, 1, 4],
  [1, 3, 1, 2],
  [1, 2, 1, 3],
  [3, 1, 1, 2],
];

/** 20 entries: digit 0 L, digit 0 G, digit 1 L, … digit 9 G. */
export const PATTERNS: readonly (readonly number[])[] = L_WIDTHS.flatMap((w) => [w, [...w].reverse()]);

/** Parity of the six left digits (L or G) for first digits 0 to 9. */
export const PARITY: readonly string[] = [
  'LLLLLL',
  'LLGLGG',
  'LLGGLG',
  'LLGGGL',
  'LGLLGG',
  'LGGLLG',
  'LGGGLL',
  'LGLGLG',
  'LGLGGL',
  'LGGLGL',
];

const EAN_RUNS = 59;
const MAX_ERROR = 1.6;
/** The light margin before and after the bars, in modules. */
const QUIET = 2.5;

/** Check digit for the first 12 digits of an EAN-13 (weights 1, 3, 1, 3, …). */
export function eanCheckDigit(first12: string): number {
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += (first12.charCodeAt(i) - 48) * (i % 2 ? 3 : 1);
  return (10 - (sum % 10)) % 10;
}

/** Brightness of every pixel, 0.299 R + 0.587 G + 0.114 B. */
export function brightness(pic: Pixels): Float32Array {
  const w = Math.max(0, Math.floor(pic.width) || 0);
  const h = Math.max(0, Math.floor(pic.height) || 0);
  const n = w * h;
  const out = new Float32Array(n);
  const d = pic.data;
  if (!d || d.length < n * 4) return new Float32Array(0);
  for (let i = 0, j = 0; i < n; i++, j += 4) out[i] = 0.299 * d[j] + 0.587 * d[j + 1] + 0.114 * d[j + 2];
  return out;
}

// Scratch buffers of the line readers, kept between lines (a camera reads some 140 lines a frame).
let f64a = new Float64Array(0);
let f64b = new Float64Array(0);
let f32a = new Float32Array(0);
let i32a = new Int32Array(0);
let i32b = new Int32Array(0);
const grown = <T extends Float64Array | Float32Array | Int32Array>(buf: T, n: number, make: (n: number) => T): T => (buf.length >= n ? buf : make(Math.max(n, 2 * buf.length)));

/** Runs by a local mean threshold: for evenly lit, sharp lines. */
export function lineRuns(line: ArrayLike<number>): Runs {
  const n = line.length;
  if (n === 0) return { widths: [], firstDark: false };
  const w = Math.max(8, Math.round(n / 40));
  const prefix = (f64a = grown(f64a, n + 1, (k) => new Float64Array(k)));
  prefix[0] = 0;
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + line[i];
  const thr = (x: number): number => {
    const a = Math.max(0, x - w);
    const b = Math.min(n - 1, x + w);
    return (prefix[b + 1] - prefix[a]) / (b - a + 1);
  };
  const widths: number[] = [];
  let prevD = line[0] - thr(0);
  let dark = prevD < 0;
  const firstDark = dark;
  let last = 0;
  for (let k = 1; k < n; k++) {
    const d1 = line[k] - thr(k);
    const nowDark = d1 < 0;
    if (nowDark !== dark) {
      const at = prevD === d1 ? k - 0.5 : k - 1 + prevD / (prevD - d1);
      widths.push(at - last);
      last = at;
      dark = nowDark;
    }
    prevD = d1;
  }
  widths.push(n - last);
  return { widths, firstDark };
}

/**
 * The value that would stand at index k of `a` sorted, found between `lo` and `hi` (inclusive) by
 * partitioning in place: afterwards no value before k is greater and none after k smaller.
 */
function nthValue(a: Float64Array, k: number, lo: number, hi: number): number {
  while (hi > lo) {
    const pivot = a[(lo + hi) >> 1];
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        const t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    if (k <= j) hi = j;
    else if (k >= i) lo = i;
    else break;
  }
  return a[k];
}

/** Runs from brightness peaks and dips: for blurred lines where thin spaces turn grey. */
export function peakRuns(line: ArrayLike<number>): Runs {
  const n = line.length;
  if (n === 0) return { widths: [], firstDark: false };
  const values = (f64b = grown(f64b, n, (k) => new Float64Array(k)));
  for (let i = 0; i < n; i++) values[i] = line[i];
  const hi = Math.floor(0.95 * n);
  const top = nthValue(values, hi, 0, n - 1);
  const D = Math.max(12, 0.2 * (top - nthValue(values, Math.floor(0.05 * n), 0, hi)));
  return extremaRuns(line, () => D);
}

/**
 * Runs from peaks and dips with a hysteresis that follows the local contrast:
 * for faint or unevenly lit codes next to dark print, where a hysteresis taken
 * from the whole line is larger than the bars' own contrast.
 */
export function localPeakRuns(line: ArrayLike<number>): Runs {
  const n = line.length;
  if (n === 0) return { widths: [], firstDark: false };
  const w = Math.max(8, Math.round(n / 40));
  const D = (f32a = grown(f32a, n, (k) => new Float32Array(k)));
  // Sliding minimum and maximum over the window (monotonic queues).
  const maxQ = (i32a = grown(i32a, n, (k) => new Int32Array(k)));
  const minQ = (i32b = grown(i32b, n, (k) => new Int32Array(k)));
  let maxHead = 0;
  let maxTail = 0;
  let minHead = 0;
  let minTail = 0;
  let next = 0;
  for (let x = 0; x < n; x++) {
    const to = Math.min(n - 1, x + w);
    for (; next <= to; next++) {
      while (maxTail > maxHead && line[maxQ[maxTail - 1]] <= line[next]) maxTail--;
      maxQ[maxTail++] = next;
      while (minTail > minHead && line[minQ[minTail - 1]] >= line[next]) minTail--;
      minQ[minTail++] = next;
    }
    while (maxQ[maxHead] < x - w) maxHead++;
    while (minQ[minHead] < x - w) minHead++;
    D[x] = Math.max(5, 0.25 * (line[maxQ[maxHead]] - line[minQ[minHead]]));
  }
  return extremaRuns(line, (i) => D[i]);
}

/** Walks a line recording alternating peaks and dips that differ by more than D, then places the edges between them. */
function extremaRuns(line: ArrayLike<number>, hysteresis: (i: number) => number): Runs {
  const n = line.length;
  const pos: number[] = [];
  const val: number[] = [];
  const isDip: boolean[] = [];
  let hi = line[0];
  let hiAt = 0;
  let lo = line[0];
  let loAt = 0;
  let dir = 0; // -1 looking for a dip, +1 looking for a peak, 0 undecided
  for (let i = 1; i < n; i++) {
    const v = line[i];
    const D = hysteresis(i);
    if (v > hi) {
      hi = v;
      hiAt = i;
    }
    if (v < lo) {
      lo = v;
      loAt = i;
    }
    if (dir !== -1 && v < hi - D) {
      pos.push(hiAt);
      val.push(hi);
      isDip.push(false);
      dir = -1;
      lo = v;
      loAt = i;
    } else if (dir !== 1 && v > lo + D) {
      pos.push(loAt);
      val.push(lo);
      isDip.push(true);
      dir = 1;
      hi = v;
      hiAt = i;
    }
  }
  if (dir === 1) {
    pos.push(hiAt);
    val.push(hi);
    isDip.push(false);
  } else if (dir === -1) {
    pos.push(loAt);
    val.push(lo);
    isDip.push(true);
  }
  if (pos.length < 2) return { widths: [n], firstDark: false };

  const widths: number[] = [];
  let last = 0;
  for (let e = 0; e + 1 < pos.length; e++) {
    const a = pos[e];
    const b = pos[e + 1];
    const level = (val[e] + val[e + 1]) / 2;
    let at = (a + b) / 2;
    for (let k = a; k + 1 <= b; k++) {
      const below0 = line[k] <= level;
      const below1 = line[k + 1] <= level;
      if (below0 !== below1) {
        const d0 = line[k] - level;
        const d1 = line[k + 1] - level;
        at = d0 === d1 ? k + 0.5 : k + d0 / (d0 - d1);
        break;
      }
    }
    widths.push(at - last);
    last = at;
  }
  widths.push(n - last);
  return { widths, firstDark: isDip[0] };
}

/**
 * Decodes the EAN-13 whose start guard begins at run s (a dark run with a light
 * run before it and one after its end guard). Answers the 13 digits, or null.
 */
export function eanAt(runs: ArrayLike<number>, s: number, prefix?: ArrayLike<number>): string | null {
  if (!(s >= 1) || s + EAN_RUNS + 1 > runs.length) return null;
  let total = 0;
  if (prefix) total = prefix[s + EAN_RUNS] - prefix[s];
  else for (let i = s; i < s + EAN_RUNS; i++) total += runs[i];
  const m = total / 95;
  // Light margins on both sides: without the trailing one, any stretch of even
  // stripes after a light gap (cloth, blinds) may pass for bars.
  if (!(m > 0) || !(runs[s - 1] >= QUIET * m) || !(runs[s + EAN_RUNS] >= QUIET * m)) return null;
  // Guard bars are one module wide: against the code's mean module, or, on
  // tilted and curved packaging where modules shrink towards one end, against
  // the module of the digits next to the guard.
  const digitModule = (at: number) => (runs[at] + runs[at + 1] + runs[at + 2] + runs[at + 3]) / 7;
  const guard = (from: number, count: number, local: number): boolean => {
    for (const unit of [m, local]) {
      let ok = true;
      for (let i = from; i < from + count && ok; i++) ok = runs[i] >= 0.4 * unit && runs[i] <= 1.8 * unit;
      if (ok) return true;
    }
    return false;
  };
  const startModule = digitModule(s + 3);
  const endModule = digitModule(s + 52);
  const midModule = (digitModule(s + 23) + digitModule(s + 32)) / 2;
  if (!guard(s, 3, startModule) || !guard(s + 27, 5, midModule) || !guard(s + 56, 3, endModule)) return null;

  let digits = '';
  let parity = '';
  for (let k = 0; k < 12; k++) {
    const at = s + 3 + 4 * k + (k >= 6 ? 5 : 0);
    const sum = runs[at] + runs[at + 1] + runs[at + 2] + runs[at + 3];
    if (!(sum > 0)) return null;
    const f = 7 / sum;
    let best = -1;
    let bestErr = MAX_ERROR;
    const step = k < 6 ? 1 : 2; // right-half digits allow only L entries
    for (let p = 0; p < PATTERNS.length; p += step) {
      const pat = PATTERNS[p];
      const err =
        Math.abs(runs[at] * f - pat[0]) +
        Math.abs(runs[at + 1] * f - pat[1]) +
        Math.abs(runs[at + 2] * f - pat[2]) +
        Math.abs(runs[at + 3] * f - pat[3]);
      if (err < bestErr) {
        bestErr = err;
        best = p;
      }
    }
    if (best < 0) return null;
    digits += String(best >> 1);
    if (k < 6) parity += best & 1 ? 'G' : 'L';
  }
  const first = PARITY.indexOf(parity);
  if (first < 0) return null;
  const code = String(first) + digits;
  if (eanCheckDigit(code) !== code.charCodeAt(12) - 48) return null;
  return code;
}

/** Codes read along one line, each with its module width in pixels. */
export type LineCodes = Map<string, number>;

/** Adds every code decoded along the runs, forwards then backwards. */
export function scanRuns(runs: Runs, found: LineCodes): void {
  const fwd = runs.widths;
  scanDirection(fwd, runs.firstDark, found);
  const n = fwd.length;
  if (n === 0) return;
  const lastDark = runs.firstDark === ((n - 1) % 2 === 0);
  scanDirection([...fwd].reverse(), lastDark, found);
}

function scanDirection(widths: number[], firstDark: boolean, found: LineCodes): void {
  if (widths.length < EAN_RUNS + 2) return;
  // Running sums make each try's module width a subtraction instead of a 59-run sum.
  const prefix = new Float64Array(widths.length + 1);
  for (let i = 0; i < widths.length; i++) prefix[i + 1] = prefix[i] + widths[i];
  for (let s = firstDark ? 2 : 1; s + EAN_RUNS < widths.length; ) {
    const code = eanAt(widths, s, prefix);
    if (code) {
      if (!found.has(code)) found.set(code, (prefix[s + EAN_RUNS] - prefix[s]) / 95);
      s += 60;
    } else {
      s += 2;
    }
  }
}

/** How a line is read: by its runs (fast, for sharp codes) and by its grey profile (for blurred and small ones). */
export interface ScanWays {
  runs: boolean;
  profile: boolean;
}

/** Scans one line with each run finder in both directions: the codes it reads. */
export function scanLine(line: ArrayLike<number>, found: LineCodes = new Map(), ways: ScanWays = { runs: true, profile: true }): LineCodes {
  const peaks = peakRuns(line);
  const local = localPeakRuns(line);
  if (ways.runs) {
    scanRuns(lineRuns(line), found);
    scanRuns(peaks, found);
    scanRuns(local, found);
  }
  if (ways.profile) scanProfile(line, [peaks, local], found);
  return found;
}

const STEPS = 70;

/** One line that read a code: across the rows (axis 0) or the columns (axis 1), where, and its module width. */
interface Sighting {
  axis: number;
  at: number;
  module: number;
}

/**
 * Two sightings confirm each other when they lie on lines far enough apart to
 * see different parts of the bars: a row and a column, or parallel lines at
 * least two modules (and three pixels) apart. Lines closer than that cross the
 * same strokes and would confirm a misread of printed digits or cloth.
 */
function confirms(a: Sighting, b: Sighting): boolean {
  if (a.axis !== b.axis) return true;
  return Math.abs(a.at - b.at) >= Math.max(3, 2 * Math.max(a.module, b.module));
}

const confirmed = (seen: readonly Sighting[]) => seen.some((a, i) => seen.some((b, j) => j > i && confirms(a, b)));

/**
 * Reads a picture: 69 rows and 69 columns (three-pixel averages), alternating,
 * first by their runs and, when that confirms no code, by their grey profile.
 * A code counts only when it is confirmed: read on two lines that see
 * different parts of it (a code seen on one line only is looked for again on
 * parallel lines a few modules away). Answers, for every confirmed code, the
 * number of lines that read it, in the order in which the codes were first read.
 */
export function barcodeVotes(pic: Pixels, options: ReadOptions = {}): Map<string, number> {
  const votes = new Map<string, number>();
  const w = Math.max(0, Math.floor(pic?.width) || 0);
  const h = Math.max(0, Math.floor(pic?.height) || 0);
  const d = pic?.data;
  if (w <= 0 || h <= 0 || !d || d.length < w * h * 4) return votes;
  // The brightness of a pixel (as `brightness` gives it), taken only for the pixels of the lines read:
  // about half the picture, and no picture-sized buffer for every frame of a camera.
  const lum = (i: number): number => {
    const j = i * 4;
    return Math.fround(0.299 * d[j] + 0.587 * d[j + 1] + 0.114 * d[j + 2]);
  };
  const clampY = (y: number) => (y < 0 ? 0 : y >= h ? h - 1 : y);
  const clampX = (x: number) => (x < 0 ? 0 : x >= w ? w - 1 : x);
  const row = new Float32Array(w);
  const col = new Float32Array(h);
  const readRow = (y: number, ways?: ScanWays): LineCodes => {
    const a = clampY(y - 1) * w;
    const b = y * w;
    const c = clampY(y + 1) * w;
    for (let x = 0; x < w; x++) row[x] = (lum(a + x) + lum(b + x) + lum(c + x)) / 3;
    return scanLine(row, new Map(), ways);
  };
  const readCol = (x: number, ways?: ScanWays): LineCodes => {
    const l = clampX(x - 1);
    const rr = clampX(x + 1);
    for (let y2 = 0, o = 0; y2 < h; y2++, o += w) col[y2] = (lum(o + l) + lum(o + x) + lum(o + rr)) / 3;
    return scanLine(col, new Map(), ways);
  };
  const seen = new Map<string, Sighting[]>();
  const note = (codes: LineCodes, axis: number, at: number) => {
    for (const [code, module] of codes) {
      const list = seen.get(code);
      if (!list) seen.set(code, [{ axis, at, module }]);
      else if (!list.some((s) => s.axis === axis && s.at === at)) list.push({ axis, at, module });
    }
  };
  // The columns of the passes, averaged all at once going down the picture row by row (reading
  // each column alone from top to bottom jumps a whole row of memory at every pixel).
  let columns: Float32Array[] | null = null;
  const passColumns = (): Float32Array[] => {
    if (columns) return columns;
    const xs: number[] = [];
    for (let r = 1; r < STEPS; r++) xs.push(clampX(Math.round((w * r) / STEPS)));
    const out = xs.map(() => new Float32Array(h));
    for (let y2 = 0, o = 0; y2 < h; y2++, o += w) {
      for (let k = 0; k < xs.length; k++) {
        const x = xs[k];
        out[k][y2] = (lum(o + clampX(x - 1)) + lum(o + x) + lum(o + clampX(x + 1))) / 3;
      }
    }
    columns = out;
    return out;
  };
  const pass = (ways: ScanWays, lookAgain: ScanWays) => {
    const cols = passColumns();
    for (let r = 1; r < STEPS; r++) {
      const y = clampY(Math.round((h * r) / STEPS));
      note(readRow(y, ways), 0, y);
      const x = clampX(Math.round((w * r) / STEPS));
      note(scanLine(cols[r - 1], new Map(), ways), 1, x);
    }
    // Codes seen on one line only (short bars, a small code): look again on
    // parallel lines two and a half and four modules to either side.
    for (const [code, list] of seen) {
      if (confirmed(list)) continue;
      const first = list[0];
      const size = first.axis ? w : h;
      for (const f of [2.5, -2.5, 4, -4]) {
        const at = Math.round(first.at + f * Math.max(1.5, first.module));
        if (at < 0 || at >= size || list.some((s) => s.axis === first.axis && s.at === at)) continue;
        const again = first.axis ? readCol(at, lookAgain) : readRow(at, lookAgain);
        const module = again.get(code);
        if (module === undefined) continue;
        list.push({ axis: first.axis, at, module });
        if (confirmed(list)) break;
      }
    }
  };
  // The runs read sharp codes quickly; only when they confirm nothing are the
  // lines read again by their grey profile, which is slower.
  const runsOnly = { runs: true, profile: false };
  pass(runsOnly, runsOnly);
  if (options.profile !== false && ![...seen.values()].some(confirmed)) pass({ runs: false, profile: true }, { runs: true, profile: true });
  for (const [code, list] of seen) {
    if (!confirmed(list)) continue;
    const lines = new Set(list.map((s) => `${s.axis}:${s.at}`));
    votes.set(code, lines.size);
  }
  return votes;
}

/**
 * The confirmed code read on the most lines (the first read on a tie), UPC-A
 * without its leading 0. A code with fewer than two lines is no answer.
 */
export function pickBarcode(votes: Map<string, number>): string | null {
  let best: string | null = null;
  let bestCount = 1;
  for (const [code, count] of votes) {
    if (count > bestCount) {
      best = code;
      bestCount = count;
    }
  }
  if (best === null) return null;
  return best.startsWith('0') ? best.slice(1) : best;
}

/**
 * `profile: false` skips the slower reading by grey profile (a camera loop runs it only on some
 * frames, so that frames without a code stay cheap).
 */
export interface ReadOptions {
  profile?: boolean;
}

/** Reads the barcode of a pixel buffer: 13 digits (EAN-13), 12 (UPC-A) or null. */
export function readPixels(pic: Pixels, options: ReadOptions = {}): string | null {
  try {
    return pickBarcode(barcodeVotes(pic, options));
  } catch {
    return null;
  }
}

/**
 * Canvas sizes to try for a picture file: the longer side brought to 1,600,
 * 1,000 and 2,400 pixels (never enlarged), stopping after the full size.
 */
export function fileReadSizes(width: number, height: number): { width: number; height: number }[] {
  const w = Number.isFinite(width) && width > 0 ? width : 0;
  const h = Number.isFinite(height) && height > 0 ? height : 0;
  const longer = Math.max(w, h);
  const out: { width: number; height: number }[] = [];
  if (w <= 0 || h <= 0) return out;
  for (const size of [1600, 1000, 2400]) {
    const s = Math.min(1, size / longer);
    out.push({ width: Math.max(1, Math.round(w * s)), height: Math.max(1, Math.round(h * s)) });
    if (s === 1) break;
  }
  return out;
}
