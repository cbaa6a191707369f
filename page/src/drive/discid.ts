// The disc's MusicBrainz disc id, from the table of contents the drive read: the SHA-1 of the first
// and last track numbers and 100 frame offsets (the lead-out first, then each track's start, with the
// 150-frame lead-in added), in upper-case hexadecimal, written in base64 with ".", "_" and "-" for
// "+", "/" and "=".

/** The TOC of the audio session: track starts and the lead-out, as logical block addresses. */
export interface Toc {
  first: number;
  starts: number[];
  leadOut: number;
}

const hex = (n: number, width: number) => n.toString(16).toUpperCase().padStart(width, '0');

/** The text the id is the digest of. */
export function discIdSource(toc: Toc): string {
  const last = toc.first + toc.starts.length - 1;
  const offsets = [toc.leadOut + 150, ...toc.starts.map((s) => s + 150)];
  let out = hex(toc.first, 2) + hex(last, 2);
  for (let i = 0; i < 100; i++) out += hex(offsets[i] ?? 0, 8);
  return out;
}

export async function discId(toc: Toc): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-1', new TextEncoder().encode(discIdSource(toc))));
  let bin = '';
  for (const b of digest) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '.').replace(/\//g, '_').replace(/=/g, '-');
}

/** The TOC of a layout whose tracks carry their start and length in sectors, or null without them. */
export function tocOf(tracks: ReadonlyArray<{ number: number; startSector?: number; sectors?: number }>): Toc | null {
  if (!tracks.length || tracks.some((t) => !Number.isInteger(t.startSector) || !Number.isInteger(t.sectors))) return null;
  const last = tracks[tracks.length - 1];
  return { first: tracks[0].number, starts: tracks.map((t) => t.startSector!), leadOut: last.startSector! + last.sectors! };
}

/**
 * The TOC the disc id is made of for a layout that may carry data tracks. The layout's audio tracks
 * already end where the audio session ends (on an enhanced CD, 11,400 frames before its data track),
 * so a data track after the audio is left out; a data track before or between audio tracks (a
 * mixed-mode CD) is counted as the disc counts it.
 */
export function discToc(layout: {
  tracks: ReadonlyArray<{ number: number; startSector?: number; sectors?: number }>;
  dataTracks?: ReadonlyArray<{ number: number; startSector: number }>;
}): Toc | null {
  const audio = tocOf(layout.tracks);
  if (!audio) return null;
  const lastAudio = layout.tracks[layout.tracks.length - 1].number;
  const inside = (layout.dataTracks ?? []).filter((d) => d.number < lastAudio);
  if (!inside.length) return audio;
  const all = [...layout.tracks.map((t) => ({ number: t.number, start: t.startSector! })), ...inside.map((d) => ({ number: d.number, start: d.startSector }))];
  all.sort((a, b) => a.number - b.number);
  if (all.some((t, i) => i > 0 && t.number !== all[i - 1].number + 1)) return null;
  return { first: all[0].number, starts: all.map((t) => t.start), leadOut: audio.leadOut };
}
