// The account's pure rules: sessions, failure codes, batches, the sync decisions, meta merging and
// the sign-in and profile tests. No DOM, no storage, no network.
import { emptyMeta, mergeLists, normMeta, type CdRecord, type Meta } from '../core/doc';
import { stampOf } from '../data/backend';

export type SyncState = 'idle' | 'syncing' | 'ok' | 'offline' | 'signedout';

export type FailCode =
  | 'offline'
  | 'rate'
  | 'badcode'
  | 'sendfail'
  | 'auth'
  | 'signedout'
  | 'taken'
  | 'invalid'
  | 'server'
  | 'handle_cooldown'
  | 'profile_schema';

// A failure of an account call: its code, and for "handle_cooldown" the time a change is allowed.
export class CloudError extends Error {
  constructor(
    public code: FailCode,
    public nextAt?: string,
    public status = 0,
  ) {
    super(code);
  }
}

export interface Session {
  access_token: string;
  refresh_token?: string;
  expires_in?: number;
  expires_at?: number;
  user?: { id: string; email?: string };
  [key: string]: unknown;
}

export interface Profile {
  uid: string;
  handle: string;
  nickname: string;
  avatar: string;
  handleChangedAt: string | null;
  handlePolicy: boolean | null;
}

export const BATCH_CHARS = 700_000;
export const FETCH_IDS = 40;
export const HANDLE = /^[A-Za-z0-9_]{6,20}$/;
export const NICK_MAX = 20;
export const HANDLE_COOLDOWN_DAYS = 30;
export const DAY_MS = 86_400_000;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The session as stored: `expires_at` filled in from `expires_in` when the answer lacks it. Anything
// that is not a session is null.
export function completeSession(raw: unknown, nowMs: number): Session | null {
  if (!isObject(raw) || typeof raw.access_token !== 'string' || !raw.access_token) return null;
  const s = { ...raw } as Session;
  if (typeof s.expires_at !== 'number' && typeof s.expires_in === 'number') s.expires_at = Math.floor(nowMs / 1000) + s.expires_in;
  return s;
}

export function isSignedInSession(s: Session | null): s is Session & { user: { id: string } } {
  return !!s && !!s.access_token && isObject(s.user) && typeof s.user.id === 'string' && !!s.user.id;
}

// Refresh first when the token runs out within the next minute (no expiry known counts as expired).
export function needsRefresh(s: Session, nowMs: number): boolean {
  return (typeof s.expires_at === 'number' ? s.expires_at : 0) * 1000 < nowMs + 60_000;
}

// The code of a failed sign-in call, from its status and body.
export function authFailure(status: number, body: unknown): FailCode {
  if (status === 429) return 'rate';
  const b = isObject(body) ? body : {};
  const first = [b.msg, b.message, b.error_description, b.error_code].find((v) => typeof v === 'string' && v !== '');
  const message = typeof first === 'string' ? first.toLowerCase() : '';
  if (/expired|invalid|otp|token/.test(message)) return 'badcode';
  if (/email|smtp|send/.test(message) || status >= 500) return 'sendfail';
  return 'auth';
}

// The failure of a database call other than a 401.
export function restFailure(path: string, status: number, body: unknown): CloudError {
  if (path.startsWith('profiles?') && isObject(body)) {
    if (body.message === 'ZEM_HANDLE_COOLDOWN') return new CloudError('handle_cooldown', typeof body.details === 'string' ? body.details : undefined);
    if (body.code === '42703' || body.code === 'PGRST204') return new CloudError('profile_schema');
  }
  if (status === 409) return new CloudError('taken');
  if (status === 400) return new CloudError('invalid');
  return new CloudError('server');
}

// Rows in batches of at most `limit` characters of JSON: a row joins the current batch unless that
// would take a non-empty batch over the limit; a longer row goes alone.
export function batches<T>(rows: readonly T[], limit = BATCH_CHARS, sizeOf: (row: T) => number = (r) => JSON.stringify(r).length): T[][] {
  const out: T[][] = [];
  let batch: T[] = [];
  let size = 0;
  for (const row of rows) {
    const len = sizeOf(row);
    if (batch.length && size + len > limit) {
      out.push(batch);
      batch = [];
      size = 0;
    }
    batch.push(row);
    size += len;
  }
  if (batch.length) out.push(batch);
  return out;
}

// The ids for an `id=in.(…)` filter: each in double quotes without double quotes or backslashes,
// joined with commas, URL-encoded as a whole.
export function idFilter(ids: readonly string[]): string {
  return encodeURIComponent(ids.map((id) => '"' + String(id).replace(/["\\]/g, '') + '"').join(','));
}

export interface RemoteRow {
  id: string;
  deleted: boolean;
  updated_ms: number;
}

export interface PushRow {
  user_id: string;
  id: string;
  data: CdRecord | null;
  deleted: boolean;
  updated_ms: number;
}

export interface Plan {
  push: CdRecord[]; // items to send
  tombstones: { id: string; at: number }[]; // removals to send
  pull: string[]; // ids to fetch
  gone: string[]; // items to remove here
  sent: string[]; // removal markers to forget
}

// What to do with every item, removal marker and account row (the comparison of a sync).
export function planSync(
  items: readonly CdRecord[],
  deleted: Readonly<Record<string, number>>,
  remote: ReadonlyMap<string, RemoteRow>,
  discard: boolean,
): Plan {
  const plan: Plan = { push: [], tombstones: [], pull: [], gone: [], sent: [] };
  const here = new Set<string>();
  for (const item of items) {
    const id = String(item.id);
    here.add(id);
    const r = remote.get(id);
    const t = stampOf(item);
    if (discard && (!r || r.deleted)) plan.gone.push(id);
    else if (!r || t > r.updated_ms) plan.push.push(item);
    else if (r.deleted) plan.gone.push(id);
    else if (t < r.updated_ms) plan.pull.push(id);
  }
  const pulled = new Set(plan.pull);
  for (const [id, at] of Object.entries(deleted)) {
    const r = remote.get(id);
    if (discard) plan.sent.push(id);
    else if (!r || r.deleted || r.updated_ms <= at) {
      plan.tombstones.push({ id, at });
      plan.sent.push(id);
    } else if (!pulled.has(id)) {
      plan.pull.push(id);
      pulled.add(id);
    }
  }
  for (const r of remote.values()) {
    if (r.deleted || here.has(r.id) || r.id in deleted || pulled.has(r.id)) continue;
    plan.pull.push(r.id);
    pulled.add(r.id);
  }
  return plan;
}

// The counts of the first-sync question: items here the account lacks (or holds only removed), and
// favorites here the account's meta lacks.
export function firstSyncCounts(items: readonly CdRecord[], remote: ReadonlyMap<string, RemoteRow>, local: Meta, remoteMeta: unknown): { items: number; favorites: number } {
  let n = 0;
  for (const item of items) {
    const r = remote.get(String(item.id));
    if (!r || r.deleted) n++;
  }
  const theirs = new Set(normMeta(remoteMeta).albums.map((a) => a.id));
  return { items: n, favorites: local.albums.filter((a) => !theirs.has(a.id)).length };
}

// The meta document of a first sync with "Add them": the account's document with this computer's
// favorites and playlists (and their missing entries) added.
export function mergeMeta(local: unknown, remote: unknown): Meta {
  return mergeLists(remote, local);
}

// The meta of a first sync with "Remove them" when the account has none: no favorites, this
// computer's settings.
export function freshMeta(local: Meta): Meta {
  const m = emptyMeta();
  m.settings = { ...local.settings };
  return m;
}

// A fetched row as an item here: its data with the row's id and time; tombstones and empty rows are
// dropped.
export function rowToItem(row: unknown): CdRecord | null {
  if (!isObject(row) || row.deleted === true || !isObject(row.data)) return null;
  const copy = { ...(row.data as Record<string, unknown>) } as CdRecord;
  copy.id = String(row.id);
  copy.updatedAt = Number(row.updated_ms) || 0;
  return copy;
}

export const isEmail = (s: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(s);

// A code without its white space, when it is 6 to 10 digits; else null.
export function cleanCode(s: string): string | null {
  const c = s.replace(/\s+/g, '');
  return /^\d{6,10}$/.test(c) ? c : null;
}

export const nickTooLong = (s: string): boolean => [...s].length > NICK_MAX;

// When the user ID may change again (null: now or no limit).
export function nextHandleChange(changedAt: string | null, nowMs: number): number | null {
  if (!changedAt) return null;
  const t = Date.parse(changedAt);
  if (!Number.isFinite(t)) return null;
  const next = t + HANDLE_COOLDOWN_DAYS * DAY_MS;
  return next > nowMs ? next : null;
}

export function emptyProfile(uid = ''): Profile {
  return { uid, handle: '', nickname: '', avatar: '', handleChangedAt: null, handlePolicy: null };
}
