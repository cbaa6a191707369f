// The cover search for a chosen release: the release's own picture from Discogs (downloaded by the
// desktop program, whose picture hosts refuse the page), else a front cover from the Cover Art Archive
// found through MusicBrainz. It never reports an error: every failure means "no cover" or the next try.
import type { LookupResult } from './discogs';

export interface CoverFound {
  /** The cover picture (a JPEG data URL). */
  data: string;
  /** This very release's picture (Discogs), not one of possibly another issue. */
  exact: boolean;
}

/** Keeps MusicBrainz requests at least `gap` ms apart, for every cover search of the page. */
export class Pacer {
  /** Time of the last request, in ms (0: none yet). */
  last = 0;
  private queue: Promise<void> = Promise.resolve();

  constructor(
    private now: () => number = () => Date.now(),
    private sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
    public gap = 1100,
  ) {}

  /** Resolves when the next request may go; the request's time is recorded then. */
  wait(): Promise<void> {
    const turn = this.queue.then(async () => {
      const due = this.last ? this.last + this.gap - this.now() : 0;
      if (due > 0) await this.sleep(due);
      this.last = this.now();
    });
    this.queue = turn.catch(() => {});
    return turn;
  }
}

/** One pacing time for the page's lifetime (`mbLast`). */
export const mbPacer = new Pacer();

export interface CoverDeps {
  /** The desktop program's download of a Discogs picture, or none outside it. */
  fetchCover?: (url: string) => Promise<ArrayBuffer>;
  /** A GET answering the JSON document, or null for a status outside 200-299. Throws when unreachable. */
  getJson: (url: string) => Promise<unknown>;
  /** A GET of a picture's bytes (anonymous cross-origin). Throws on any failure. */
  getPicture: (url: string) => Promise<Blob>;
  /** The cover rule: picture bytes to a cover picture. Throws when they are no picture. */
  toCover: (picture: Blob) => Promise<string>;
  musicBrainz: string;
  coverArtArchive: string;
  pacer: Pacer;
}

/** Puts a text in double quotes for a MusicBrainz query, its own quotes and backslashes made spaces. */
export const mbQuote = (s: string): string => '"' + s.replace(/["\\]/g, ' ') + '"';

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

async function mbReleases(deps: CoverDeps, query: string): Promise<{ id: string; group: string }[]> {
  await deps.pacer.wait();
  const url = deps.musicBrainz.replace(/\/+$/, '') + '/ws/2/release/?fmt=json&limit=8&query=' + encodeURIComponent(query);
  const doc = await deps.getJson(url);
  const list = Array.isArray(rec(doc).releases) ? (rec(doc).releases as unknown[]) : [];
  return list.map((r) => ({ id: str(rec(r).id), group: str(rec(rec(r)['release-group']).id) })).filter((r) => r.id);
}

/** The front picture's address of a release or release group, or null. */
async function frontCover(deps: CoverDeps, kind: 'release' | 'release-group', mbid: string): Promise<string | null> {
  if (!/^[0-9a-f-]{36}$/i.test(mbid)) return null;
  const doc = await deps.getJson(deps.coverArtArchive.replace(/\/+$/, '') + '/' + kind + '/' + mbid);
  const images = Array.isArray(rec(doc).images) ? (rec(doc).images as unknown[]) : [];
  const front = images.map(rec).find((i) => i.front === true);
  if (!front) return null;
  const thumbs = rec(front.thumbnails);
  const url = str(thumbs['500']) || str(thumbs.large) || str(front.image);
  return url ? url.replace(/^http:/i, 'https:') : null;
}

async function coverAt(deps: CoverDeps, kind: 'release' | 'release-group', mbid: string): Promise<string | null> {
  const url = await frontCover(deps, kind, mbid);
  if (!url) return null;
  return deps.toCover(await deps.getPicture(url));
}

async function fromArchive(deps: CoverDeps, result: LookupResult): Promise<string | null> {
  const queries: string[] = [];
  if (result.barcode) queries.push('barcode:' + result.barcode);
  if (result.releaseCatno) queries.push('catno:' + mbQuote(result.releaseCatno));
  const groups: string[] = [];
  for (const q of queries) {
    for (const r of (await mbReleases(deps, q)).slice(0, 4)) {
      const found = await coverAt(deps, 'release', r.id);
      if (found) return found;
      if (r.group && !groups.includes(r.group)) groups.push(r.group);
    }
  }
  for (const g of groups.slice(0, 3)) {
    const found = await coverAt(deps, 'release-group', g);
    if (found) return found;
  }
  if (result.title) {
    const who = result.artistLine || result.composer;
    const query = 'release:' + mbQuote(result.title) + (who ? ' AND artist:' + mbQuote(who) : '');
    const seen: string[] = [];
    for (const r of await mbReleases(deps, query)) {
      if (!r.group || seen.includes(r.group)) continue;
      seen.push(r.group);
      const found = await coverAt(deps, 'release-group', r.group);
      if (found) return found;
      if (seen.length >= 3) break;
    }
  }
  return null;
}

/** Finds a cover for a lookup result, or null. */
export async function findCover(result: LookupResult, deps: CoverDeps): Promise<CoverFound | null> {
  if (deps.fetchCover && result.coverUrl) {
    try {
      const bytes = await deps.fetchCover(result.coverUrl);
      return { data: await deps.toCover(new Blob([bytes])), exact: true };
    } catch {
      /* the archive next */
    }
  }
  try {
    const data = await fromArchive(deps, result);
    return data ? { data, exact: false } : null;
  } catch {
    return null;
  }
}
