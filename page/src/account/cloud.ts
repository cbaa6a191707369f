// The account: the session, the database calls, the sync engine and the profile calls. Everything it
// needs from outside comes in as `CloudDeps`, so that tests run it against a fake service, against
// the stand-in, or as two computers in one process.
import type { CdRecord, Meta } from '../core/doc';
import { stampOf, type Backend, type RemoteMeta } from '../data/backend';
import {
  CloudError,
  FETCH_IDS,
  HANDLE,
  BATCH_CHARS,
  authFailure,
  batches,
  completeSession,
  emptyProfile,
  firstSyncCounts,
  freshMeta,
  idFilter,
  isSignedInSession,
  mergeMeta,
  needsRefresh,
  planSync,
  restFailure,
  rowToItem,
  type FailCode,
  type Profile,
  type PushRow,
  type RemoteRow,
  type Session,
  type SyncState,
} from './rules';

export const SESSION_KEY = 'zem.session';
export const PROFILE_KEY = 'zem.profile';
export const SYNC_EVERY_MS = 5 * 60_000;
export const CHANGE_DELAY_MS = 1500;
export const AGAIN_DELAY_MS = 800;
export const WAKE_DELAY_MS = 500;
export const FOCUS_STALE_MS = 60_000;

export type FirstSyncAnswer = 'merge' | 'discard' | 'signout';

export interface AccountSettings {
  url: string; // without trailing "/"
  key: string;
}

export interface KeyStore {
  read(key: string): string | null;
  write(key: string, value: string | null): void;
}

// The desktop's secret store (the session's home when one runs); a failure means there is none.
export interface SecretStore {
  load(): Promise<string | null>;
  save(value: string | null): Promise<void>;
}

export interface CloudDeps {
  settings: AccountSettings | null; // null: accounts are not available here
  fetch: typeof fetch;
  storage: KeyStore;
  secrets?: SecretStore;
  backend: () => Backend | null;
  coverData: (item: CdRecord) => Promise<CdRecord>;
  ask: (counts: { items: number; favorites: number }, email: string) => Promise<FirstSyncAnswer>;
  now?: () => number;
  // The page's "online" and "focus" events; answers the way back.
  listen?: (type: 'online' | 'focus', fn: () => void) => () => void;
  // Every change of the sync state, session or profile (the account corner redraws).
  onChange?: () => void;
}

export interface Cloud {
  readonly ready: boolean;
  readonly signedIn: boolean;
  readonly state: SyncState;
  readonly lastSync: number;
  readonly email: string;
  readonly uid: string;
  // Reads the session from the secret store (nothing to do without one).
  init(): Promise<void>;
  start(): void;
  changed(): void;
  syncNow(): Promise<void>;
  sendCode(email: string): Promise<void>;
  verify(email: string, code: string): Promise<void>;
  signOut(): void;
  profile(): Profile;
  loadProfile(): Promise<boolean>;
  saveProfile(p: { handle: string; nickname: string; avatar: string }): Promise<void>;
  // For tests and the account corner.
  rest(path: string, init?: { method?: string; body?: string; headers?: Record<string, string> }): Promise<unknown>;
  upsert(table: string, conflict: string, rows: readonly unknown[]): Promise<void>;
  fetchCds(ids: readonly string[]): Promise<unknown[]>;
  dispose(): void;
}

const hasCoverFile = (item: CdRecord): boolean =>
  typeof item.photoFile === 'string' ||
  (typeof item.set === 'object' && item.set !== null && typeof item.set.cover === 'object' && item.set.cover !== null && typeof item.set.cover.photoFile === 'string');

export function createCloud(deps: CloudDeps): Cloud {
  const now = deps.now ?? Date.now;
  const settings = deps.settings;
  const ready = !!settings && !!settings.url && !!settings.key;
  const changedHook = () => deps.onChange?.();

  let session: Session | null = null;
  let profileCopy: Profile | null = null;
  let state: SyncState = 'idle';
  let lastSync = 0;
  let busy = false;
  let again = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let every: ReturnType<typeof setInterval> | null = null;
  let unlisten: Array<() => void> = [];
  let wired = false;
  // Moves on every sign-in and sign-out: a wait that began under another value is stale.
  let epoch = 0;
  let refreshing: Promise<void> | null = null;
  // Whether the session lives in the secret store: unknown until `init` asked it.
  let secretsOk: boolean | null = deps.secrets ? null : false;
  let initDone = !deps.secrets;
  let initRun: Promise<void> | null = null;

  const parse = <T>(text: string | null): T | null => {
    if (!text) return null;
    try {
      return JSON.parse(text) as T;
    } catch {
      return null;
    }
  };

  if (ready) {
    const stored = completeSession(parse(deps.storage.read(SESSION_KEY)), now());
    session = isSignedInSession(stored) ? stored : null;
    const p = parse<Profile>(deps.storage.read(PROFILE_KEY));
    if (p && typeof p === 'object' && typeof p.uid === 'string') profileCopy = { ...emptyProfile(), ...p };
  }

  const signedIn = () => ready && isSignedInSession(session);
  const uidNow = () => (isSignedInSession(session) ? session.user.id : '');

  function setState(next: SyncState): void {
    if (state === next) return;
    state = next;
    changedHook();
  }

  // The session's copy on this computer: in the secret store when one runs, else in the page's storage.
  function keepSession(s: Session | null): void {
    const text = s ? JSON.stringify(s) : null;
    if (secretsOk === true && deps.secrets) {
      deps.storage.write(SESSION_KEY, null);
      deps.secrets.save(text).catch(() => {
        secretsOk = false;
        if (session === s) deps.storage.write(SESSION_KEY, text);
      });
    } else {
      deps.storage.write(SESSION_KEY, text);
      if (text === null) deps.secrets?.save(null).catch(() => undefined);
    }
  }

  function storeSession(raw: unknown): void {
    const s = completeSession(raw, now());
    if (!s) throw new CloudError('auth');
    session = s;
    keepSession(s);
  }

  function dropSession(): void {
    session = null;
    profileCopy = null;
    epoch++;
    keepSession(null);
    deps.storage.write(PROFILE_KEY, null);
  }

  // Reads the session from the secret store; a session left in the page's storage moves there.
  function init(): Promise<void> {
    if (initDone || !ready || !deps.secrets) {
      initDone = true;
      return Promise.resolve();
    }
    const store = deps.secrets;
    initRun ??= (async () => {
      const before = epoch;
      try {
        const stored = completeSession(parse(await store.load()), now());
        secretsOk = true;
        if (epoch !== before) keepSession(session); // signed in or out meanwhile: that wins
        else if (isSignedInSession(stored)) {
          session = stored;
          deps.storage.write(SESSION_KEY, null);
        } else if (session) keepSession(session);
      } catch {
        secretsOk = false;
      }
      initDone = true;
      changedHook();
    })();
    return initRun;
  }

  // Sign-in calls: the body on success, else the failure's code.
  async function authPost(path: string, body: unknown, bearer?: string): Promise<unknown> {
    if (!settings) throw new CloudError('offline');
    const headers: Record<string, string> = { apikey: settings.key, 'Content-Type': 'application/json' };
    if (bearer) headers.Authorization = 'Bearer ' + bearer;
    let r: Response;
    try {
      r = await deps.fetch(settings.url + path, { method: 'POST', headers, body: JSON.stringify(body) });
    } catch {
      throw new CloudError('offline');
    }
    const text = await r.text().catch(() => '');
    const json = parse<unknown>(text);
    if (r.ok) return json ?? {};
    throw new CloudError(authFailure(r.status, json), undefined, r.status);
  }

  // One refresh at a time: callers that come while one runs share it.
  function refresh(): Promise<void> {
    if (!session || !session.refresh_token) return Promise.reject(new CloudError('signedout'));
    if (refreshing) return refreshing;
    const mine = epoch;
    const token = session.refresh_token;
    refreshing = (async () => {
      try {
        const answer = await authPost('/auth/v1/token?grant_type=refresh_token', { refresh_token: token });
        if (epoch !== mine) throw new CloudError('signedout');
        storeSession(answer);
      } catch (error) {
        // The service refused the session: signed out here. A busy or failing service (429, 5xx)
        // refused nothing, so the session stays for the next try.
        const refused = error instanceof CloudError && error.code !== 'offline' && error.status !== 429 && error.status < 500;
        if (refused && epoch === mine) {
          dropSession();
          state = 'signedout';
          changedHook();
        }
        throw error;
      } finally {
        refreshing = null;
      }
    })();
    return refreshing;
  }

  async function rest(path: string, init: { method?: string; body?: string; headers?: Record<string, string> } = {}): Promise<unknown> {
    if (!settings || !session) throw new CloudError('signedout');
    if (needsRefresh(session, now())) await refresh();
    const method = init.method ?? 'GET';
    for (let attempt = 0; ; attempt++) {
      const s = session;
      if (!s) throw new CloudError('signedout');
      const headers: Record<string, string> = {
        apikey: settings.key,
        'Content-Type': 'application/json',
        Authorization: 'Bearer ' + s.access_token,
        ...(init.headers ?? {}),
      };
      let r: Response;
      try {
        r = await deps.fetch(settings.url + '/rest/v1/' + path, { method, headers, body: init.body });
      } catch {
        throw new CloudError('offline');
      }
      if (r.status === 401) {
        await r.text().catch(() => '');
        if (attempt > 0) throw new CloudError('signedout');
        await refresh();
        continue;
      }
      const text = await r.text().catch(() => '');
      if (!r.ok) throw restFailure(path, r.status, parse(text));
      const prefer = headers.Prefer ?? headers.prefer ?? '';
      if (r.status === 204 || (method !== 'GET' && !prefer.includes('return=representation'))) return null;
      const json = parse<unknown>(text);
      if (json === null && text.trim() !== 'null') throw new CloudError('server');
      return json;
    }
  }

  async function upsert(table: string, conflict: string, rows: readonly unknown[]): Promise<void> {
    const texts = rows.map((r) => JSON.stringify(r));
    for (const batch of batches(texts, BATCH_CHARS, (s) => s.length)) {
      await rest(`${table}?on_conflict=${conflict}`, {
        method: 'POST',
        headers: { Prefer: 'resolution=merge-duplicates,return=minimal' },
        body: '[' + batch.join(',') + ']',
      });
    }
  }

  async function fetchCds(ids: readonly string[]): Promise<unknown[]> {
    const out: unknown[] = [];
    for (let i = 0; i < ids.length; i += FETCH_IDS) {
      const rows = await rest(`cds?select=id,data,deleted,updated_ms&id=in.(${idFilter(ids.slice(i, i + FETCH_IDS))})`);
      if (Array.isArray(rows)) out.push(...rows);
    }
    return out;
  }

  const writeMeta = (uid: string, data: Meta, at: number) => upsert('meta', 'user_id', [{ user_id: uid, data, updated_ms: at }]);

  function schedule(ms: number): void {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void cloud.syncNow();
    }, ms);
  }

  function storeProfile(p: Profile): void {
    profileCopy = p;
    deps.storage.write(PROFILE_KEY, JSON.stringify(p));
    changedHook();
  }

  const str = (v: unknown) => (typeof v === 'string' ? v : '');

  const cloud: Cloud = {
    get ready() {
      return ready;
    },
    get signedIn() {
      return signedIn();
    },
    get state() {
      return state;
    },
    get lastSync() {
      return lastSync;
    },
    get email() {
      return session && typeof session.user?.email === 'string' ? session.user.email : '';
    },
    get uid() {
      return uidNow();
    },

    init,

    start() {
      if (!initDone) {
        void init().then(() => cloud.start());
        return;
      }
      if (!signedIn()) return;
      void cloud.loadProfile();
      void cloud.syncNow();
      if (wired) return;
      wired = true;
      every = setInterval(() => {
        if (signedIn()) void cloud.syncNow();
      }, SYNC_EVERY_MS);
      if (deps.listen) {
        unlisten.push(deps.listen('online', () => signedIn() && schedule(WAKE_DELAY_MS)));
        unlisten.push(deps.listen('focus', () => signedIn() && now() - lastSync > FOCUS_STALE_MS && schedule(WAKE_DELAY_MS)));
      }
    },

    changed() {
      if (signedIn()) schedule(CHANGE_DELAY_MS);
    },

    async syncNow() {
      const be = deps.backend();
      if (!signedIn() || !be?.snapshot || !be.applySync) return;
      try {
        be.snapshot();
      } catch {
        return; // the collection has not loaded
      }
      if (busy) {
        again = true;
        return;
      }
      busy = true;
      setState('syncing');
      const mine = epoch;
      const uid = uidNow();
      const still = () => epoch === mine && signedIn() && uidNow() === uid;
      try {
        // The id list and the meta row, asked for together.
        const [list, metaRows] = await Promise.all([rest('cds?select=id,deleted,updated_ms'), rest('meta?select=data,updated_ms')]);
        let snap = be.snapshot();
        const remote = new Map<string, RemoteRow>();
        for (const r of Array.isArray(list) ? (list as Array<Record<string, unknown>>) : []) {
          const id = String(r.id);
          remote.set(id, { id, deleted: r.deleted === true, updated_ms: Number(r.updated_ms) || 0 });
        }
        const metaRow = Array.isArray(metaRows) && metaRows.length ? (metaRows[0] as { data: unknown; updated_ms: unknown }) : null;
        const rowAt = metaRow ? Number(metaRow.updated_ms) || 0 : 0;
        const first = snap.account !== uid;
        let discard = false;
        if (first) {
          const counts = firstSyncCounts(snap.cds, remote, snap.meta, metaRow?.data);
          if (counts.items || counts.favorites) {
            const answer = await deps.ask(counts, cloud.email);
            if (!still()) return;
            if (answer === 'signout') {
              cloud.signOut();
              return;
            }
            discard = answer === 'discard';
            snap = be.snapshot();
          }
        }
        const plan = planSync(snap.cds, snap.deleted, remote, discard);
        const rows: PushRow[] = [];
        for (const item of plan.push) {
          const data = hasCoverFile(item) ? await deps.coverData(item) : item;
          rows.push({ user_id: uid, id: String(item.id), data, deleted: false, updated_ms: stampOf(item) });
        }
        for (const t of plan.tombstones) rows.push({ user_id: uid, id: t.id, data: null, deleted: true, updated_ms: t.at });
        if (!still()) return;
        await upsert('cds', 'user_id,id', rows);
        const got: CdRecord[] = [];
        for (const row of await fetchCds(plan.pull)) {
          const item = rowToItem(row);
          if (item) got.push(item);
        }
        let remoteMeta: RemoteMeta | null = null;
        const stamp = now();
        if (first && discard) {
          if (metaRow) remoteMeta = { data: metaRow.data, at: rowAt };
          else {
            const m = freshMeta(snap.meta);
            await writeMeta(uid, m, stamp);
            remoteMeta = { data: m, at: stamp };
          }
        } else if (first && metaRow) {
          const m = mergeMeta(snap.meta, metaRow.data);
          await writeMeta(uid, m, stamp);
          remoteMeta = { data: m, at: stamp };
        } else if (!metaRow || snap.metaAt > rowAt) {
          const at = snap.metaAt || stamp;
          await writeMeta(uid, snap.meta, at);
          if (!snap.metaAt) remoteMeta = { data: snap.meta, at };
        } else if (rowAt > snap.metaAt) {
          remoteMeta = { data: metaRow.data, at: rowAt };
        }
        if (!still()) return;
        await be.applySync(snap, got, plan.gone, plan.sent, remoteMeta, uid);
        lastSync = now();
        setState('ok');
      } catch (error) {
        const code: FailCode | null = error instanceof CloudError ? error.code : null;
        // A sign-out meanwhile is no failure; a session the service refused stays "signedout".
        if (!still()) setState(state === 'signedout' ? 'signedout' : 'idle');
        else setState(code === 'signedout' ? 'signedout' : 'offline');
      } finally {
        busy = false;
        if (again) {
          again = false;
          schedule(AGAIN_DELAY_MS);
        }
      }
    },

    async sendCode(email) {
      await authPost('/auth/v1/otp', { email, create_user: true });
    },

    async verify(email, code) {
      const answer = await authPost('/auth/v1/verify', { type: 'email', email, token: code });
      const s = completeSession(answer, now());
      if (!isSignedInSession(s)) throw new CloudError('auth');
      epoch++;
      storeSession(s);
      if (profileCopy && profileCopy.uid !== s.user.id) {
        profileCopy = null;
        deps.storage.write(PROFILE_KEY, null);
      }
      state = 'idle';
      changedHook();
      cloud.start();
    },

    signOut() {
      const token = session?.access_token;
      dropSession();
      if (timer !== null) clearTimeout(timer);
      timer = null;
      state = 'idle';
      changedHook();
      if (token && settings) {
        deps
          .fetch(settings.url + '/auth/v1/logout', { method: 'POST', headers: { apikey: settings.key, Authorization: 'Bearer ' + token } })
          .catch(() => undefined);
      }
    },

    profile() {
      const uid = uidNow();
      return uid && profileCopy && profileCopy.uid === uid ? { ...profileCopy } : emptyProfile();
    },

    async loadProfile() {
      if (!signedIn()) return false;
      const mine = epoch;
      const uid = uidNow();
      try {
        let rows: unknown;
        let policy = true;
        try {
          rows = await rest('profiles?select=handle,nickname,avatar,handle_changed_at');
        } catch (error) {
          if (!(error instanceof CloudError) || error.code !== 'profile_schema') throw error;
          rows = await rest('profiles?select=handle,nickname,avatar');
          policy = false;
        }
        if (epoch !== mine || uidNow() !== uid) return false;
        const row = (Array.isArray(rows) && rows.length ? rows[0] : {}) as Record<string, unknown>;
        storeProfile({
          uid,
          handle: str(row.handle),
          nickname: str(row.nickname),
          avatar: str(row.avatar),
          handleChangedAt: typeof row.handle_changed_at === 'string' ? row.handle_changed_at : null,
          handlePolicy: policy,
        });
        return true;
      } catch {
        return false;
      }
    },

    async saveProfile(p) {
      if (!signedIn()) throw new CloudError('signedout');
      const uid = uidNow();
      if (!(await cloud.loadProfile())) throw new CloudError('offline');
      if (uidNow() !== uid) throw new CloudError('signedout');
      const current = cloud.profile();
      const handleChanges = p.handle !== current.handle;
      if (handleChanges && !HANDLE.test(p.handle)) throw new CloudError('invalid');
      if (handleChanges && !current.handlePolicy) throw new CloudError('profile_schema');
      const policy = current.handlePolicy === true;
      const mine = epoch;
      const rows = await rest(`profiles?on_conflict=user_id&select=handle,nickname,avatar${policy ? ',handle_changed_at' : ''}`, {
        method: 'POST',
        headers: { Prefer: 'resolution=merge-duplicates,return=representation' },
        body: JSON.stringify([{ user_id: uid, handle: p.handle || null, nickname: p.nickname || null, avatar: p.avatar || null, updated_ms: now() }]),
      });
      if (epoch !== mine || uidNow() !== uid) return;
      const row = (Array.isArray(rows) && rows.length ? rows[0] : {}) as Record<string, unknown>;
      storeProfile({
        uid,
        handle: str(row.handle),
        nickname: str(row.nickname),
        avatar: str(row.avatar),
        handleChangedAt: typeof row.handle_changed_at === 'string' ? row.handle_changed_at : current.handleChangedAt,
        handlePolicy: current.handlePolicy,
      });
    },

    rest,
    upsert,
    fetchCds,

    dispose() {
      if (timer !== null) clearTimeout(timer);
      if (every !== null) clearInterval(every);
      timer = every = null;
      unlisten.forEach((u) => u());
      unlisten = [];
      wired = false;
    },
  };
  return cloud;
}
