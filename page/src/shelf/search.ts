// The search index of a collection: every item's search text, in strings of a few hundred items
// each, and which letters and pairs of letters each item holds. A keystroke first narrows the items by those marks (and by the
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

// A set of item positions, 32 to a word.
export type Bits = Uint32Array;
export const bitsFor = (n: number): Bits => new Uint32Array((n + 31) >>> 5);

export interface Found {
  bits: Bits; // the items (positions in the collection) whose text holds the search text
  count: number;
}

// Items to a slice of the texts: an edit writes one slice again, not the whole text.
const SLICE_BITS = 8;
const SLICE = 1 << SLICE_BITS;

export class SearchIndex {
  readonly words: number;
  // Each slice holds the texts of SLICE items in a row, each followed by "\0", at one byte a
  // character; `starts` says where each item's text starts in its slice.
  private slices: string[] = [];
  private starts: Int32Array;
  private parts: string[] = []; // texts made for the slice being made
  private offset = 0; // where the next text goes in that slice
  private made = 0; // items whose text is made
  private marked = 0; // items whose marks are made
  private chars: Uint32Array | null = null;
  private pairs: Uint32Array | null = null;
  private found = new Map<string, Found>();
  private pending = new Map<number, string>(); // texts of edited items not yet in their slices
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

  // The end of the text of the item at `i` in its slice (before its separator).
  private endOf(i: number): number {
    return ((i + 1) & (SLICE - 1)) === 0 || i + 1 >= this.made ? this.slices[i >>> SLICE_BITS].length - 1 : this.starts[i + 1] - 1;
  }

  private textAt(i: number): string {
    return this.slices[i >>> SLICE_BITS].slice(this.starts[i], this.endOf(i));
  }

  // Adds the next item's text; a full slice (or the last) is joined and kept.
  private push(text: string): void {
    const i = this.made;
    this.starts[i] = this.offset;
    this.parts.push(text);
    this.offset += text.length + 1;
    this.made = i + 1;
    if (this.parts.length === SLICE || this.made === this.cds.length) {
      this.parts.push('');
      this.slices.push(narrow(this.parts.join('\0')));
      this.parts = [];
      this.offset = 0;
    }
  }

  private reuse(prev: SearchIndex): void {
    prev.writePending();
    const at = prev.placeMap();
    for (const c of this.cds) {
      const p = at.get(c);
      this.push(p === undefined ? narrow(utf8(this.textOf(c))) : prev.textAt(p));
    }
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
      while (this.made < end) this.push(utf8(this.textOf(this.cds[this.made])));
    }
    if (this.made < n) return false;
    if (!this.chars) {
      this.chars = new Uint32Array(CLASSES * this.words);
      this.pairs = new Uint32Array(OWN * OWN * this.words);
    }
    while (this.marked < n && more()) {
      const end = Math.min(n, this.marked + 200);
      for (let i = this.marked; i < end; i++) {
        const t = this.pending.get(i);
        if (t === undefined) this.mark(i, this.slices[i >>> SLICE_BITS], this.starts[i], this.endOf(i));
        else this.mark(i, t, 0, t.length);
      }
      this.marked = end;
    }
    return this.marked === n;
  }

  // Marks the item at `i` from its text (in `text` from `from` to `end`).
  private mark(i: number, text: string, from: number, end: number): void {
    const chars = this.chars!;
    const pairs = this.pairs!;
    const w = this.words;
    const word = i >>> 5;
    const bit = 1 << (i & 31);
    let prev = -1;
    for (let k = from; k < end; k++) {
      const c = CLASS[text.charCodeAt(k)];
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
    this.step(() => this.made < this.cds.length);
    this.writePending();
  }

  // Takes records that replaced others at the same places (an edit): their texts and marks are
  // written again. `at` holds their places.
  mend(cds: readonly CdRecord[], at: readonly number[]): SearchIndex {
    this.cds = cds;
    this.found.clear();
    this.places = null;
    const sorted = [...new Set(at)].sort((a, b) => a - b);
    const sealed = this.made - this.parts.length; // items whose slice is made
    for (const i of sorted) {
      // Items not made yet are made from the new records when their turn comes.
      if (i >= this.made) break;
      const t = narrow(utf8(this.textOf(cds[i])));
      if (i >= sealed) {
        // In the slice being made: its later texts move.
        const k = i - sealed;
        const delta = t.length - this.parts[k].length;
        this.parts[k] = t;
        if (delta) for (let j = i + 1; j < this.made; j++) this.starts[j] += delta;
        this.offset += delta;
        continue;
      }
      // The marks are mended at once; the slice when a search next reads it (so a run of edits
      // without a search writes each slice once).
      this.pending.set(i, t);
      if (this.chars && i < this.marked) {
        this.unmark(i);
        this.mark(i, t, 0, t.length);
      }
    }
    return this;
  }

  // Writes the texts of edited items into their slices.
  private writePending(): void {
    if (!this.pending.size) return;
    const slices = new Set<number>();
    for (const i of this.pending.keys()) slices.add(i >>> SLICE_BITS);
    for (const k of slices) {
      const first = k << SLICE_BITS;
      const last = Math.min(this.made, first + SLICE);
      const texts: string[] = [];
      for (let i = first; i < last; i++) texts.push(this.pending.get(i) ?? this.textAt(i));
      let offset = 0;
      for (let i = first; i < last; i++) {
        this.starts[i] = offset;
        offset += texts[i - first].length + 1;
      }
      texts.push('');
      this.slices[k] = narrow(texts.join('\0'));
    }
    this.pending.clear();
  }

  // Whether the item at `i` holds `q` (UTF-8, as `utf8` gives it).
  holds(i: number, q: string): boolean {
    this.writePending();
    const text = this.slices[i >>> SLICE_BITS];
    const s = this.starts[i];
    const e = this.endOf(i);
    const hit = text.indexOf(q, s);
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

  // Keeps only the items that hold `q`: one forward pass over each slice of texts, which jumps to
  // the next item still in question; every item outside `bits` is known not to hold `q`.
  private verify(bits: Bits, q: string): number {
    const starts = this.starts;
    const len = q.length;
    let slice = -1;
    let text = '';
    let hit = -2; // the next known place of `q` in the slice, -1 when there is none further on
    let count = 0;
    for (let k = 0; k < bits.length; k++) {
      let word = bits[k];
      if (!word) continue;
      let keep = word;
      while (word) {
        const low = word & -word;
        word ^= low;
        const i = (k << 5) + (31 - Math.clz32(low));
        if (i >>> SLICE_BITS !== slice) {
          slice = i >>> SLICE_BITS;
          text = this.slices[slice];
          hit = -2;
        }
        const s = starts[i];
        const e = this.endOf(i);
        if (hit !== -1 && hit < s) hit = text.indexOf(q, s);
        while (hit >= 0 && hit < e && hit + len > e) hit = text.indexOf(q, hit + 1);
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
