import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyMeta, type CdRecord } from '../../src/core/doc';
import {
  authFailure,
  batches,
  cleanCode,
  completeSession,
  idFilter,
  isEmail,
  mergeMeta,
  nextHandleChange,
  planSync,
  restFailure,
  HANDLE,
  nickTooLong,
  type RemoteRow,
} from '../../src/account/rules';
import { FakeService, MemoryKeys, computer, item, type Computer } from './account-fakes';
import { createCloud, type SecretStore } from '../../src/account/cloud';

const remote = (rows: Array<[string, boolean, number]>) => new Map<string, RemoteRow>(rows.map(([id, deleted, updated_ms]) => [id, { id, deleted, updated_ms }]));

describe('account rules', () => {
  it('maps sign-in failures to codes', () => {
    const cases: Array<[number, unknown, string]> = [
      [429, { msg: 'anything' }, 'rate'],
      [403, { msg: 'Token has expired or is invalid' }, 'badcode'],
      [400, { error_code: 'otp_expired' }, 'badcode'],
      [500, { msg: 'Error sending magic link email' }, 'sendfail'],
      [400, { message: 'SMTP relay refused' }, 'sendfail'],
      [502, null, 'sendfail'],
      [422, { msg: 'Signups not allowed' }, 'auth'],
      [400, { msg: '', message: 'Invalid login' }, 'badcode'],
    ];
    for (const [status, body, code] of cases) expect([status, body, authFailure(status, body)]).toEqual([status, body, code]);
  });

  it('maps database failures to codes', () => {
    expect(restFailure('profiles?select=x', 400, { message: 'ZEM_HANDLE_COOLDOWN', details: '2027-01-14T00:00:00Z' })).toMatchObject({ code: 'handle_cooldown', nextAt: '2027-01-14T00:00:00Z' });
    expect(restFailure('profiles?select=x', 400, { code: '42703' }).code).toBe('profile_schema');
    expect(restFailure('profiles?on_conflict=user_id', 400, { code: 'PGRST204' }).code).toBe('profile_schema');
    expect(restFailure('cds?select=x', 400, { code: '42703' }).code).toBe('invalid'); // only the profile table has that rule
    expect(restFailure('profiles?x', 409, {}).code).toBe('taken');
    expect(restFailure('cds?x', 503, null).code).toBe('server');
  });

  it('sends rows in batches of at most 700,000 characters; a longer row alone; nothing for no rows', () => {
    const row = (n: number) => ({ d: 'x'.repeat(n - 8) }); // JSON text of n characters
    expect(JSON.stringify(row(100)).length).toBe(100);
    expect(batches([])).toEqual([]);
    const big = row(800_000);
    const sizes = (rows: unknown[]) => batches(rows).map((b) => b.length);
    expect(sizes([row(100), big, row(100)])).toEqual([1, 1, 1]);
    expect(sizes([row(350_000), row(350_000), row(10)])).toEqual([2, 1]);
    expect(sizes([row(699_990), row(10)])).toEqual([2]);
    expect(sizes([row(699_990), row(11)])).toEqual([1, 1]);
  });

  it('quotes ids for the id filter and completes the session expiry', () => {
    expect(decodeURIComponent(idFilter(['a', 'b"c\\d', 'x,y']))).toBe('"a","bcd","x,y"');
    expect(idFilter(['a b'])).toBe('%22a%20b%22');
    expect(completeSession({ access_token: 't', expires_in: 3600 }, 10_500)?.expires_at).toBe(3610);
    expect(completeSession({ access_token: 't', expires_in: 3600, expires_at: 5 }, 10_500)?.expires_at).toBe(5);
    expect(completeSession({ expires_in: 3 }, 0)).toBeNull();
  });

  it('tests e-mail addresses, codes, nicknames and user IDs', () => {
    expect(['a@b.c', 'first.last@mail.example.org'].every(isEmail)).toBe(true);
    expect(['a@b', 'a b@c.d', 'a@@b.c', '@b.c', 'a@b.'].some(isEmail)).toBe(false);
    expect(cleanCode(' 123 456 ')).toBe('123456');
    expect(cleanCode('12345')).toBeNull();
    expect(cleanCode('12345678901')).toBeNull();
    expect(cleanCode('1234567890')).toBe('1234567890');
    expect(nickTooLong('あ'.repeat(20))).toBe(false);
    expect(nickTooLong('🎻'.repeat(21))).toBe(true);
    expect(HANDLE.test('ab_12')).toBe(false);
    expect(HANDLE.test('Collector_2024')).toBe(true);
    expect(HANDLE.test('bach lover')).toBe(false);
    const day = 86_400_000;
    const now = Date.parse('2026-12-15T00:00:00Z');
    expect(nextHandleChange(new Date(now - 10 * day).toISOString(), now)).toBe(now + 20 * day);
    expect(nextHandleChange(new Date(now - 31 * day).toISOString(), now)).toBeNull();
    expect(nextHandleChange(null, now)).toBeNull();
  });

  it('decides each item, removal and account row', () => {
    const items: CdRecord[] = [
      item('same', 's', 10),
      item('newer', 'n', 20),
      item('older', 'o', 5),
      item('new', 'x', 7),
      item('tomb', 't', 10),
      item('oldtomb', 't', 30),
    ];
    const rows = remote([
      ['same', false, 10],
      ['newer', false, 15],
      ['older', false, 9],
      ['tomb', true, 12],
      ['oldtomb', true, 12],
      ['rm-unsent', false, 50],
      ['rm-later', false, 70],
      ['rm-tomb', true, 60],
      ['theirs', false, 3],
      ['theirs-gone', true, 3],
    ]);
    const deleted = { 'rm-unsent': 60, 'rm-later': 60, 'rm-tomb': 61, 'rm-nowhere': 5 };
    const plan = planSync(items, deleted, rows, false);
    expect(plan.push.map((c) => c.id)).toEqual(['newer', 'new', 'oldtomb']); // a later change beats an older removal
    expect(plan.gone).toEqual(['tomb']);
    expect(plan.pull).toEqual(['older', 'rm-later', 'theirs']);
    expect(plan.tombstones).toEqual([
      { id: 'rm-unsent', at: 60 },
      { id: 'rm-tomb', at: 61 },
      { id: 'rm-nowhere', at: 5 },
    ]);
    expect(plan.sent.sort()).toEqual(['rm-nowhere', 'rm-tomb', 'rm-unsent']);

    const discard = planSync(items, deleted, rows, true);
    expect(discard.gone).toEqual(['new', 'tomb', 'oldtomb']);
    expect(discard.tombstones).toEqual([]);
    expect(discard.sent.sort()).toEqual(Object.keys(deleted).sort());
  });

  it('merges meta into the account document on a first sync', () => {
    const local = { ...emptyMeta(), settings: { lang: 'ja' }, albums: [{ id: 'f1', name: 'Mine', cdIds: ['a', 'b'] }, { id: 'f2', name: 'Only here', cdIds: ['c'] }], playlists: [{ id: 'p', name: 'P', items: [{ cdId: 'a', file: '1.flac' }, { cdId: 'a', file: '2.flac' }] }] };
    const account = { ...emptyMeta(), settings: { lang: 'en' }, albums: [{ id: 'f1', name: 'Theirs', cdIds: ['b', 'z'] }], playlists: [{ id: 'p', name: 'P', items: [{ cdId: 'a', file: '1.flac' }] }] };
    const m = mergeMeta(local, account);
    expect(m.settings).toEqual({ lang: 'en' });
    expect(m.albums).toEqual([{ id: 'f1', name: 'Theirs', cdIds: ['b', 'z', 'a'] }, { id: 'f2', name: 'Only here', cdIds: ['c'] }]);
    expect(m.playlists[0].items).toEqual([{ cdId: 'a', file: '1.flac' }, { cdId: 'a', file: '2.flac' }]);
  });
});

describe('account engine against a fake service', () => {
  let svc: FakeService;
  afterEach(() => {
    vi.useRealTimers();
  });

  async function signedIn(doc = { cds: [] as CdRecord[], sync: { metaAt: 0, deleted: {}, account: '' } }, email = 'a@example.com'): Promise<Computer> {
    const c = await computer(svc, doc);
    await c.cloud.sendCode(email);
    // verify() starts a sync; tests wait for it through syncNow's own promise below
    await c.cloud.verify(email, '123456');
    await settle(c);
    return c;
  }

  async function settle(c: Computer) {
    for (let i = 0; i < 50 && c.cloud.state === 'syncing'; i++) await new Promise((r) => setTimeout(r, 1));
  }

  it('signs in with a code, stores the session with its expiry and signs out keeping the collection', async () => {
    svc = new FakeService();
    const c = await computer(svc, { cds: [item('a', 'A', 5)] });
    await expect(c.cloud.verify('a@example.com', '000000')).rejects.toMatchObject({ code: 'badcode' });
    await c.cloud.sendCode('a@example.com');
    await c.cloud.verify('a@example.com', '123456');
    await settle(c);
    const stored = JSON.parse(c.keys.read('zem.session')!);
    expect(stored.expires_at).toBeGreaterThan(Date.now() / 1000 + 3000);
    expect(c.cloud.signedIn && c.cloud.email).toBe('a@example.com');
    expect(c.cloud.state).toBe('ok');
    c.cloud.signOut();
    expect(c.keys.read('zem.session')).toBeNull();
    expect(c.cloud.signedIn).toBe(false);
    expect(c.items().map((x) => x.id)).toEqual(['a']);
    const logout = svc.calls.at(-1)!;
    expect(logout.path).toBe('/auth/v1/logout');
  });

  it('asks on a first sync with items the account lacks: "Add them" sends them, "Remove them" removes them here', async () => {
    for (const answer of ['merge', 'discard'] as const) {
      svc = new FakeService();
      // the account already holds one item and a favorite from another computer
      svc.users.set('a@example.com', 'u1');
      svc.rowsOf('cds', 'u1').set('theirs', { user_id: 'u1', id: 'theirs', data: { title: 'T' }, deleted: false, updated_ms: 4 });
      svc.rowsOf('meta', 'u1').set('u1', { user_id: 'u1', data: { albums: [{ id: 'f0', name: 'Theirs', cdIds: ['theirs'] }] }, updated_ms: 9 });
      const doc = {
        cds: [item('a', 'A', 5), item('b', 'B', 5), item('c', 'C', 5)],
        meta: { albums: [{ id: 'f1', name: 'Mine', cdIds: ['a'] }] },
        sync: { metaAt: 3, deleted: { old: 2 }, account: '' },
      };
      const c = await computer(svc, doc);
      c.answer = answer;
      await c.cloud.sendCode('a@example.com');
      await c.cloud.verify('a@example.com', '123456');
      await settle(c);
      expect(c.asked).toEqual([{ items: 3, favorites: 1 }]);
      const rows = svc.rowsOf('cds', 'u1');
      if (answer === 'merge') {
        expect([...rows.keys()].sort()).toEqual(['a', 'b', 'c', 'old', 'theirs']);
        expect(rows.get('old')).toMatchObject({ deleted: true, data: null, updated_ms: 2 });
        expect(c.items().map((x) => x.id).sort()).toEqual(['a', 'b', 'c', 'theirs']);
        expect(c.state.meta.albums.map((f) => f.id)).toEqual(['f0', 'f1']);
      } else {
        expect([...rows.keys()]).toEqual(['theirs']); // removals from before signing in are forgotten
        expect(c.items().map((x) => x.id)).toEqual(['theirs']);
        expect(c.state.meta.albums.map((f) => f.id)).toEqual(['f0']);
      }
      expect(c.backend.syncInfo).toMatchObject({ account: 'u1', deleted: {} });
      // the next sync is no first sync and moves nothing
      const before = svc.restCalls('POST').length;
      await c.cloud.syncNow();
      expect(c.asked.length).toBe(1);
      expect(svc.restCalls('POST').length).toBe(before);
    }
  });

  it('"Sign out instead" changes nothing and asks again at the next sign-in', async () => {
    svc = new FakeService();
    const c = await computer(svc, { cds: [item('a', 'A', 5)] });
    c.answer = 'signout';
    await c.cloud.sendCode('a@example.com');
    await c.cloud.verify('a@example.com', '123456');
    await settle(c);
    expect(c.cloud.signedIn).toBe(false);
    expect(svc.restCalls('POST')).toEqual([]);
    expect(c.backend.syncInfo.account).toBe('');
    c.answer = 'merge';
    await c.cloud.verify('a@example.com', '123456');
    await settle(c);
    expect(c.asked.length).toBe(2);
  });

  it('refreshes once after a 401 and repeats the request; a second 401 fails "signedout"', async () => {
    svc = new FakeService();
    const c = await signedIn();
    const before = svc.calls.length;
    svc.next401 = 1;
    await expect(c.cloud.rest('cds?select=id,deleted,updated_ms')).resolves.toEqual([]);
    expect(svc.calls.slice(before).map((x) => x.path.split('?')[0])).toEqual(['/rest/v1/cds', '/auth/v1/token', '/rest/v1/cds']);
    svc.next401 = 2;
    await expect(c.cloud.rest('cds?select=id')).rejects.toMatchObject({ code: 'signedout' });
  });

  it('refreshes 60 seconds ahead of expiry; a refused refresh signs out with state "signedout"', async () => {
    svc = new FakeService();
    svc.expiresIn = 30;
    const c = await signedIn();
    const tokenCalls = () => svc.calls.filter((x) => x.path.startsWith('/auth/v1/token')).length;
    const n = tokenCalls();
    await c.cloud.rest('cds?select=id');
    expect(tokenCalls()).toBe(n + 1);
    svc.refuseRefresh = true;
    await c.cloud.syncNow();
    expect(c.cloud.signedIn).toBe(false);
    expect(c.cloud.state).toBe('signedout');
    expect(c.keys.read('zem.session')).toBeNull();
  });

  it('fails "offline" when the service cannot be reached, and keeps everything', async () => {
    svc = new FakeService();
    const c = await signedIn({ cds: [item('a', 'A', 5)], sync: { metaAt: 0, deleted: {}, account: '' } });
    await c.backend.update('a', item('a', 'A2', 0));
    svc.offline = true;
    await c.cloud.syncNow();
    expect(c.cloud.state).toBe('offline');
    expect(c.cloud.signedIn).toBe(true);
    svc.offline = false;
    await c.cloud.syncNow();
    expect(c.cloud.state).toBe('ok');
    expect(svc.rowsOf('cds', 'user-1').get('a')).toMatchObject({ data: { title: 'A2' } });
  });

  it('writes large rows alone and fetches ids 40 at a time', async () => {
    svc = new FakeService();
    const c = await signedIn();
    const uid = c.cloud.uid;
    const rows = [
      { user_id: uid, id: 'big', data: { title: 'B', photo: 'data:image/jpeg;base64,' + 'A'.repeat(800_000) }, deleted: false, updated_ms: 1 },
      { user_id: uid, id: 's1', data: { title: 's' }, deleted: false, updated_ms: 1 },
      { user_id: uid, id: 's2', data: { title: 's' }, deleted: false, updated_ms: 1 },
    ];
    const before = svc.restCalls('POST').length;
    await c.cloud.upsert('cds', 'user_id,id', rows);
    const posts = svc.restCalls('POST').slice(before);
    expect(posts.map((p) => JSON.parse(p.body!).map((r: { id: string }) => r.id))).toEqual([['big'], ['s1', 's2']]);
    expect(posts[0].path).toBe('/rest/v1/cds?on_conflict=user_id,id');
    await c.cloud.upsert('cds', 'user_id,id', []);
    expect(svc.restCalls('POST').length).toBe(before + 2);
    const ids = Array.from({ length: 85 }, (_, i) => 'id' + i);
    const gets = svc.restCalls('GET').length;
    await c.cloud.fetchCds(ids);
    expect(svc.restCalls('GET').length - gets).toBe(3);
  });

  it('pushes covers as pictures, never as this computer\'s file names', async () => {
    svc = new FakeService();
    const c = await signedIn({ cds: [item('a', 'A', 5, { photoFile: 'f1.jpg', set: { id: 's', title: 'S', cover: { photoFile: 'f2.jpg' } } })], sync: { metaAt: 0, deleted: {}, account: '' } });
    const row = svc.rowsOf('cds', c.cloud.uid).get('a')!;
    expect(row.data).toMatchObject({ photo: 'data:image/jpeg;base64,f1.jpg', set: { cover: { photo: 'data:image/jpeg;base64,f2.jpg' } } });
    expect(JSON.stringify(row.data)).not.toContain('photoFile');
  });

  it('keeps a local edit made while the sync fetches, and sends it next time', async () => {
    svc = new FakeService();
    const c = await signedIn({ cds: [item('a', 'A', 5)], sync: { metaAt: 0, deleted: {}, account: '' } });
    const uid = c.cloud.uid;
    svc.rowsOf('cds', uid).set('a', { user_id: uid, id: 'a', data: { title: 'Remote' }, deleted: false, updated_ms: 50 });
    let edited = false;
    svc.beforeAnswer = async (call) => {
      if (!edited && call.path.includes('id=in.')) {
        edited = true;
        await c.backend.update('a', { ...c.items()[0], title: 'Mine, meanwhile' });
      }
    };
    await c.cloud.syncNow();
    expect(edited).toBe(true);
    expect(c.items()[0].title).toBe('Mine, meanwhile');
    svc.beforeAnswer = null;
    await c.cloud.syncNow();
    expect(svc.rowsOf('cds', uid).get('a')).toMatchObject({ data: { title: 'Mine, meanwhile' } });
  });

  it('drops the result of a sync when the person signs out meanwhile', async () => {
    svc = new FakeService();
    const c = await signedIn();
    const uid = c.cloud.uid;
    svc.rowsOf('cds', uid).set('r', { user_id: uid, id: 'r', data: { title: 'R' }, deleted: false, updated_ms: 5 });
    svc.beforeAnswer = (call) => {
      if (call.path.includes('id=in.')) c.cloud.signOut();
    };
    await c.cloud.syncNow();
    expect(c.items()).toEqual([]);
    expect(c.cloud.state).toBe('idle');
  });

  it('sends a burst of five edits with one sync, and runs a sync asked for during one once afterwards', async () => {
    svc = new FakeService();
    const c = await signedIn({ cds: [item('a', 'A', 5)], sync: { metaAt: 0, deleted: {}, account: '' } });
    vi.useFakeTimers();
    const lists = () => svc.calls.filter((x) => x.path === '/rest/v1/cds?select=id,deleted,updated_ms').length;
    const n = lists();
    for (let i = 0; i < 5; i++) {
      await c.backend.update('a', { ...c.items()[0], title: 'A' + i });
      await vi.advanceTimersByTimeAsync(200);
    }
    // the last edit came 200 ms ago: the sync goes 1,500 ms after it
    await vi.advanceTimersByTimeAsync(1299);
    expect(lists()).toBe(n);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runOnlyPendingTimersAsync();
    expect(lists()).toBe(n + 1);
    expect(svc.rowsOf('cds', c.cloud.uid).get('a')).toMatchObject({ data: { title: 'A4' } });
    // two requests while one runs: one more sync, 800 ms after it ends
    const running = c.cloud.syncNow();
    void c.cloud.syncNow();
    void c.cloud.syncNow();
    await running;
    expect(lists()).toBe(n + 2);
    await vi.advanceTimersByTimeAsync(799);
    expect(lists()).toBe(n + 2);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runOnlyPendingTimersAsync();
    expect(lists()).toBe(n + 3);
    c.cloud.dispose();
  });

  it('loads and saves the profile with the user-ID rules of the service', async () => {
    svc = new FakeService();
    const c = await signedIn();
    expect(await c.cloud.loadProfile()).toBe(true);
    expect(c.cloud.profile()).toMatchObject({ handle: '', handlePolicy: true });
    await expect(c.cloud.saveProfile({ handle: 'ab_12', nickname: '', avatar: '' })).rejects.toMatchObject({ code: 'invalid' });
    await c.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'バッハ', avatar: '' });
    expect(c.cloud.profile()).toMatchObject({ handle: 'Collector_2024', nickname: 'バッハ' });
    expect(c.cloud.profile().handleChangedAt).toBeTruthy();
    // a service without the column: nickname still saves, a new handle is refused
    svc.profileColumns = false;
    expect(await c.cloud.loadProfile()).toBe(true);
    expect(c.cloud.profile().handlePolicy).toBe(false);
    await c.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'N2', avatar: '' });
    await expect(c.cloud.saveProfile({ handle: 'Other_name', nickname: 'N2', avatar: '' })).rejects.toMatchObject({ code: 'profile_schema' });
    svc.offline = true;
    await expect(c.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'x', avatar: '' })).rejects.toMatchObject({ code: 'offline' });
    expect(c.cloud.profile().nickname).toBe('N2'); // the stored copy stays
  });
});

describe('the session in the secret store', () => {
  function setup(store: SecretStore | undefined, keys = new MemoryKeys()) {
    const svc = new FakeService();
    svc.users.set('a@example.com', 'u1');
    svc.codes.set('a@example.com', '123456');
    const cloud = createCloud({ settings: { url: svc.url, key: svc.key }, fetch: svc.fetch, storage: keys, secrets: store, backend: () => null, coverData: async (c) => c, ask: async () => 'merge' });
    return { cloud, keys, svc };
  }

  it('keeps the session in the secret store and moves an older copy there', async () => {
    const kept: Array<string | null> = [];
    let inStore: string | null = null;
    const store: SecretStore = { load: async () => inStore, save: async (v) => void kept.push((inStore = v)) };
    const keys = new MemoryKeys();
    keys.write('zem.session', JSON.stringify({ access_token: 'old', refresh_token: 'r-old', expires_at: 9e9, user: { id: 'u1', email: 'a@example.com' } }));
    const { cloud } = setup(store, keys);
    await cloud.init();
    expect(cloud.signedIn).toBe(true);
    expect(keys.read('zem.session')).toBeNull();
    expect(JSON.parse(inStore!).refresh_token).toBe('r-old');
    await cloud.verify('a@example.com', '123456');
    cloud.dispose();
    await Promise.resolve();
    expect(JSON.parse(inStore!).access_token).toMatch(/^at-/);
    expect(keys.read('zem.session')).toBeNull();
    cloud.signOut();
    await Promise.resolve();
    expect(inStore).toBeNull();
  });

  it('falls back to the page\'s storage when no secret service answers', async () => {
    const store: SecretStore = { load: async () => Promise.reject(new Error('secret_store_unavailable')), save: async () => Promise.reject(new Error('secret_store_unavailable')) };
    const { cloud, keys } = setup(store);
    await cloud.init();
    await cloud.verify('a@example.com', '123456');
    cloud.dispose();
    expect(JSON.parse(keys.read('zem.session')!).user.id).toBe('u1');
  });
});
