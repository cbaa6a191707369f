// Durations: "13:17", "105:00" or "1:02:33", their seconds and the total playing time of an item.
import type { CdRecord } from '../core/doc';
import { isRecord } from './values';

/** What the editor stores for a typed length: "：", "." and "'" become ":", then trimmed. */
export function cleanDuration(text: unknown): string {
  return typeof text === 'string' ? text.replace(/[：.']/g, ':').trim() : '';
}

const digit = (c: number) => c >= 48 && c <= 57;

// Two digits 00 to 59 at a place, or -1.
function sexagesimal(s: string, at: number): number {
  if (at + 2 > s.length) return -1;
  const a = s.charCodeAt(at) - 48;
  const b = s.charCodeAt(at + 1) - 48;
  if (a < 0 || a > 5 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}

// Seconds of a valid duration, or -1. Hand-written rather than a regular expression: it runs for
// every track of every item when the shelf totals a collection.
function parse(s: string): number {
  const n = s.length;
  let i = 0;
  let first = 0;
  while (i < n && digit(s.charCodeAt(i))) first = first * 10 + (s.charCodeAt(i++) - 48);
  if (i < 1 || i > 3 || i >= n || s.charCodeAt(i) !== 58) return -1;
  const second = sexagesimal(s, i + 1);
  if (second < 0) return -1;
  if (i + 3 === n) return first * 60 + second;
  if (i > 2 || i + 6 !== n || s.charCodeAt(i + 3) !== 58) return -1;
  const third = sexagesimal(s, i + 4);
  return third < 0 ? -1 : (first * 60 + second) * 60 + third;
}

/** True for a text that matches `DURATION` (ASCII digits only). */
export function isDuration(text: unknown): boolean {
  return typeof text === 'string' && parse(text) >= 0;
}

/** The seconds of a duration, reading the parts from left to right; null when it is not a valid duration. */
export function toSeconds(text: unknown): number | null {
  if (typeof text !== 'string' || !text) return null;
  const v = parse(text);
  return v < 0 ? null : v;
}

/** "1:02:03" from one hour on, else "9:59". */
export function fmtSeconds(seconds: number): string {
  const all = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(all / 3600);
  const m = Math.floor((all % 3600) / 60);
  const s = all % 60;
  const ss = s < 10 ? '0' + s : String(s);
  if (h > 0) return `${h}:${m < 10 ? '0' + m : m}:${ss}`;
  return `${m}:${ss}`;
}

/** The item's playing time: its tracks' valid lengths, and a work's own length when it has no tracks. */
export function totalSeconds(item: CdRecord | null | undefined): number {
  const works = item?.works;
  if (!Array.isArray(works)) return 0;
  let total = 0;
  for (const w of works) {
    if (!isRecord(w)) continue;
    const tracks = w.tracks;
    if (!Array.isArray(tracks) || tracks.length === 0) {
      const v = toSeconds(w.duration);
      if (v !== null) total += v;
      continue;
    }
    for (const tr of tracks) {
      if (!isRecord(tr)) continue;
      const v = toSeconds(tr.duration);
      if (v !== null) total += v;
    }
  }
  return total;
}
