// Where the lookup finds the outside services, and the Discogs personal access token.
//
// The addresses are build settings: the desktop program hands them to the page through its page API,
// serve mode through the page's build script; a plain browser uses the defaults below. The token is a
// choice of this computer and never enters the collection document, exports, backups or the sync.
import { shell } from '../core/shell';
import { readLocal, writeLocal } from '../data/prefs';

export interface ServiceAddresses {
  discogsApi: string;
  musicBrainz: string;
  coverArtArchive: string;
}

declare global {
  interface Window {
    __ORBO_SETTINGS__?: Record<string, unknown>;
  }
}

export const DEFAULT_SERVICES: ServiceAddresses = {
  discogsApi: 'https://api.discogs.com',
  musicBrainz: 'https://musicbrainz.org',
  coverArtArchive: 'https://coverartarchive.org',
};

const text = (v: unknown, fallback: string) => (typeof v === 'string' && /^https?:\/\//i.test(v) ? v.replace(/\/+$/, '') : fallback);

export function services(): ServiceAddresses {
  const given = shell()?.settings ?? (typeof window !== 'undefined' ? window.__ORBO_SETTINGS__ : undefined) ?? {};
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

export function discogsToken(): string {
  const v = (readLocal(TOKEN_KEY) ?? '').trim();
  return TOKEN.test(v) ? v : '';
}

/** Stores the token (an empty text forgets it); false when the text cannot be a token. */
export function setDiscogsToken(value: string): boolean {
  const v = value.trim();
  if (!v) {
    writeLocal(TOKEN_KEY, null);
    return true;
  }
  if (!TOKEN.test(v)) return false;
  writeLocal(TOKEN_KEY, v);
  return true;
}
