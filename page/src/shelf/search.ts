// The search index of a collection: every item's search text in one string, and which letters and
// pairs of letters each item holds. A keystroke first narrows the items by those marks (and by the
// result of a shorter text it extends), then looks for the text only in what is left.
//
// The texts are kept as UTF-8 bytes, one byte a character, so that the whole string stays in one
// byte a character whatever the texts hold (a byte sequence is found exactly where the characters
// are: UTF-8 starts every character with a byte no other position holds).
import type { CdRecord } from '../core/doc';

// Letters, digits and the space have a mark of their own; every other byte shares one of a few.
// Pairs are marked among the first kind only (pairs of shared marks tell little).
const OWN = 37;
const SHARED = 11;
const CLASSES = OWN + SHARED;
const CLASS = new Uint8Array(256);
for (let b = 0; b < 256; b++) {
  if (b >= 0x61 && b <= 0x7a) CLASS[b] = b - 0x61;
  else if (b >= 0x30 && b <= 0x39) CLASS[b] = 26 + b - 0x30;
  else if (b === 0x20) CLASS[b] = 36;
  else CLASS[b] = OWN + (b % SHARED);
}
const exact = (b: number): boolean => CLASS[b] < OWN;

// The text as UTF-8 bytes in a one-byte string (plain ASCII stays as it is).
export function utf8(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (!/[^\u0000-\u007f]/.test(text)) return text;
  // Only the runs beyond ASCII are written again.
  return text.replace(/[^\u0000-\u007f]+/g, encodeRun);
}

function encodeRun(run: string): string {
  try {
    return unescape(encodeURIComponent(run));
  } catch {
    // A lone surrogate: written as U+FFFD, as an encoder does.
    return unescape(encodeURIComponent(run.replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g, (m) => (m.length === 2 ? m : '\ufffd'))));
  }
}

// The same text (every character below 256) kept at one byte a character. An engine keeps a text
// pieced together from two-byte strings at two bytes a character however narrow its characters
// are, and every text it is joined into as well; its own UTF-8 decoder makes a one-byte string
// whenever the characters allow.
const encoder = new TextEncoder();
const decoder = new TextDecoder();
export function narrow(text: string): string {
  // eslint-disable-next-line no-control-regex
  return /[^\u0000-\u007f]/.test(text) ? decoder.decode(encoder.encode(text)) : text;
}

// The texts joined by `sep`, at one byte a character: made narrow a slice at a time (few calls
// into the engine, and no second copy of the whole text while the slices are made).
function joinNarrow(parts: readonly string[], sep: string): string {
  const slices: string[] = [];
  for (let i = 0; i < parts.length; i += 256) slices.push(narrow(parts.slice(i, i + 256).join(sep)));
  return slices.join(sep);
}

// A set of item positions, 32 to a word.
export type Bits = Uint32Array;
export const bitsFor = (n: number): Bits => new Uint32Array((n + 31) >>> 5);

export interface Found {
  bits: Bits; // the items (positions in the collection) whose text holds the search text
  count: number;
}

export class SearchIndex {
  readonly words: number;
  private all = ''; // each item's text followed by "\0"
  private starts: Int32Array; // where each item's text starts; the last entry is the end
  private parts: string[] = [];
  private made = 0; // items whose text is made
  private marked = 0; // items whose marks are made
  private chars: Uint32Array | null = null;
  private pairs: Uint32Array | null = null;
  private found = new Map<string, Found>();
  private pending = new Map<number, string>(); // texts of edited items not yet in `all`
  private places: Map<CdRecord, number> | null = null;

  constructor(
    public cds: readonly CdRecord[],
    readonly lang: string,
    private readonly textOf: (item: CdRecord) => string,
    prev?: SearchIndex,
  ) {
    this.words = (cds.length + 31) >>> 5;
    this.starts = new Int32Array(cds.length + 1);
    // Texts of the records an earlier index already holds are taken from it.
    if (prev && prev.lang === lang && prev.textsReady()) this.reuse(prev);
  }

  textsReady(): boolean {
    return this.made === this.cds.length && !this.parts.length;
  }

  ready(): boolean {
    return this.textsReady() && this.marked === this.cds.length;
  }

  private reuse(prev: SearchIndex): void {
    prev.writePending();
    const at = prev.placeMap();
    const n = this.cds.length;
    const parts: string[] = new Array(n);
    let length = 0;
    for (let i = 0; i < n; i++) {
      const p = at.get(this.cds[i]);
      const t = p === undefined ? utf8(this.textOf(this.cds[i])) : prev.all.slice(prev.starts[p], prev.starts[p + 1] - 1);
      parts[i] = t;
      this.starts[i] = length;
      length += t.length + 1;
    }
    this.starts[n] = length;
    parts.push('');
    this.all = joinNarrow(parts, '\0'); // one flat string, each text followed by the separator
    this.made = n;
  }

  private placeMap(): Map<CdRecord, number> {
    if (!this.places) {
      this.places = new Map();
      this.cds.forEach((c, i) => this.places!.set(c, i));
    }
    return this.places;
  }

  // Makes more of the index while `more()` answers true; true when it is complete.
  step(more: () => boolean): boolean {
    const n = this.cds.length;
    while (this.made < n && more()) {
      const end = Math.min(n, this.made + 100);
      let length = this.made ? this.starts[this.made] : 0;
      for (let i = this.made; i < end; i++) {
        const t = utf8(this.textOf(this.cds[i]));
        this.parts.push(t);
        this.starts[i] = length;
        length += t.length + 1;
      }
      this.starts[end] = length;
      this.made = end;
    }
    if (this.made < n) return false;
    if (this.parts.length) {
      this.parts.push('');
      this.all = joinNarrow(this.parts, '\0');
      this.parts = [];
    }
    if (!this.chars) {
      this.chars = new Uint32Array(CLASSES * this.words);
      this.pairs = new Uint32Array(OWN * OWN * this.words);
    }
    while (this.marked < n && more()) {
      const end = Math.min(n, this.marked + 200);
      for (let i = this.marked; i < end; i++) {
        const t = this.pending.get(i);
        if (t === undefined) this.mark(i);
        else this.mark(i, t, 0, t.length);
      }
      this.marked = end;
    }
    return this.marked === n;
  }

  // Marks the item at `i` from its text (in `all` from `from` to `end`).
  private mark(i: number, all = this.all, from = this.starts[i], end = this.starts[i + 1] - 1): void {
    const chars = this.chars!;
    const pairs = this.pairs!;
    const w = this.words;
    const word = i >>> 5;
    const bit = 1 << (i & 31);
    let prev = -1;
    for (let k = from; k < end; k++) {
      const c = CLASS[all.charCodeAt(k)];
      chars[c * w + word] |= bit;
      if (prev >= 0 && c < OWN) pairs[(prev * OWN + c) * w + word] |= bit;
      prev = c < OWN ? c : -1;
    }
  }

  private unmark(i: number): void {
    const word = i >>> 5;
    const keep = ~(1 << (i & 31));
    const w = this.words;
    for (let k = word; k < this.chars!.length; k += w) this.chars![k] &= keep;
    for (let k = word; k < this.pairs!.length; k += w) this.pairs![k] &= keep;
  }

  private complete(): void {
    this.step(() => this.made < this.cds.length || !!this.parts.length);
    this.writePending();
  }

  // Takes records that replaced others at the same places (an edit): their texts and marks are
  // written again. `at` holds their places.
  mend(cds: readonly CdRecord[], at: readonly number[]): SearchIndex {
    this.cds = cds;
    this.found.clear();
    this.places = null;
    const sorted = [...new Set(at)].sort((a, b) => a - b);
    if (!this.textsReady()) {
      // Still being made: the texts made so far are written again where they changed (the others
      // are made from the new records when their turn comes).
      for (const i of sorted) {
        if (i >= this.made) break;
        const t = utf8(this.textOf(cds[i]));
        const delta = t.length - this.parts[i].length;
        this.parts[i] = t;
        if (delta) for (let k = i + 1; k <= this.made; k++) this.starts[k] += delta;
      }
      return this;
    }
    // The marks are mended at once; the joined text when a search next reads it (so a run of edits
    // without a search never copies it).
    for (const i of sorted) {
      const t = narrow(utf8(this.textOf(cds[i])));
      this.pending.set(i, t);
      if (this.chars && i < this.marked) {
        this.unmark(i);
        this.mark(i, t, 0, t.length);
      }
    }
    return this;
  }

  // Writes the texts of edited items into the joined text.
  private writePending(): void {
    if (!this.pending.size) return;
    const sorted = [...this.pending.keys()].sort((a, b) => a - b);
    let joined = '';
    const old = this.starts.slice();
    let from = 0;
    let shift = 0;
    for (let j = 0; j < sorted.length; j++) {
      const i = sorted[j];
      const s = old[i];
      const e = old[i + 1] - 1;
      const t = this.pending.get(i)!;
      joined += this.all.slice(from, s) + t;
      from = e;
      shift += t.length - (e - s);
      const until = j + 1 < sorted.length ? sorted[j + 1] : this.cds.length;
      if (shift) for (let k = i + 1; k <= until; k++) this.starts[k] += shift;
    }
    this.all = joined + this.all.slice(from);
    this.pending.clear();
  }

  // Whether the item at `i` holds `q` (UTF-8, as `utf8` gives it).
  holds(i: number, q: string): boolean {
    this.writePending();
    const s = this.starts[i];
    const e = this.starts[i + 1] - 1;
    let hit = this.all.indexOf(q, s);
    while (hit >= 0 && hit < e && hit + q.length > e) hit = this.all.indexOf(q, hit + 1);
    return hit >= 0 && hit + q.length <= e;
  }

  // The place of a record in this index, or -1.
  placeOf(item: CdRecord): number {
    return this.placeMap().get(item) ?? -1;
  }

  // The items whose text holds `text` (trimmed and lower-cased, not empty).
  find(text: string): Found {
    const hit = this.found.get(text);
    if (hit) {
      this.found.delete(text);
      this.found.set(text, hit);
      return hit;
    }
    this.complete();
    const q = utf8(text);
    const n = this.cds.length;
    const w = this.words;
    // Start from the result of the longest earlier text this one holds.
    let from: Found | null = null;
    for (const [t, f] of this.found) if (text.includes(t) && (!from || f.count < from.count)) from = f;
    const bits = from ? from.bits.slice() : new Uint32Array(w).fill(0xffffffff);
    if (!from && n & 31) bits[w - 1] = (1 << (n & 31)) - 1;
    let sure = false;
    // Marks are made in slices: items not marked yet stay in question.
    const open = !this.chars ? 0 : this.marked === n ? w : this.marked >>> 5;
    const rest = open < w ? bits.slice(open) : null;
    if (this.chars && open > 0) {
      const and = (table: Uint32Array, row: number) => {
        const o = row * w;
        for (let k = 0; k < w; k++) bits[k] &= table[o + k];
      };
      const seen = new Set<number>();
      for (let k = 0; k < q.length; k++) {
        const c = CLASS[q.charCodeAt(k)];
        if (!seen.has(c)) and(this.chars, c);
        seen.add(c);
      }
      const pairSeen = new Set<number>();
      for (let k = 1; k < q.length; k++) {
        const a = CLASS[q.charCodeAt(k - 1)];
        const b = CLASS[q.charCodeAt(k)];
        if (a >= OWN || b >= OWN) continue;
        const p = a * OWN + b;
        if (!pairSeen.has(p)) and(this.pairs!, p);
        pairSeen.add(p);
      }
      // One or two letters, digits or spaces: the marks are the answer.
      sure = this.marked === n && q.length <= 2 && [...q].every((ch) => exact(ch.charCodeAt(0)));
    }
    if (rest) bits.set(rest, open);
    let count = 0;
    if (sure) for (let k = 0; k < w; k++) count += ones(bits[k]);
    else count = this.verify(bits, q);
    const out = { bits, count };
    this.found.set(text, out);
    if (this.found.size > 24) this.found.delete(this.found.keys().next().value!);
    return out;
  }

  // Keeps only the items that hold `q`: one forward pass over the joined texts, which jumps to the
  // next item still in question; every item outside `bits` is known not to hold `q`.
  private verify(bits: Bits, q: string): number {
    const all = this.all;
    const starts = this.starts;
    const len = q.length;
    let hit = -2; // the next known place of `q`, -1 when there is none further on
    let count = 0;
    for (let k = 0; k < bits.length; k++) {
      let word = bits[k];
      if (!word) continue;
      let keep = word;
      while (word) {
        const low = word & -word;
        word ^= low;
        const i = (k << 5) + (31 - Math.clz32(low));
        const s = starts[i];
        const e = starts[i + 1] - 1;
        if (hit !== -1 && hit < s) hit = all.indexOf(q, s);
        while (hit >= 0 && hit < e && hit + len > e) hit = all.indexOf(q, hit + 1);
        if (hit >= s && hit + len <= e) {
          count++;
          hit = -2; // found in this item: look again from the next one
        } else keep &= ~low;
      }
      bits[k] = keep;
    }
    return count;
  }
}

function ones(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}
