// Where the lookup finds the outside services, and the Discogs personal access token.
//
// The addresses are build settings: the desktop program hands them to the page through its page API,
// serve mode through the page's build script; a plain browser uses the defaults below. The token is a
// choice of this computer and never enters the collection document, exports, backups or the sync.
import { shell } from '../core/shell';
import { host } from '../data/host';
import { readLocal, writeLocal } from '../data/prefs';

export interface ServiceAddresses {
  discogsApi: string;
  musicBrainz: string;
  coverArtArchive: string;
}

declare global {
  interface Window {
    ZEM_SETTINGS?: Record<string, unknown>;
  }
}

export const DEFAULT_SERVICES: ServiceAddresses = {
  discogsApi: 'https://api.discogs.com',
  musicBrainz: 'https://musicbrainz.org',
  coverArtArchive: 'https://coverartarchive.org',
};

const text = (v: unknown, fallback: string) => (typeof v === 'string' && /^https?:\/\//i.test(v) ? v.replace(/\/+$/, '') : fallback);

export function services(): ServiceAddresses {
  const given = shell()?.settings ?? (typeof window !== 'undefined' ? window.ZEM_SETTINGS : undefined) ?? {};
  return {
    discogsApi: text(given.discogsApi, DEFAULT_SERVICES.discogsApi),
    musicBrainz: text(given.musicBrainz, DEFAULT_SERVICES.musicBrainz),
    coverArtArchive: text(given.coverArtArchive, DEFAULT_SERVICES.coverArtArchive),
  };
}

export const TOKEN_KEY = 'zem.discogsToken';

// A personal access token is a short run of letters and digits; anything that could break the header
// is refused rather than sent.
const TOKEN = /^[A-Za-z0-9_-]{8,200}$/;

export function isTokenText(value: string): boolean {
  return TOKEN.test(value.trim());
}

// In the desktop program the host keeps the token (the desktop's secret store, or a private file);
// in a browser it is a browser-local choice. Read once, then kept here.
let cached: Promise<string> | null = null;

function readStored(): Promise<string> {
  if (shell()) return host('discogs_token').then((v) => (typeof v === 'string' && TOKEN.test(v) ? v : ''), () => '');
  const v = (readLocal(TOKEN_KEY) ?? '').trim();
  return Promise.resolve(TOKEN.test(v) ? v : '');
}

export function discogsToken(): Promise<string> {
  cached ??= readStored();
  return cached;
}

/** Stores the token (an empty text forgets it): 'bad' for a text that cannot be a token, 'failed' when it could not be kept. */
export async function setDiscogsToken(value: string): Promise<'ok' | 'bad' | 'failed'> {
  const v = value.trim();
  if (v && !TOKEN.test(v)) return 'bad';
  if (shell()) {
    try {
      await host('set_discogs_token', { token: v });
    } catch {
      return 'failed';
    }
  } else writeLocal(TOKEN_KEY, v || null);
  cached = Promise.resolve(v);
  return 'ok';
}
