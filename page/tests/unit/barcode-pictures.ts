// Generated barcode photos for the reader's tests and its accuracy benchmark
// (tools/bench/barcode-accuracy.mjs). Everything is drawn from a seed: a label
// with EAN-13 or UPC-A bars and printed digits, placed on a background through a
// camera-like mapping (turn, tilt, perspective, curved packaging), then blurred,
// lit, washed out and made noisy the way phone photos are. Textures and printed
// digits without any code are drawn the same way and must read as nothing.

import { eanCheckDigit, PARITY, type Pixels } from '../../src/barcode/decode';

// ---------------------------------------------------------------------------
// Randomness

export type Rnd = () => number;

/** A small seeded generator (mulberry32). */
export function rng(seed: number): Rnd {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const between = (r: Rnd, a: number, b: number) => a + (b - a) * r();
const pick = <T>(r: Rnd, items: readonly T[]): T => items[Math.floor(r() * items.length) % items.length];
/** Roughly normal noise (sum of three uniforms). */
const gauss = (r: Rnd) => (r() + r() + r() - 1.5) * 2;

/** Completes 12 digits with their check digit. */
export const withCheck = (first12: string) => first12 + String(eanCheckDigit(first12));
/** A random valid EAN-13; with `upc`, one that starts with 0 (a UPC-A). */
export function randomCode(r: Rnd, upc = false): string {
  let s = upc ? '0' : String(1 + Math.floor(r() * 9));
  while (s.length < 12) s += String(Math.floor(r() * 10));
  return withCheck(s);
}
/** The code as the reader answers it: UPC-A without its leading 0. */
export const answerOf = (code: string) => (code.startsWith('0') ? code.slice(1) : code);

// ---------------------------------------------------------------------------
// Bars and digits

const L_CODES = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const invert = (s: string) => s.replace(/[01]/g, (c) => (c === '0' ? '1' : '0'));
const G_CODES = L_CODES.map((c) => [...invert(c)].reverse().join(''));
const R_CODES = L_CODES.map(invert);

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

type Stroke = number[]; // x0, y0, x1, y1, … in a 5 × 8 box, y down

function arc(cx: number, cy: number, rx: number, ry: number, a0: number, a1: number, steps = 14): Stroke {
  const out: number[] = [];
  for (let i = 0; i <= steps; i++) {
    const a = ((a0 + ((a1 - a0) * i) / steps) * Math.PI) / 180;
    out.push(cx + rx * Math.cos(a), cy + ry * Math.sin(a));
  }
  return out;
}

/** Stroke shapes of the digits 0 to 9, in the manner of the font printed under barcodes. */
const GLYPHS: Stroke[][] = [
  [arc(2.5, 4, 2, 3.6, 0, 360, 24)],
  [[1.1, 1.7, 2.9, 0.2, 2.9, 8]],
  [[...arc(2.5, 2.3, 2, 2.1, -170, 30), 0.5, 8, 4.6, 8]],
  [arc(2.4, 2.1, 1.8, 1.9, -160, 90), arc(2.4, 5.9, 2.1, 2.1, -90, 160)],
  [[3.4, 8, 3.4, 0.2, 0.4, 5.6, 4.7, 5.6]],
  [[4.3, 0.2, 1.1, 0.2, 0.9, 3.7], arc(2.4, 5.6, 2.1, 2.3, -135, 150)],
  [arc(2.5, 5.6, 2, 2.3, 0, 360, 20), [0.5, 5.6, 1.0, 3.0, 2.2, 0.9, 3.6, 0.1]],
  [[0.4, 0.2, 4.6, 0.2, 1.8, 8]],
  [arc(2.5, 2.0, 1.7, 1.8, 0, 360, 18), arc(2.5, 5.8, 2.05, 2.15, 0, 360, 20)],
  [arc(2.5, 2.4, 2, 2.3, 0, 360, 20), [4.5, 2.4, 4.0, 5.0, 2.8, 7.1, 1.4, 7.9]],
];

/** Distance from a point to a stroke's polyline. */
function strokeDistance(px: number, py: number, s: Stroke): number {
  let best = Infinity;
  for (let i = 0; i + 3 < s.length; i += 2) {
    const ax = s[i];
    const ay = s[i + 1];
    const dx = s[i + 2] - ax;
    const dy = s[i + 3] - ay;
    const len = dx * dx + dy * dy;
    let t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const ex = ax + t * dx - px;
    const ey = ay + t * dy - py;
    const d = ex * ex + ey * ey;
    if (d < best) best = d;
  }
  return Math.sqrt(best);
}

/** Whether a point in a digit's 5 × 8 box is ink (stroke width about 0.9). */
function glyphInk(digit: number, x: number, y: number, weight = 0.45): boolean {
  if (x < -1 || x > 6 || y < -1 || y > 9) return false;
  for (const s of GLYPHS[digit]) if (strokeDistance(x, y, s) <= weight) return true;
  return false;
}

/** A digit placed on a label: box left edge, top and scale (label units per glyph unit). */
interface PlacedDigit {
  digit: number;
  x: number;
  y: number;
  size: number;
  /** Horizontal stretch of the glyph and half its stroke width. */
  stretch: number;
  weight: number;
}

// ---------------------------------------------------------------------------
// A label: the code, its quiet zones and printed digits, in module units.
// u = 0 is the left edge of the start guard, v = 0 the top of the bars.

export type DigitPlace = 'below' | 'above' | 'none';

export interface LabelOptions {
  code: string;
  barHeight?: number; // in modules
  digits?: DigitPlace;
  /** Printed digits that belong to another number (the digits line then misleads). */
  digitText?: string;
  /** Half the stroke width of the digits (glyph units) and their horizontal stretch. */
  weight?: number;
  stretch?: number;
}

interface Label {
  bars: boolean[];
  barHeight: number;
  /** Modules whose bars reach down into the digits line (guards, and UPC-A's outer digits). */
  longBars: boolean[];
  digits: PlacedDigit[];
  box: [number, number, number, number]; // u0, v0, u1, v1 of the white label
}

function makeLabel(o: LabelOptions): Label {
  const bars = eanModules(o.code);
  const barHeight = o.barHeight ?? 60;
  const place = o.digits ?? 'below';
  const upc = o.code.startsWith('0');
  const text = o.digitText ?? o.code;
  const long = bars.map((_, i) => i < 3 || (i >= 45 && i < 50) || i >= 92 || (upc && ((i >= 3 && i < 10) || (i >= 85 && i < 92))));
  const digits: PlacedDigit[] = [];
  const top = place === 'above' ? -10.5 : barHeight + 1.2;
  const put = (ch: string, centre: number, size = 1.05) => {
    const digit = Number(ch);
    const stretch = o.stretch ?? 1;
    const weight = o.weight ?? 0.45;
    if (Number.isInteger(digit) && digit >= 0 && digit <= 9)
      digits.push({ digit, x: centre - 2.5 * size * stretch, y: top + (8 - 8 * size) / 2 + (place === 'above' ? 0 : 0.2), size, stretch, weight });
  };
  if (place !== 'none') {
    if (upc) {
      // UPC-A: 12 digits; the first and last stand small outside the bars.
      const t = text.length === 13 ? text.slice(1) : text;
      put(t[0], -5, 0.75);
      for (let i = 1; i < 6; i++) put(t[i], 3 + 7 * i + 3.5);
      for (let i = 6; i < 11; i++) put(t[i], 50 + 7 * (i - 6) + 3.5);
      put(t[11], 100, 0.75);
    } else {
      put(text[0], -5.5);
      for (let i = 1; i < 7; i++) put(text[i], 3 + 7 * (i - 1) + 3.5);
      for (let i = 7; i < 13; i++) put(text[i], 50 + 7 * (i - 7) + 3.5);
    }
  }
  const v0 = place === 'above' ? -13 : -3;
  const v1 = place === 'below' ? barHeight + 12 : barHeight + 4;
  return { bars, barHeight, longBars: long, digits, box: [-12, v0, 95 + 10, v1] };
}

/** Ink of a label at (u, v): 1 dark, 0 paper, -1 outside the label. */
function labelInk(l: Label, u: number, v: number): number {
  if (u < l.box[0] || u >= l.box[2] || v < l.box[1] || v >= l.box[3]) return -1;
  if (u >= 0 && u < 95) {
    const i = Math.floor(u);
    if (l.bars[i] && v >= 0 && (v < l.barHeight || (l.longBars[i] && v < l.barHeight + 5 && l.digits.length))) return 1;
  }
  for (const d of l.digits) {
    const x = (u - d.x) / (d.size * d.stretch);
    const y = (v - d.y) / d.size;
    if (x >= -1 && x <= 6 && y >= -1 && y <= 9 && glyphInk(d.digit, x, y, d.weight)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Placing a label in a picture

export interface Placement {
  label: LabelOptions;
  /** Pixels per module. */
  module: number;
  /** Centre of the bars in the picture, as a share of width and height. */
  at?: [number, number];
  /** Turn in degrees, clockwise. */
  turn?: number;
  /** Perspective: how much farther the label's right edge / bottom edge is (0 = flat). */
  tiltX?: number;
  tiltY?: number;
  /** Curved packaging: radius of the cylinder in code widths (0 = flat) and bend of the bars. */
  cylinder?: number;
  bend?: number;
  ink?: number; // grey of the bars, 0 to 255
  paper?: number; // grey of the label
}

interface Mapped {
  label: Label;
  toLabel: (x: number, y: number) => [number, number] | null;
  ink: number;
  paper: number;
}

function mapPlacement(p: Placement, width: number, height: number): Mapped {
  const label = makeLabel(p.label);
  const m = p.module;
  const [ax, ay] = p.at ?? [0.5, 0.5];
  const cx = ax * width;
  const cy = ay * height;
  const a = ((p.turn ?? 0) * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const codeWidth = 95 * m;
  const radius = (p.cylinder ?? 0) * codeWidth;
  const tx = p.tiltX ?? 0;
  const ty = p.tiltY ?? 0;
  const bend = p.bend ?? 0;
  const midV = label.barHeight / 2;
  return {
    label,
    ink: p.ink ?? 25,
    paper: p.paper ?? 240,
    toLabel: (x, y) => {
      // Undo the turn, then the perspective (a projective map), then the cylinder.
      const dx = x - cx;
      const dy = y - cy;
      let px = dx * cos + dy * sin;
      let py = -dx * sin + dy * cos;
      const k = 1 - (tx * px) / codeWidth - (ty * py) / codeWidth;
      if (k <= 0.05) return null;
      px /= k;
      py /= k;
      if (radius > 0) {
        if (Math.abs(px) >= radius) return null;
        px = radius * Math.asin(px / radius);
      }
      px -= bend * ((py / codeWidth) * (py / codeWidth)) * codeWidth;
      return [px / m + 47.5, py / m + midV];
    },
  };
}

// ---------------------------------------------------------------------------
// Backgrounds

export type Background = (x: number, y: number) => number;

export const plain = (shade = 200): Background => () => shade;

/** Smooth value noise on a grid of cells sx × sy pixels. */
function valueNoise(r: Rnd, sx: number, sy: number, size = 64): (x: number, y: number) => number {
  const grid = Float32Array.from({ length: size * size }, () => r());
  const at = (i: number, j: number) => grid[(((j % size) + size) % size) * size + (((i % size) + size) % size)];
  return (x, y) => {
    const gx = x / sx;
    const gy = y / sy;
    const i = Math.floor(gx);
    const j = Math.floor(gy);
    const fx = gx - i;
    const fy = gy - j;
    const sx2 = fx * fx * (3 - 2 * fx);
    const sy2 = fy * fy * (3 - 2 * fy);
    const top = at(i, j) * (1 - sx2) + at(i + 1, j) * sx2;
    const bottom = at(i, j + 1) * (1 - sx2) + at(i + 1, j + 1) * sx2;
    return top * (1 - sy2) + bottom * sy2;
  };
}

/** A printed package: a lit gradient with boxes and lines of printed matter. */
export function packaging(r: Rnd, width: number, height: number): Background {
  const base = between(r, 120, 220);
  const slope = between(r, -60, 60);
  const shapes = Array.from({ length: 8 }, () => ({
    x: r() * width,
    y: r() * height,
    w: between(r, 20, width / 3),
    h: between(r, 4, height / 5),
    shade: between(r, 20, 200),
  }));
  return (x, y) => {
    let v = base + (slope * (x + y)) / (width + height);
    for (const s of shapes) if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) v = s.shade;
    return v;
  };
}

/**
 * Textures that fool a line reader: stripes of varied widths (fabric, blinds,
 * book spines), woven and knitted cloth, carpet and wood grain.
 */
export function texture(r: Rnd, kind: string, width: number, height: number): Background {
  const turn = (between(r, -8, 8) * Math.PI) / 180 + (r() < 0.3 ? Math.PI / 2 : 0);
  const cos = Math.cos(turn);
  const sin = Math.sin(turn);
  const rot = (x: number, y: number): [number, number] => [x * cos + y * sin, -x * sin + y * cos];
  const dark = between(r, 10, 90);
  const light = between(r, 150, 250);
  switch (kind) {
    case 'stripes': {
      // Stripes 1 to 4 units wide, like a barcode's, with a slight wave.
      const unit = between(r, 1.5, 5);
      const edges: number[] = [];
      let at = -width - height;
      while (at < width + height) {
        at += unit * (1 + Math.floor(r() * 4));
        edges.push(at);
      }
      const wave = between(r, 0, 3);
      const period = between(r, 40, 200);
      return (x, y) => {
        const [u, v] = rot(x, y);
        const uu = u + wave * Math.sin(v / period);
        let lo = 0;
        let hi = edges.length - 1;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (edges[mid] < uu) lo = mid + 1;
          else hi = mid;
        }
        return lo % 2 ? dark : light;
      };
    }
    case 'patches': {
      // Patches of even stripes (blinds, corduroy, a striped shirt) on a plain light ground:
      // runs of nearly equal width that start after a wide light margin, each edge
      // wobbling a little from row to row as cloth does.
      const ground = between(r, 170, 245);
      const patches = Array.from({ length: 1 + Math.floor(r() * 3) }, () => {
        const unit = between(r, 1.8, 5);
        const count = 40 + Math.floor(r() * 160);
        const jitter = between(r, 0.01, 0.06);
        const edges: number[] = [];
        let at = 0;
        for (let k = 0; k < count; k++) edges.push((at += unit * (1 + gauss(r) * jitter)));
        const wobble = unit * between(r, 0.04, 0.12);
        const phase = edges.map(() => r() * 6.3);
        const period = between(r, 6, 30);
        return { x: between(r, 0, width * 0.7), y: between(r, 0, height * 0.6), h: between(r, height * 0.2, height * 0.7), edges, wobble, phase, period };
      });
      return (x, y) => {
        const [u, v] = rot(x, y);
        for (const p of patches) {
          if (v < p.y || v > p.y + p.h) continue;
          const d = u - p.x;
          if (d < 0 || d >= p.edges[p.edges.length - 1]) continue;
          let k = 0;
          while (k < p.edges.length - 1 && p.edges[k] + p.wobble * Math.sin(v / p.period + p.phase[k]) < d) k++;
          return k % 2 ? light : dark;
        }
        return ground;
      };
    }
    case 'ribbed': {
      // Regular ribs (corduroy, blinds) of one or two widths.
      const a = between(r, 2, 8);
      const b = a * pick(r, [1, 1.5, 2, 3]);
      const period = a + b;
      return (x, y) => {
        const [u] = rot(x, y);
        const f = (((u % period) + period) % period) / period;
        return f < a / period ? dark : light;
      };
    }
    case 'weave': {
      const cell = between(r, 3, 10);
      const n = valueNoise(r, cell * 6, cell * 6);
      return (x, y) => {
        const [u, v] = rot(x, y);
        const i = Math.floor(u / cell);
        const j = Math.floor(v / cell);
        const over = (i + j) % 2 === 0;
        const f = over ? Math.sin(((u / cell) % 1) * Math.PI) : Math.sin(((v / cell) % 1) * Math.PI);
        return dark + (light - dark) * (0.3 + 0.5 * Math.abs(f) + 0.2 * n(x, y));
      };
    }
    case 'carpet': {
      // Long fibres: noise stretched along one direction, several scales.
      const stretch = between(r, 8, 40);
      const fine = between(r, 1, 3);
      const n1 = valueNoise(r, fine, fine * stretch);
      const n2 = valueNoise(r, fine * 3, fine * 3 * stretch);
      return (x, y) => {
        const [u, v] = rot(x, y);
        return dark + (light - dark) * (0.6 * n1(u, v) + 0.4 * n2(u, v));
      };
    }
    case 'wood': {
      const n = valueNoise(r, 30, 300);
      const rings = between(r, 2, 7);
      return (x, y) => {
        const [u, v] = rot(x, y);
        const t = u / rings + 6 * n(u, v);
        return dark + (light - dark) * (0.5 + 0.5 * Math.sin(t * Math.PI));
      };
    }
    default: {
      // Fine noise (gravel, sand, sensor noise on a grey wall).
      const cell = between(r, 1, 3);
      const n = valueNoise(r, cell, cell);
      return (x, y) => dark + (light - dark) * n(x, y);
    }
  }
}

/** Lines of printed digits (a price list, a catalogue number block) without any barcode. */
export function digitText(r: Rnd, size: number, width: number, height: number, under: Background): Background {
  const lines: { y: number; x: number; text: string }[] = [];
  for (let y = size; y + 9 * size < height; y += size * between(r, 11, 16)) {
    let text = '';
    const count = Math.floor(between(r, 8, 26));
    for (let i = 0; i < count; i++) text += r() < 0.12 ? ' ' : String(Math.floor(r() * 10));
    lines.push({ y, x: between(r, 0, width / 4), text });
  }
  const pitch = 7 * size;
  return (x, y) => {
    for (const l of lines) {
      if (y < l.y - size || y > l.y + 9 * size) continue;
      const i = Math.floor((x - l.x) / pitch);
      if (i < 0 || i >= l.text.length) continue;
      const ch = l.text[i];
      if (ch === ' ') continue;
      if (glyphInk(Number(ch), (x - l.x - i * pitch - size) / size, (y - l.y) / size)) return 20;
    }
    return under(x, y);
  };
}

// ---------------------------------------------------------------------------
// The photo: drawing, then the camera's faults

export interface PhotoOptions {
  width: number;
  height: number;
  background: Background;
  labels?: Placement[];
  /** Dark printed lines crossing the picture: from and to (in pixels) and width. */
  lines?: { from: [number, number]; to: [number, number]; width: number; shade?: number }[];
  blur?: number; // box blur radius (two passes)
  motion?: { length: number; angle: number }; // pixels, degrees
  light?: { gain: number; offset?: number; gradient?: number };
  glare?: { x: number; y: number; radius: number; strength: number }; // shares of the picture, strength in grey levels
  noise?: number; // standard deviation, grey levels
  seed?: number;
}

/** Draws a generated photo as RGBA pixels (grey). */
export function photo(o: PhotoOptions): Pixels {
  const { width: w, height: h } = o;
  const maps = (o.labels ?? []).map((p) => mapPlacement(p, w, h));
  const lines = o.lines ?? [];
  const grey = new Float32Array(w * h);
  const sample = (x: number, y: number): number => {
    for (const l of lines) {
      const dx = l.to[0] - l.from[0];
      const dy = l.to[1] - l.from[1];
      const len = Math.hypot(dx, dy) || 1;
      const d = Math.abs((x - l.from[0]) * dy - (y - l.from[1]) * dx) / len;
      if (d <= l.width / 2) return l.shade ?? 30;
    }
    for (const mp of maps) {
      const uv = mp.toLabel(x, y);
      if (!uv) continue;
      const ink = labelInk(mp.label, uv[0], uv[1]);
      if (ink >= 0) return ink ? mp.ink : mp.paper;
    }
    return o.background(x, y);
  };
  // 2 × 2 samples per pixel smooth the edges like a lens does.
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const a = sample(x + 0.25, y + 0.25) + sample(x + 0.75, y + 0.25) + sample(x + 0.25, y + 0.75) + sample(x + 0.75, y + 0.75);
      grey[y * w + x] = a / 4;
    }
  let img: Float32Array = grey;
  if (o.blur) img = boxBlur(boxBlur(img, w, h, o.blur), w, h, o.blur);
  if (o.motion) img = motionBlur(img, w, h, o.motion.length, o.motion.angle);
  const r = rng(o.seed ?? 1);
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let v = img[y * w + x];
      if (o.light) v = v * o.light.gain * (1 + (o.light.gradient ?? 0) * (x / w - 0.5)) + (o.light.offset ?? 0);
      if (o.glare) {
        const gx = (x / w - o.glare.x) / o.glare.radius;
        const gy = (y / h - o.glare.y) / o.glare.radius;
        v += o.glare.strength * Math.exp(-(gx * gx + gy * gy));
      }
      if (o.noise) v += gauss(r) * o.noise;
      const j = (y * w + x) * 4;
      data[j] = data[j + 1] = data[j + 2] = v;
      data[j + 3] = 255;
    }
  return { width: w, height: h, data };
}

function boxBlur(src: Float32Array, w: number, h: number, radius: number): Float32Array {
  const r = Math.max(1, Math.round(radius));
  const tmp = new Float32Array(w * h);
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let s = 0;
      let n = 0;
      for (let k = Math.max(0, x - r); k <= Math.min(w - 1, x + r); k++, n++) s += src[y * w + k];
      tmp[y * w + x] = s / n;
    }
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let s = 0;
      let n = 0;
      for (let k = Math.max(0, y - r); k <= Math.min(h - 1, y + r); k++, n++) s += tmp[k * w + x];
      out[y * w + x] = s / n;
    }
  return out;
}

function motionBlur(src: Float32Array, w: number, h: number, length: number, angle: number): Float32Array {
  const out = new Float32Array(w * h);
  const steps = Math.max(2, Math.ceil(length * 2));
  const dx = Math.cos((angle * Math.PI) / 180);
  const dy = Math.sin((angle * Math.PI) / 180);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let s = 0;
      for (let i = 0; i < steps; i++) {
        const t = (i / (steps - 1) - 0.5) * length;
        const sx = Math.min(w - 1, Math.max(0, Math.round(x + t * dx)));
        const sy = Math.min(h - 1, Math.max(0, Math.round(y + t * dy)));
        s += src[sy * w + sx];
      }
      out[y * w + x] = s / steps;
    }
  return out;
}

// ---------------------------------------------------------------------------
// The benchmark set

export interface BenchCase {
  /** The fault class. */
  kind: string;
  /** Answers that are right: the codes in the picture; empty when it holds none. */
  expect: string[];
  make: () => Pixels;
}

/** The fault classes, in print order, and whether their pictures hold a code. */
export const BENCH_KINDS: readonly [string, boolean][] = [
  ['clean', true],
  ['digits below (UPC-A)', true],
  ['digits below (EAN-13)', true],
  ['digits above', true],
  ['two codes', true],
  ['crossed by a line', true],
  ['motion blur', true],
  ['perspective', true],
  ['curved', true],
  ['low light', true],
  ['glare', true],
  ['small', true],
  ['low contrast', true],
  ['stripes', false],
  ['noise textures', false],
  ['printed digits', false],
];

/** `perKind` generated pictures of every fault class, all from fixed seeds. */
export function benchmarkSet(perKind = 20): BenchCase[] {
  const out: BenchCase[] = [];
  for (const [kind] of BENCH_KINDS) {
    for (let i = 0; i < perKind; i++) {
      const seed = 1000 * (BENCH_KINDS.findIndex(([k]) => k === kind) + 1) + i;
      out.push(benchCase(kind, seed));
    }
  }
  return out;
}

/** One picture of a fault class from a seed. */
export function benchCase(kind: string, seed: number): BenchCase {
  const r = rng(seed);
  const width = Math.round(between(r, 560, 760));
  const height = Math.round(width * between(r, 0.62, 0.8));
  const bg = packaging(r, width, height);
  const code = randomCode(r, kind === 'digits below (UPC-A)' || r() < 0.3);
  const fit = (share: number) => (width * share) / 113; // module so that the label spans `share` of the width
  const base = (extra: Partial<Placement> = {}): Placement => ({
    label: { code, digits: 'below', barHeight: between(r, 35, 70) },
    module: fit(between(r, 0.35, 0.7)),
    at: [between(r, 0.42, 0.58), between(r, 0.4, 0.6)],
    turn: pick(r, [0, 90, 180, 270]) + between(r, -3, 3),
    ...extra,
  });
  const mild = () => ({ blur: r() < 0.5 ? 1 : 0, noise: between(r, 2, 8), seed });
  const expect = [answerOf(code)];
  const shot = (o: Partial<PhotoOptions>): Pixels => photo({ width, height, background: bg, ...mild(), ...o });
  switch (kind) {
    case 'clean':
      return { kind, expect, make: () => shot({ labels: [base({ label: { code, digits: pick(r, ['below', 'none'] as const), barHeight: between(r, 30, 70) } })] }) };
    case 'digits below (UPC-A)':
    case 'digits below (EAN-13)': {
      // Product photos: a short label, the digits line big enough to be crossed by several scan lines.
      const font = { weight: between(r, 0.3, 0.7), stretch: between(r, 0.8, 1.3) };
      const p = base({ label: { code, digits: 'below', barHeight: between(r, 14, 40), ...font }, module: fit(between(r, 0.25, 0.6)), turn: pick(r, [0, 90, 180, 270]) + between(r, -6, 6) });
      return { kind, expect, make: () => shot({ labels: [p], blur: pick(r, [0, 0, 1]) }) };
    }
    case 'digits above': {
      const font = { weight: between(r, 0.3, 0.7), stretch: between(r, 0.8, 1.3) };
      const p = base({ label: { code, digits: 'above', barHeight: between(r, 14, 40), ...font }, module: fit(between(r, 0.25, 0.6)), turn: pick(r, [0, 90, 180, 270]) + between(r, -6, 6) });
      return { kind, expect, make: () => shot({ labels: [p], blur: pick(r, [0, 0, 1]) }) };
    }
    case 'two codes': {
      const other = randomCode(r, r() < 0.3);
      const turn = pick(r, [0, 90]);
      const side = r() < 0.5;
      const m = fit(side ? between(r, 0.25, 0.38) : between(r, 0.3, 0.5));
      const a: Placement = { label: { code, barHeight: between(r, 25, 45) }, module: m, turn, at: side ? [0.27, 0.5] : [0.5, 0.3] };
      const b: Placement = { label: { code: other, barHeight: between(r, 25, 45) }, module: m * between(r, 0.8, 1.2), turn, at: side ? [0.73, 0.5] : [0.5, 0.72] };
      if (turn === 90) {
        a.at = [a.at![1], a.at![0]];
        b.at = [b.at![1], b.at![0]];
      }
      return { kind, expect: [answerOf(code), answerOf(other)], make: () => shot({ labels: [a, b] }) };
    }
    case 'crossed by a line': {
      const p = base({ turn: between(r, -3, 3) });
      const y = height * between(r, 0.4, 0.6);
      const slope = between(r, -0.15, 0.15) * height;
      return { kind, expect, make: () => shot({ labels: [p], lines: [{ from: [0, y - slope], to: [width, y + slope], width: between(r, 1, 4) }] }) };
    }
    case 'motion blur': {
      const p = base();
      const m = p.module;
      const across = (p.turn ?? 0) % 180 < 45 || (p.turn ?? 0) % 180 > 135 ? 0 : 90;
      return { kind, expect, make: () => shot({ labels: [p], blur: 0, motion: { length: m * between(r, 0.8, 2.2), angle: across + between(r, -10, 10) } }) };
    }
    case 'perspective':
      return {
        kind,
        expect,
        make: () => shot({ labels: [base({ tiltX: between(r, -0.7, 0.7), tiltY: between(r, -0.6, 0.6), turn: pick(r, [0, 90, 180, 270]) + between(r, -8, 8) })] }),
      };
    case 'curved':
      return { kind, expect, make: () => shot({ labels: [base({ cylinder: between(r, 0.55, 1.0), bend: between(r, -0.25, 0.25) })] }) };
    case 'low light': {
      const gain = between(r, 0.1, 0.25);
      return { kind, expect, make: () => shot({ labels: [base()], light: { gain, gradient: between(r, -0.8, 0.8) }, noise: between(r, 2, 5) }) };
    }
    case 'glare': {
      const p = base({ turn: pick(r, [0, 180]) + between(r, -3, 3) });
      const [ax, ay] = p.at!;
      const glare = { x: ax + between(r, -0.15, 0.15), y: ay + between(r, -0.1, 0.1), radius: between(r, 0.08, 0.2), strength: between(r, 120, 260) };
      return { kind, expect, make: () => shot({ labels: [p], glare }) };
    }
    case 'small':
      return { kind, expect, make: () => shot({ labels: [base({ module: between(r, 0.9, 1.6), label: { code, barHeight: between(r, 30, 60) } })], blur: 0 }) };
    case 'low contrast': {
      const paper = between(r, 150, 235);
      const ink = paper - between(r, 18, 45);
      return { kind, expect, make: () => shot({ labels: [base({ ink, paper })], noise: between(r, 1, 4) }) };
    }
    case 'stripes': {
      const t = texture(r, pick(r, ['stripes', 'patches', 'patches', 'ribbed']), width, height);
      return { kind, expect: [], make: () => shot({ background: t, blur: pick(r, [0, 1]), noise: between(r, 0, 10) }) };
    }
    case 'noise textures': {
      const t = texture(r, pick(r, ['weave', 'carpet', 'wood', 'noise']), width, height);
      return { kind, expect: [], make: () => shot({ background: t, blur: pick(r, [0, 0, 1]), noise: between(r, 0, 12) }) };
    }
    case 'printed digits': {
      const t = digitText(r, between(r, 1.2, 4), width, height, plain(between(r, 200, 245)));
      return { kind, expect: [], make: () => shot({ background: t, blur: pick(r, [0, 1]) }) };
    }
    default:
      throw new Error(`unknown picture kind ${kind}`);
  }
}
