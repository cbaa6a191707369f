// The search sources of the lookup: a list tried in order until one answers candidates. Discogs is the
// one source: its database search (by barcode, catalogue number or code, filtered by format) and its
// release documents, mapped by discogs.ts.
import { dgRelease, dgTitle, type DgText, type LookupResult } from './discogs';
import { discogsToken, services } from './services';
import { t } from '../i18n/texts';

/** Why a request failed: no answer at all, rate limited, refused for want of a token, any other status. */
export type LookupCode = 'offline' | 'busy' | 'auth' | 'http';

export class LookupError extends Error {
  constructor(public code: LookupCode) {
    super(code);
  }
}

export interface Candidate {
  source: LookupSource;
  id: number;
  title: string;
  line: string;
}

export interface SearchOptions {
  /** The medium chosen in the editor (a medium code). */
  medium: string;
}

export interface LookupSource {
  /** Display name ("Discogs"). */
  name: string;
  search(q: string, options: SearchOptions): Promise<Candidate[]>;
  details(candidate: Candidate, q: string): Promise<LookupResult>;
}

// ---------------------------------------------------------------------------
// The search rules (pure)

const FORMAT: Record<string, string> = {
  cd: 'CD',
  vinyl: 'Vinyl',
  cassette: 'Cassette',
  sacd: 'SACD',
  dvd: 'DVD',
  bluray: 'Blu-ray',
  usb: 'Memory Stick',
  sd: 'Memory Stick',
};

/** The Discogs format name searched for a medium, or none. */
export function formatFor(medium: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(FORMAT, medium) ? FORMAT[medium] : undefined;
}

/** Upper case, and only 0-9 and A-Z. */
export const codeKey = (s: string): string => s.toUpperCase().replace(/[^0-9A-Z]/g, '');
const noLeadingZeros = (s: string) => s.replace(/^0+/, '');

/** One result of `database/search`, as far as the lookup reads it. */
export type SearchResult = Record<string, unknown>;

const txt = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.map(txt).filter(Boolean) : []);

/** One search step: which parameter, the text, and which results it keeps. */
export interface SearchStep {
  param: 'barcode' | 'catno';
  value: string;
  keep: (r: SearchResult) => boolean;
}

const catnoHas = (key: string) => (r: SearchResult) => txt(r.catno).split(',').some((part) => key !== '' && codeKey(part) === key);

/**
 * The searches to try for a query, in order; the first one that keeps any result is the answer.
 * A barcode (12 to 14 digits once spaces, dots and dashes are gone) is one search; anything else is
 * a catalogue number, then a code, then the catalogue number without its last word.
 */
export function searchSteps(q: string): SearchStep[] {
  const raw = q.trim();
  const compact = raw.replace(/[\s.-]/g, '');
  if (/^\d{12,14}$/.test(compact)) {
    const want = noLeadingZeros(compact);
    return [{ param: 'barcode', value: compact, keep: (r) => texts(r.barcode).some((b) => noLeadingZeros(codeKey(b)) === want) }];
  }
  const key = codeKey(raw);
  if (!key) return [];
  const steps: SearchStep[] = [
    { param: 'catno', value: raw, keep: catnoHas(key) },
    { param: 'barcode', value: raw, keep: (r) => texts(r.barcode).some((b) => codeKey(b).startsWith(key)) },
  ];
  const m = /^(.*\S)\s+\S+$/.exec(raw);
  if (m) {
    const shorter = m[1];
    steps.push({ param: 'catno', value: shorter, keep: catnoHas(codeKey(shorter)) });
  }
  return steps;
}

/** The search address: parameters in the order type, per_page, format, then barcode or catno. */
export function searchUrl(base: string, step: Pick<SearchStep, 'param' | 'value'>, medium: string): string {
  const params = new URLSearchParams();
  params.set('type', 'release');
  params.set('per_page', '20');
  const format = formatFor(medium);
  if (format) params.set('format', format);
  params.set(step.param, step.value);
  return base.replace(/\/+$/, '') + '/database/search?' + params.toString();
}

/** The summary line of a candidate: country, year, "label catno", formats. */
export function candidateLine(r: SearchResult): string {
  const labelAndNo = [texts(r.label)[0] ?? '', txt(r.catno).trim()].filter(Boolean).join(' ');
  const parts = [txt(r.country).trim(), txt(r.year).trim(), labelAndNo, texts(r.format).join(', ')];
  return parts.filter(Boolean).join(' · ');
}

// ---------------------------------------------------------------------------
// Discogs over HTTP

export interface DiscogsDeps {
  fetch: typeof fetch;
  base: () => string;
  token: () => string | Promise<string>;
  text?: DgText;
}

async function getJson(deps: DiscogsDeps, url: string, withToken: boolean): Promise<unknown> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  const token = await deps.token();
  if (withToken && token) headers.Authorization = 'Discogs token=' + token;
  let res: Response;
  try {
    res = await deps.fetch(url, { headers });
  } catch {
    throw new LookupError('offline');
  }
  if (res.status === 429) throw new LookupError('busy');
  if (res.status === 401) throw new LookupError('auth');
  if (res.status < 200 || res.status > 299) throw new LookupError('http');
  try {
    return await res.json();
  } catch {
    throw new LookupError('http');
  }
}

export function makeDiscogsSource(deps: DiscogsDeps): LookupSource {
  const source: LookupSource = {
    name: 'Discogs',
    async search(q, { medium }) {
      const steps = searchSteps(q);
      if (!steps.length) return [];
      // Discogs answers its database search only to a request that names a personal access token.
      if (!(await deps.token())) throw new LookupError('auth');
      for (const step of steps) {
        const doc = await getJson(deps, searchUrl(deps.base(), step, medium), true);
        const results = doc && typeof doc === 'object' && Array.isArray((doc as { results?: unknown }).results) ? ((doc as { results: unknown[] }).results) : [];
        const kept = results.filter((r): r is SearchResult => !!r && typeof r === 'object' && !Array.isArray(r) && Number.isFinite(Number((r as SearchResult).id)) && step.keep(r as SearchResult));
        if (kept.length) {
          return kept.slice(0, 12).map((r) => ({ source, id: Number(r.id), title: dgTitle(r.title), line: candidateLine(r) }));
        }
      }
      return [];
    },
    async details(candidate, q) {
      const url = deps.base().replace(/\/+$/, '') + '/releases/' + encodeURIComponent(String(candidate.id));
      const doc = await getJson(deps, url, true);
      return dgRelease(doc, q, deps.text ? { t: deps.text } : {});
    },
  };
  return source;
}

export const discogsSource: LookupSource = makeDiscogsSource({
  fetch: (...a) => fetch(...a),
  base: () => services().discogsApi,
  token: discogsToken,
  text: (key) => t(key),
});

export const LOOKUP_SOURCES: LookupSource[] = [discogsSource];
