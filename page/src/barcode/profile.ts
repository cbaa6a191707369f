// Reading an EAN-13 from the grey levels of a line instead of from its runs.
// When a code is small or blurred its one-module spaces turn grey and merge
// with the bars next to them, so no threshold finds the right runs. The grey
// profile still holds the code: each digit is compared with the seven-module
// patterns as a blurred camera would see them (a normalised correlation, so
// uneven light does not matter), placed along the line by the three guards.
// Candidates come from the runs: a dark stretch between two light margins.

import { eanCheckDigit, PARITY, PATTERNS, type LineCodes, type Runs } from './decode';

/** Samples per module. */
const SPM = 3;
/** Blur widths tried (standard deviation of a Gaussian, in modules). */
const SIGMAS = [0.3, 0.5, 0.7];
/**
 * The light margin before and after the bars, in modules: wider than the
 * widest space inside a code (4 modules), which keeps the candidates few.
 */
const MARGIN = 5;
/** Widest space inside a candidate, in modules: 4 in print, more where blur swallows a thin bar. */
const INNER = 7;
/** Fewest dark runs in a candidate (a code has 30 bars; blur merges some). */
const MIN_BARS = 10;
/** Least correlation of a guard with its pattern, of every digit, and on average over the digits. */
const GUARD_MIN = 0.75;
const DIGIT_MIN = 0.6;
const MEAN_MIN = 0.8;
/** Least contrast of the guards (grey levels, and times the noise of the margin) and of a digit (times the guards'). */
const MIN_CONTRAST = 10;
const NOISE_RATIO = 4;
const DIGIT_CONTRAST = 0.35;
/** Most dark runs a candidate may hold (a code has 30 bars; noise splits some). */
const MAX_BARS = 60;
/** Shifts (in modules) and module width changes tried for each digit. */
const SHIFTS = [0, -0.2, 0.2];
const SCALES = [1, 0.94, 1.06, 0.88, 1.12];
/** Weight of a digit's mean darkness against its correlation. */
const INK = 1.5;
/** Smallest module read this way, in pixels. */
const MIN_MODULE = 0.8;

/** Standard normal distribution function (Abramowitz and Stegun 7.1.26, error under 1.5e-7). */
function normal(z: number): number {
  const x = Math.abs(z) / Math.SQRT2;
  const t = 1 / (1 + 0.3275911 * x);
  const erf = 1 - ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * Math.exp(-x * x);
  return z >= 0 ? 0.5 * (1 + erf) : 0.5 * (1 - erf);
}

/**
 * The darkness a blurred camera sees across modules `from` to `to` (3 samples
 * a module) of the given module values (1 dark, 0 light, 0.5 unknown; `bits`
 * starts at module `from`; `before` and `after` fill the modules outside),
 * centred and scaled to length 1.
 */
function template(bits: number[], from: number, sigma: number, before: number, after: number): Template {
  const count = bits.length * SPM;
  const out = new Float64Array(count);
  const value = (j: number) => (j < from ? before : j >= from + bits.length ? after : bits[j - from]);
  for (let i = 0; i < count; i++) {
    const u = from + (i + 0.5) / SPM;
    let v = 0;
    for (let j = Math.floor(u - 4 * sigma) - 1; j <= Math.ceil(u + 4 * sigma) + 1; j++) v += value(j) * (normal((j + 1 - u) / sigma) - normal((j - u) / sigma));
    out[i] = v;
  }
  const v = unit(out);
  return { v, norm: lastNorm, mean: lastMean };
}

/** Length of the last vector given to `unit` before scaling. */
let lastNorm = 0;
/** Mean of the last vector given to `unit`, before centring. */
let lastMean = 0;

/** Centres a vector and scales it to length 1 (a flat vector stays 0). */
function unit(v: Float64Array): Float64Array {
  let mean = 0;
  for (let i = 0; i < v.length; i++) mean += v[i];
  mean /= v.length;
  lastMean = mean;
  let norm = 0;
  for (let i = 0; i < v.length; i++) {
    v[i] -= mean;
    norm += v[i] * v[i];
  }
  norm = Math.sqrt(norm);
  lastNorm = norm;
  for (let i = 0; i < v.length; i++) v[i] = norm > 1e-9 ? v[i] / norm : 0;
  return v;
}

/** A pattern as the camera sees it, scaled to length 1, and its length before (the projection of a contrast of 1). */
interface Template {
  v: Float64Array;
  norm: number;
  /** Mean darkness (1 = all dark). */
  mean: number;
}

interface Templates {
  /** Start guard with three modules of margin before it and the first (light) module of digit 1 after it: modules -3 to 4. */
  start: Template;
  /** Middle guard with the digit modules on either side: modules 44 to 51. */
  middle: Template;
  /** End guard with the light last module of digit 12 and three modules of margin: modules 91 to 98. */
  end: Template;
  /** Digits with one known module either side (modules -1 to 8 of the digit): 20 left entries, 10 right ones. */
  left: Template[];
  right: Template[];
}

let templates: Templates[] | null = null;

function digitBits(widths: readonly number[], firstDark: boolean): number[] {
  const bits: number[] = [];
  widths.forEach((w, i) => {
    for (let k = 0; k < w; k++) bits.push((i % 2 === 0) === firstDark ? 1 : 0);
  });
  return bits;
}

function allTemplates(): Templates[] {
  if (templates) return templates;
  templates = SIGMAS.map((s) => ({
    start: template([0, 0, 0, 1, 0, 1, 0], -3, s, 0, 0.5),
    middle: template([1, 0, 1, 0, 1, 0, 1], 44, s, 0.5, 0.5),
    end: template([0, 1, 0, 1, 0, 0, 0], 91, s, 0.5, 0),
    // A left digit follows a bar and precedes a space; a right digit the other way round.
    left: PATTERNS.map((p) => template([1, ...digitBits(p, false), 0], -1, s, 0.5, 0.5)),
    right: PATTERNS.filter((_, i) => i % 2 === 0).map((p) => template([0, ...digitBits(p, true), 1], -1, s, 0.5, 0.5)),
  }));
  return templates;
}

/** Brightness of the line at a fractional position (linear between pixels, held at the ends). */
function at(line: ArrayLike<number>, x: number): number {
  const n = line.length;
  if (x <= 0) return line[0];
  if (x >= n - 1) return line[n - 1];
  const i = Math.floor(x);
  const f = x - i;
  return line[i] * (1 - f) + line[i + 1] * f;
}

/** Darkness samples of modules `from` … `from + count` placed with module `from` at x and the given module width. */
function sample(line: ArrayLike<number>, x: number, module: number, count: number, out: Float64Array): Float64Array {
  // Sets lastNorm (through unit) to the samples' spread before scaling.
  for (let i = 0; i < count * SPM; i++) out[i] = -at(line, x + ((i + 0.5) / SPM) * module);
  return unit(out);
}

const dot = (a: Float64Array, b: Float64Array): number => {
  let s = 0;
  for (let i = 0; i < a.length; i++) s += a[i] * b[i];
  return s;
};

interface GuardFit {
  /** Where the guard's reference module begins, the module width there, the correlation and the contrast (grey levels). */
  x: number;
  module: number;
  score: number;
  contrast: number;
  /** Brightness of the paper there. */
  light: number;
}

/**
 * Best place of a guard near `x` (the pixel where module `ref` begins), for
 * each blur: a coarse search (shifts up to 1.5 modules, module widths from
 * 0.75 to 1.3 times `module`) with the middle blur, then a finer one around
 * the best place with every blur.
 */
function fitGuard(line: ArrayLike<number>, ts: Template[], from: number, ref: number, x: number, module: number, buf: Float64Array): GuardFit[] {
  const fit = (t: Template, x0: number, m: number, best: GuardFit): GuardFit => {
    const s = dot(sample(line, x0 + (from - ref) * m, m, 7, buf), t.v);
    if (s <= best.score) return best;
    const contrast = (s * lastNorm) / t.norm;
    // The samples are darkness (minus brightness): mean = contrast × pattern mean − paper.
    return { x: x0, module: m, score: s, contrast, light: contrast * t.mean - lastMean };
  };
  const none = (): GuardFit => ({ x, module, score: -1, contrast: 0, light: 0 });
  let coarse = none();
  const middle = ts[Math.floor(ts.length / 2)];
  for (const scale of [0.65, 0.75, 0.87, 1, 1.15, 1.3, 1.5]) for (let k = -6; k <= 6; k++) coarse = fit(middle, x + (k / 4) * module, module * scale, coarse);
  return ts.map((t) => {
    let best = none();
    for (const scale of [0.96, 1, 1.04]) for (let k = -1; k <= 1; k++) best = fit(t, coarse.x + (k / 8) * module, coarse.module * scale, best);
    return best;
  });
}

/** Whether a part's contrast is of the same order as the guards': not washed out, not a different print. */
const agrees = (contrast: number, guards: number) => contrast >= DIGIT_CONTRAST * guards && contrast <= guards / DIGIT_CONTRAST;

/** Mean of the line over pixels [from, to). */
function average(line: ArrayLike<number>, from: number, to: number): number {
  const a = Math.max(0, Math.floor(from));
  const b = Math.min(line.length, Math.ceil(to));
  let sum = 0;
  for (let i = a; i < b; i++) sum += line[i];
  return b > a ? sum / (b - a) : 0;
}

/** Highest less lowest brightness of the line over pixels [from, to). */
function range(line: ArrayLike<number>, from: number, to: number): number {
  const a = Math.max(0, Math.floor(from));
  const b = Math.min(line.length, Math.ceil(to));
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = a; i < b; i++) {
    if (line[i] < lo) lo = line[i];
    if (line[i] > hi) hi = line[i];
  }
  return hi - lo;
}

/** Spread of the line over pixels [from, to): its noise where it should be plain. */
function spread(line: ArrayLike<number>, from: number, to: number): number {
  const a = Math.max(0, Math.floor(from));
  const b = Math.min(line.length, Math.ceil(to));
  if (b - a < 2) return Infinity;
  let sum = 0;
  let sq = 0;
  for (let i = a; i < b; i++) {
    sum += line[i];
    sq += line[i] * line[i];
  }
  const mean = sum / (b - a);
  return Math.sqrt(Math.max(0, sq / (b - a) - mean * mean));
}

/**
 * Decodes a code whose bars run from about pixel a to pixel b (a < b) of the
 * line, reading from a towards b; `margin` is the light run before a.
 */
function decodeSpan(line: ArrayLike<number>, a: number, b: number, margin: number): string | null {
  const all = allTemplates();
  const m0 = (b - a) / 95;
  const buf = new Float64Array(7 * SPM);
  // The blur that fits the start and end guards best, and where they are.
  let start: GuardFit | null = null;
  let end: GuardFit | null = null;
  let bestGuards = -Infinity;
  // Cheap tests first: the margin before the bars must be lighter than the
  // bars on average and plain next to their range.
  const from = a - Math.min(margin, 8 * m0);
  const to = a - 1.5 * m0;
  if (to - from < 2) return null;
  const noise = Math.max(1, spread(line, from, to));
  const paper = average(line, from, to);
  if (paper <= average(line, a, b) || NOISE_RATIO * noise > range(line, a, b)) return null;
  const starts = fitGuard(line, all.map((t) => t.start), -3, 0, a, m0, buf);
  if (!starts.some((f) => f.score >= GUARD_MIN)) return null;
  const ends = fitGuard(line, all.map((t) => t.end), 91, 95, b, m0, buf);
  for (let si = 0; si < all.length; si++) {
    const s = starts[si];
    const e = ends[si];
    if (s.score < GUARD_MIN || e.score < GUARD_MIN) continue;
    if (s.score + e.score > bestGuards) {
      bestGuards = s.score + e.score;
      start = s;
      end = e;
    }
  }
  if (!start || !end || end.x - start.x < 95 * 0.6) return null;
  // The guards' module widths must agree with the span between them (the
  // widths change along a tilted code, but the span's mean lies between them).
  const mean = (end.x - start.x) / 95;
  if (mean < 0.85 * Math.min(start.module, end.module) || mean > 1.18 * Math.max(start.module, end.module)) return null;
  // The margin must be plain and light next to the bars' contrast: noise or
  // texture there makes any fit a guess.
  const least = Math.max(MIN_CONTRAST, NOISE_RATIO * noise);
  if (start.contrast < least || end.contrast < least) return null;
  const guardContrast = Math.min(start.contrast, end.contrast);
  if (paper < average(line, start.x, end.x) + 0.3 * guardContrast) return null;
  // The digits under every blur and both first guesses of the module width
  // near the guards: the code whose patterns fit best overall wins.
  let best: { code: string; score: number } | null = null;
  for (const T of all) {
    for (const local of [true, false]) {
      const read = readDigits(line, T, start, end, local, least, guardContrast);
      if (read && (!best || read.score > best.score)) best = read;
    }
  }
  return best ? best.code : null;
}

/**
 * Reads the 12 digits between the guards. Each half is read from its outer
 * guard inwards, following the module width as it changes along a tilted or
 * curved code: errors then grow over six digits at most, and both halves
 * must meet at the middle guard. Answers the code and its mean correlation.
 */
function readDigits(
  line: ArrayLike<number>,
  T: Templates,
  start: GuardFit,
  end: GuardFit,
  local: boolean,
  least: number,
  guardContrast: number,
): { code: string; score: number } | null {
  const mean0 = (end.x - start.x) / 95;
  const dbuf = new Float64Array(9 * SPM);
  // The middle guard, where it fits, tells the paper and ink in the middle
  // too: glare and uneven light change them between the outer guards.
  const guess = start.x + 44 * mean0;
  const mid = fitGuard(line, [T.middle], 44, 44, guess, mean0, dbuf.subarray(0, 7 * SPM))[0];
  const anchors = [start, end];
  if (mid.score >= GUARD_MIN && agrees(mid.contrast, guardContrast) && mid.x > start.x && mid.x < end.x) anchors.splice(1, 0, { ...mid, x: mid.x + 3.5 * mid.module });
  const lighting = (x: number): [number, number] => {
    let i = 0;
    while (i + 2 < anchors.length && x > anchors[i + 1].x) i++;
    const p = anchors[i];
    const q = anchors[i + 1];
    const f = Math.min(1, Math.max(0, (x - p.x) / (q.x - p.x)));
    return [p.light + (q.light - p.light) * f, p.contrast + (q.contrast - p.contrast) * f];
  };
  const found: number[] = new Array(12).fill(-1);
  let total = 0;
  const chain = (fromLeft: boolean): { x: number; module: number } | null => {
    let module = local ? Math.sqrt(mean0 * (fromLeft ? start.module : end.module)) : mean0;
    // The edge of the next digit on the side of the guard.
    let x = fromLeft ? start.x + 3 * module : end.x - 3 * module;
    for (let step = 0; step < 6; step++) {
      const k = fromLeft ? step : 11 - step;
      // Paper and ink expected here, between the guards' own.
      const [light, contrast] = lighting(x);
      const list = k < 6 ? T.left : T.right;
      let best = -1;
      let bestScore = -Infinity;
      let bestShift = 0;
      let bestScale = 1;
      let bestContrast = 0;
      for (const f of SHIFTS) {
        for (const scale of SCALES) {
          const m = module * scale;
          // Where the digit's module -1 begins.
          const x0 = (fromLeft ? x + f * module : x + f * module - 7 * m) - m;
          const y = sample(line, x0, m, 9, dbuf);
          const dark = lastMean;
          const spread = lastNorm;
          for (let p = 0; p < list.length; p++) {
            // Correlation, less the mismatch of the digit's mean darkness with
            // the pattern's: blur keeps the amount of ink, which tells 1 from 7
            // and 2 from 8 when their thin spaces are gone.
            const s = dot(y, list[p].v) - INK * Math.abs(dark - (contrast * list[p].mean - light)) / contrast;
            if (s > bestScore) {
              bestScore = s;
              best = p;
              bestShift = f * module;
              bestScale = scale;
              bestContrast = (dot(y, list[p].v) * spread) / list[p].norm;
            }
          }
        }
      }
      if (bestScore < DIGIT_MIN || !agrees(bestContrast, guardContrast) || bestContrast < least / 2) return null;
      total += bestScore;
      found[k] = best;
      const m = module * bestScale;
      x = fromLeft ? x + bestShift + 7 * m : x + bestShift - 7 * m;
      module *= 1 + 0.8 * (bestScale - 1);
    }
    return { x, module };
  };
  const left = chain(true);
  if (!left) return null;
  const right = chain(false);
  if (!right) return null;
  const midModule = (left.module + right.module) / 2;
  if (Math.abs(right.x - left.x - 5 * midModule) > 1.5 * midModule) return null;
  if (total / 12 < MEAN_MIN) return null;
  let digits = '';
  let parity = '';
  for (let k = 0; k < 12; k++) {
    if (k < 6) {
      digits += String(found[k] >> 1);
      parity += found[k] & 1 ? 'G' : 'L';
    } else digits += String(found[k]);
  }
  const first = PARITY.indexOf(parity);
  if (first < 0) return null;
  const code = String(first) + digits;
  if (eanCheckDigit(code) !== code.charCodeAt(12) - 48) return null;
  return { code, score: total / 12 };
}

/**
 * Stretches of the runs that may hold a code: from the first dark run after a
 * light margin to the last dark run before one, with 10 to 60 dark runs
 * between, margins at least MARGIN modules wide and no space inside wider than INNER.
 * Pixel positions [a, b] and the widths of the margins.
 */
function spans(runs: Runs): [number, number, number, number][] {
  const w = runs.widths;
  const edges = new Float64Array(w.length + 1);
  for (let i = 0; i < w.length; i++) edges[i + 1] = edges[i] + w[i];
  const dark = (i: number) => (i % 2 === 0) === runs.firstDark;
  const out: [number, number, number, number][] = [];
  for (let i = 0; i + 2 < w.length; i++) {
    if (dark(i)) continue;
    const a = edges[i + 1];
    let bars = 0;
    let widest = 0;
    for (let j = i + 1; j + 1 < w.length && bars < MAX_BARS; j++) {
      if (!dark(j)) {
        widest = Math.max(widest, w[j]);
        continue;
      }
      bars++;
      const b = edges[j + 1];
      const m = (b - a) / 95;
      if (w[i] < MARGIN * m) break; // longer spans need a wider margin still
      if (bars < MIN_BARS || m < MIN_MODULE || widest >= INNER * m) continue;
      const after = w[j + 1];
      if (after >= MARGIN * m) out.push([a, b, w[i], after]);
    }
  }
  return out;
}

/** Adds every code read from the grey levels of the line in either direction, at the spans its runs suggest. */
export function scanProfile(line: ArrayLike<number>, runLists: Runs[], found: LineCodes): void {
  const n = line.length;
  if (n < 40) return;
  let reversed: Float32Array | null = null;
  const tried: [number, number][] = [];
  for (const runs of runLists) {
    for (const [a, b, before, after] of spans(runs)) {
      const tol = (0.5 * (b - a)) / 95;
      if (tried.some(([x, y]) => Math.abs(x - a) < tol && Math.abs(y - b) < tol)) continue;
      tried.push([a, b]);
      let code = decodeSpan(line, a, b, before);
      if (!code) {
        reversed ??= Float32Array.from(line as ArrayLike<number>).reverse();
        code = decodeSpan(reversed, n - b, n - a, after);
      }
      if (code && !found.has(code)) found.set(code, (b - a) / 95);
    }
  }
}
