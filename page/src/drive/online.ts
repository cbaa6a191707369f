// Finding the disc in the drive online: MusicBrainz's releases for the disc id (or, failing that, for a
// table of contents close to this one), their summary lines, and a release turned into a lookup result
// for the editor. The requests share the pacing of the lookup's cover search; the mapping is pure.
import type { Pacer } from '../lookup/cover';
import { dgPerformers, type LookupResult, type Track, type Work } from '../lookup/discogs';
import { candidateLine, codeKey } from '../lookup/sources';
import type { Toc } from './discid';
import type { DiscLayout } from './rules';

/** Why the question failed: no answer at all, the service asks to slow down, any other status. */
export type FindCode = 'offline' | 'busy' | 'http';

export class FindError extends Error {
  constructor(public code: FindCode) {
    super(code);
  }
}

/** One release of the answer, as the service sends it (every field may be missing). */
export type MbRelease = Record<string, unknown>;

export interface FindAnswer {
  releases: MbRelease[];
  /** The releases carry this very disc id; otherwise they only have a close table of contents. */
  exact: boolean;
}

export interface FindDeps {
  /** The service's address (".../ws/2" is added). */
  base: string;
  pacer: Pacer;
  /** A GET: the status and the parsed body (null when it is no JSON). Throws when unreachable. */
  get: (url: string) => Promise<{ status: number; body: unknown }>;
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const recs = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.map(rec) : []);
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/** The table of contents as the service's `toc` parameter: first, last, lead-out and starts, in frames. */
export function tocParam(toc: Toc): string {
  const last = toc.first + toc.starts.length - 1;
  return [toc.first, last, toc.leadOut + 150, ...toc.starts.map((s) => s + 150)].join('+');
}

/** The disc id question: JSON, without CD stubs, with artists, labels and the recordings of each medium. */
export function discIdUrl(base: string, id: string, toc: Toc): string {
  return base.replace(/\/+$/, '') + '/ws/2/discid/' + encodeURIComponent(id) + '?toc=' + tocParam(toc) + '&cdstubs=no&inc=artists+labels+recordings&fmt=json';
}

/** Asks for the releases of a disc; an unknown disc answers no releases. */
export async function findDisc(deps: FindDeps, id: string, toc: Toc): Promise<FindAnswer> {
  await deps.pacer.wait();
  let answer: { status: number; body: unknown };
  try {
    answer = await deps.get(discIdUrl(deps.base, id, toc));
  } catch {
    throw new FindError('offline');
  }
  if (answer.status === 404) return { releases: [], exact: false };
  if (answer.status === 503 || answer.status === 429) throw new FindError('busy');
  if (answer.status < 200 || answer.status > 299) throw new FindError('http');
  const body = rec(answer.body);
  if (!Array.isArray(body.releases)) throw new FindError('http');
  // A known disc answers as the disc (its id, offsets and releases); a close table of contents as a
  // plain list of releases.
  return { releases: recs(body.releases), exact: str(body.id) === id };
}

// ---------------------------------------------------------------------------
// Reading a release

/** "Name joined Name" as the artist credit is printed. */
export function creditText(credit: unknown): string {
  return recs(credit)
    .map((c) => (str(c.name) || str(rec(c.artist).name)) + (typeof c.joinphrase === 'string' ? c.joinphrase : ''))
    .join('')
    .trim();
}

function firstLabel(release: MbRelease): { label: string; catno: string } {
  const infos = recs(release['label-info']);
  const label = infos.map((i) => str(rec(i.label).name)).find((n) => n && n.toLowerCase() !== '[no label]') ?? '';
  const catno = infos.map((i) => str(i['catalog-number'])).find((c) => c && c.toLowerCase() !== '[none]') ?? '';
  return { label, catno };
}

/** "CD", "2×CD", "CD + DVD": the release's media formats. */
export function formatText(release: MbRelease): string {
  const counts = new Map<string, number>();
  for (const m of recs(release.media)) {
    const f = str(m.format) || '?';
    counts.set(f, (counts.get(f) ?? 0) + 1);
  }
  return [...counts].map(([f, n]) => (n > 1 ? n + '×' + f : f)).join(' + ');
}

/** A candidate's two lines: the title, and the artist, country, date, label and number, format and barcode. */
export function releaseLines(release: MbRelease): { title: string; line: string } {
  const { label, catno } = firstLabel(release);
  const line = candidateLine({ country: str(release.country), year: str(release.date), label: label ? [label] : [], catno, format: [formatText(release)].filter(Boolean) });
  const barcode = str(release.barcode);
  return { title: str(release.title), line: [creditText(release['artist-credit']), line, barcode].filter(Boolean).join(' · ') };
}

const DATA_TRACK = /^\[data track\]$/i;

/**
 * The medium of the release that is this disc: the one carrying the disc id, else the first whose audio
 * track count is the disc's, else the first; null for a release without media.
 */
export function mediumFor(release: MbRelease, id: string, audioTracks: number): Record<string, unknown> | null {
  const media = recs(release.media);
  const audio = (m: Record<string, unknown>) => recs(m.tracks).filter((t) => !DATA_TRACK.test(str(t.title) || str(rec(t.recording).title))).length;
  return (
    media.find((m) => recs(m.discs).some((d) => str(d.id) === id)) ??
    media.find((m) => audio(m) === audioTracks) ??
    media.find((m) => Number(m['track-count']) === audioTracks) ??
    media[0] ??
    null
  );
}

/** Milliseconds as "m:ss", rounded to the nearest second; empty for none. */
export function msText(ms: unknown): string {
  const n = Number(ms);
  if (!Number.isFinite(n) || n <= 0) return '';
  const s = Math.round(n / 1000);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

/**
 * Tracks into works: a run of two or more tracks titled "Work: movement" with the same work becomes that
 * work with the movements as its tracks; the other tracks, in their runs, go into untitled works.
 */
export function groupWorks(tracks: Track[]): Work[] {
  const head = (t: Track) => {
    const i = t.title.indexOf(': ');
    return i > 0 ? t.title.slice(0, i) : '';
  };
  const works: Work[] = [];
  let i = 0;
  while (i < tracks.length) {
    const h = head(tracks[i]);
    let j = i + 1;
    if (h) while (j < tracks.length && head(tracks[j]) === h) j++;
    if (h && j - i >= 2) {
      works.push({ title: h, composer: '', tracks: tracks.slice(i, j).map((t) => ({ ...t, title: t.title.slice(h.length + 2).trim() })) });
      i = j;
      continue;
    }
    const last = works[works.length - 1];
    if (last && !last.title) last.tracks.push(tracks[i]);
    else works.push({ title: '', composer: '', tracks: [tracks[i]] });
    i++;
  }
  return works;
}

/**
 * A release as a lookup result for the disc in the drive: title, composer and performers from the
 * artist credit, the tracks of this disc's medium (their lengths, else the disc's own), label,
 * catalogue number, barcode and year. In the classical way of crediting, "Composer; Performers", the
 * first artist before a ";" is the composer; otherwise every credited artist is a performer.
 */
export function releaseResult(release: MbRelease, id: string, layout: Pick<DiscLayout, 'tracks'>): LookupResult {
  const out: LookupResult = { medium: 'cd', mediumName: '' };
  const set = <K extends keyof LookupResult>(k: K, v: string) => {
    if (v) (out as Record<string, unknown>)[k] = v;
  };
  set('title', str(release.title));
  const credit = recs(release['artist-credit']);
  const names = credit.map((c) => ({ name: str(c.name) || str(rec(c.artist).name), join: typeof c.joinphrase === 'string' ? c.joinphrase : '' })).filter((c) => c.name);
  let artists = names;
  if (names.length >= 2 && names[0].join.trim().startsWith(';')) {
    out.composer = names[0].name;
    artists = names.slice(1);
  }
  const performers = dgPerformers([], artists.map((a) => ({ name: a.name })), out.composer ? [out.composer] : [], new Map());
  if (performers.length) out.performers = performers;
  set('artistLine', creditText(release['artist-credit']));

  const audio = layout.tracks;
  const medium = mediumFor(release, id, audio.length);
  const listed = medium ? recs(medium.tracks).filter((t) => !DATA_TRACK.test(str(t.title) || str(rec(t.recording).title))) : [];
  const fromDisc = listed.length === audio.length;
  const tracks: Track[] = listed.map((t, i) => ({
    title: str(t.title) || str(rec(t.recording).title),
    duration: msText(t.length ?? rec(t.recording).length) || (fromDisc ? audio[i].duration : ''),
  }));
  if (tracks.length) out.works = groupWorks(tracks);

  const { label, catno } = firstLabel(release);
  set('label', label);
  if (catno) {
    out.catalogNo = catno;
    out.releaseCatno = catno;
  }
  const barcode = str(release.barcode);
  if (/^\d{8,17}$/.test(barcode)) out.barcode = barcode;
  const year = /^(\d{4})/.exec(str(release.date))?.[1];
  if (year && year !== '0000') out.releaseYear = year;
  return out;
}

/** Puts the disc's lengths into the empty track lengths of a one-disc result whose tracks are the disc's. */
export function withDiscLengths(result: LookupResult, layout: Pick<DiscLayout, 'tracks'>): LookupResult {
  if (Array.isArray(result.lookupDiscs) && result.lookupDiscs.length >= 2) return result;
  const works = Array.isArray(result.works) ? result.works : [];
  const tracks = works.flatMap((w) => (Array.isArray(w.tracks) ? w.tracks : []));
  if (!tracks.length || tracks.length !== layout.tracks.length) return result;
  let k = 0;
  const copy = works.map((w) => ({ ...w, tracks: (Array.isArray(w.tracks) ? w.tracks : []).map((t) => {
    const own = layout.tracks[k++].duration;
    return { ...t, duration: t.duration || own };
  }) }));
  return { ...result, works: copy };
}

/** Whether a Discogs candidate's line names this catalogue number. */
export const lineHasCatno = (line: string, catno: string): boolean => !!codeKey(catno) && codeKey(line).includes(codeKey(catno));
