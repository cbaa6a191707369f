// A small in-memory account service (the auth and REST subset the page uses) and "computers" made
// of a fresh page module graph each: the desktop storage backend on an in-memory host file, and an
// account engine. Rows are kept per user as the real service's row-level security would.
import { vi } from 'vitest';
import type { CdRecord, CollectionDoc } from '../../src/core/doc';
import type { StoreApi } from '../../src/data/store';
import type { CoversApi } from '../../src/data/covers';
import type { Cloud, FirstSyncAnswer } from '../../src/account/cloud';

type Row = Record<string, unknown>;

export interface Call {
  method: string;
  path: string;
  body: string | undefined;
  auth: string;
}

export class FakeService {
  readonly url = 'https://acct.test';
  readonly key = 'sb_publishable_' + 'k'.repeat(31);
  tables: Record<string, Map<string, Map<string, Row>>> = { cds: new Map(), meta: new Map(), profiles: new Map() };
  calls: Call[] = [];
  codes = new Map<string, string>();
  tokens = new Map<string, string>(); // access token -> user id
  refreshTokens = new Map<string, string>(); // refresh token -> user id
  users = new Map<string, string>(); // email -> user id
  next401 = 0; // REST answers 401 this many times
  refuseRefresh = false;
  offline = false;
  profileColumns = true;
  expiresIn = 3600;
  // Runs before a REST answer (tests make edits "while the sync fetches").
  beforeAnswer: ((call: Call) => Promise<void> | void) | null = null;
  private n = 0;

  session(uid: string, email: string) {
    const access = 'at-' + ++this.n;
    const refresh = 'rt-' + this.n;
    this.tokens.set(access, uid);
    this.refreshTokens.set(refresh, uid);
    return { access_token: access, refresh_token: refresh, expires_in: this.expiresIn, user: { id: uid, email } };
  }

  fetch: typeof fetch = async (input, init) => {
    const url = new URL(String(input));
    const method = init?.method ?? 'GET';
    const headers = (init?.headers ?? {}) as Record<string, string>;
    const body = typeof init?.body === 'string' ? init.body : undefined;
    const call: Call = { method, path: url.pathname + url.search, body, auth: headers.Authorization ?? '' };
    this.calls.push(call);
    if (this.offline) throw new TypeError('Failed to fetch');
    if (headers.apikey !== this.key) return json(401, { message: 'Invalid API key' });
    if (this.beforeAnswer) await this.beforeAnswer(call);
    const data = body ? JSON.parse(body) : null;
    if (url.pathname === '/auth/v1/otp') {
      const email = String(data.email);
      if (!this.users.has(email)) this.users.set(email, 'user-' + (this.users.size + 1));
      this.codes.set(email, '123456');
      return json(200, {});
    }
    if (url.pathname === '/auth/v1/verify') {
      if (this.codes.get(data.email) !== data.token) return json(403, { code: 403, error_code: 'otp_expired', msg: 'Token has expired or is invalid' });
      return json(200, this.session(this.users.get(data.email)!, data.email));
    }
    if (url.pathname === '/auth/v1/token') {
      const uid = this.refreshTokens.get(data.refresh_token);
      if (this.refuseRefresh || !uid) return json(400, { code: 400, error_code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' });
      this.refreshTokens.delete(data.refresh_token);
      const email = [...this.users].find(([, id]) => id === uid)![0];
      return json(200, this.session(uid, email));
    }
    if (url.pathname === '/auth/v1/logout') return new Response(null, { status: 204 });
    const uid = this.tokens.get(call.auth.replace('Bearer ', ''));
    if (this.next401 > 0) {
      this.next401--;
      return json(401, { code: 'PGRST303', message: 'JWT expired' });
    }
    if (!uid) return json(401, { code: 'PGRST301', message: 'bad token' });
    const table = url.pathname.replace('/rest/v1/', '');
    const mine = this.rowsOf(table, uid);
    const select = (url.searchParams.get('select') ?? '').split(',');
    if (table === 'profiles' && !this.profileColumns && select.includes('handle_changed_at'))
      return json(400, { code: '42703', message: 'column profiles.handle_changed_at does not exist' });
    const pick = (r: Row) => Object.fromEntries(select.map((c) => [c, r[c] ?? null]));
    if (method === 'GET') {
      const filter = url.searchParams.get('id');
      let rows = [...mine.values()];
      if (filter) {
        const ids = new Set(filter.replace(/^in\.\(|\)$/g, '').split(',').map((s) => s.replace(/^"|"$/g, '')));
        rows = rows.filter((r) => ids.has(String(r.id)));
      }
      return json(200, rows.map(pick));
    }
    for (const row of data as Row[]) {
      if (row.user_id !== uid) return json(403, { code: '42501', message: 'new row violates row-level security policy' });
      const key = table === 'cds' ? String(row.id) : uid;
      const prev = mine.get(key) ?? {};
      const next = { ...prev, ...row };
      if (table === 'profiles' && row.handle !== prev.handle) next.handle_changed_at = new Date().toISOString();
      mine.set(key, next);
    }
    const prefer = headers.Prefer ?? '';
    if (prefer.includes('return=representation')) return json(201, [pick(mine.get(table === 'cds' ? '' : uid)!)]);
    return new Response(null, { status: 201 });
  };

  rowsOf(table: string, uid: string): Map<string, Row> {
    const t = this.tables[table];
    let m = t.get(uid);
    if (!m) t.set(uid, (m = new Map()));
    return m;
  }

  restCalls(method?: string) {
    return this.calls.filter((c) => c.path.startsWith('/rest/') && (!method || c.method === method));
  }
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

export class MemoryKeys {
  map = new Map<string, string>();
  read = (k: string) => this.map.get(k) ?? null;
  write = (k: string, v: string | null) => (v === null ? this.map.delete(k) : this.map.set(k, v));
}

export class MemoryFile implements StoreApi {
  constructor(public doc: CollectionDoc) {}
  async load() {
    return JSON.parse(JSON.stringify(this.doc));
  }
  async save(doc: CollectionDoc) {
    this.doc = JSON.parse(JSON.stringify(doc));
  }
}

export const noCovers: CoversApi = {
  ready: false,
  root: null,
  rootDir: async () => '/covers',
  call: async () => 0 as never,
  url: () => '',
  save: async () => 'x.jpg',
  data: async (file) => 'data:image/jpeg;base64,' + file,
};

export interface Computer {
  cloud: Cloud;
  file: MemoryFile;
  keys: MemoryKeys;
  items(): readonly CdRecord[];
  backend: import('../../src/data/desktop').DesktopBackend;
  state: typeof import('../../src/data/state').state;
  removedElsewhere: string[];
  asked: Array<{ items: number; favorites: number }>;
  answer: FirstSyncAnswer;
}

// One computer: its own copy of the page's modules (so two of them do not share state).
export async function computer(
  service: { url: string; key: string; fetch: typeof fetch },
  doc: CollectionDoc = { cds: [] },
  options: { now?: () => number } = {},
): Promise<Computer> {
  vi.resetModules();
  const { createDesktopBackend } = await import('../../src/data/desktop');
  const { state } = await import('../../src/data/state');
  const { storageEvents } = await import('../../src/data/events');
  const { createCloud } = await import('../../src/account/cloud');
  const { withCoverData } = await import('../../src/data/covers');
  const file = new MemoryFile(doc);
  const keys = new MemoryKeys();
  const backend = createDesktopBackend(file, noCovers, options.now);
  state.backend = backend;
  await backend.start();
  const c = {} as Computer;
  c.asked = [];
  c.answer = 'merge';
  c.removedElsewhere = [];
  storageEvents.removedElsewhere.on((id) => c.removedElsewhere.push(id));
  const cloud = createCloud({
    settings: { url: service.url, key: service.key },
    fetch: service.fetch,
    storage: keys,
    backend: () => backend,
    coverData: (item) => withCoverData(item, noCovers, true),
    ask: async (counts) => {
      c.asked.push(counts);
      return c.answer;
    },
    now: options.now,
  });
  storageEvents.changed.on(() => cloud.changed());
  Object.assign(c, { cloud, file, keys, backend, state, items: () => backend.items });
  return c;
}

export const item = (id: string, title: string, at: number, extra: Partial<CdRecord> = {}): CdRecord => ({ id, title, addedAt: 1, updatedAt: at, ...extra });
