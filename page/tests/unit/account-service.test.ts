// Two computers and two accounts against the account stand-in: the service's own SQL on a real
// PostgreSQL, with row-level security enforced by the database. Skipped when PostgreSQL cannot be
// started here (tools/install-deps.sh --test installs it).
import { readFileSync } from 'node:fs';
import { afterAll, describe, expect, it } from 'vitest';
import { startAccountStandin, type AccountStandin } from '../../../tools/standins/account/server.mjs';
import { computer, item, type Computer } from './account-fakes';
import type { CollectionDoc } from '../../src/core/doc';

let standin: AccountStandin | null = null;
let why = '';
try {
  standin = await startAccountStandin();
} catch (error) {
  why = String((error as Error).message ?? error);
}
afterAll(async () => {
  await standin?.stop();
});

if (!standin) console.warn('account service tests skipped: ' + why);

// One clock for both computers, always moving forward, so that "later" is never a tie.
let tick = Date.now();
const now = () => (tick += 5);

describe.skipIf(!standin)('sync between computers through the account service', () => {
  const svc = () => ({ url: standin!.url, key: standin!.key, fetch: (...a: Parameters<typeof fetch>) => fetch(...a) });

  async function signIn(doc: CollectionDoc, email: string, answer: 'merge' | 'discard' = 'merge'): Promise<Computer> {
    const c = await computer(svc(), doc, { now });
    c.answer = answer;
    await c.cloud.sendCode(email);
    const code = standin!.code(email);
    expect(code).toMatch(/^\d{6}$/);
    await c.cloud.verify(email, code!);
    await waitIdle(c);
    return c;
  }

  async function waitIdle(c: Computer) {
    for (let i = 0; i < 500 && c.cloud.state === 'syncing'; i++) await new Promise((r) => setTimeout(r, 5));
  }

  const titles = (c: Computer) => Object.fromEntries(c.items().map((x) => [x.id, x.title]));
  const token = (c: Computer) => JSON.parse(c.keys.read('zem.session')!).access_token as string;

  let A: Computer;
  let B: Computer;

  it('signs in on two computers with mailed codes; the first asks about its 3 items and sends them', async () => {
    A = await signIn({ cds: [item('x', 'X', now()), item('y', 'Y', now()), item('z', 'Z', now())], sync: { metaAt: 0, deleted: { before: 3 }, account: '' } }, 'one@example.com');
    expect(A.asked).toEqual([{ items: 3, favorites: 0 }]);
    expect(A.cloud.state).toBe('ok');
    B = await signIn({ cds: [] }, 'one@example.com');
    expect(B.asked).toEqual([]);
    expect(titles(B)).toEqual({ x: 'X', y: 'Y', z: 'Z' });
    const rows = await standin!.pool.query("select id, deleted from public.cds order by id");
    expect(rows.rows).toEqual([
      { id: 'before', deleted: true }, // removed before signing in, sent with "Add them"
      { id: 'x', deleted: false },
      { id: 'y', deleted: false },
      { id: 'z', deleted: false },
    ]);
  });

  it('an item changed on both: the later change wins on both', async () => {
    await A.backend.update('x', { ...A.items().find((c) => c.id === 'x')!, title: 'X by A' });
    await B.backend.update('x', { ...B.items().find((c) => c.id === 'x')!, title: 'X by B, later' });
    await A.cloud.syncNow();
    await B.cloud.syncNow();
    await A.cloud.syncNow();
    expect(titles(A).x).toBe('X by B, later');
    expect(titles(B).x).toBe('X by B, later');
  });

  it('removed on A and changed later on B: it exists on both; removed on A before B changed it: B removes it', async () => {
    await A.backend.remove('y');
    await B.backend.update('y', { ...B.items().find((c) => c.id === 'y')!, title: 'Y kept' });
    await A.backend.remove('z');
    await A.cloud.syncNow();
    await B.cloud.syncNow();
    await A.cloud.syncNow();
    expect(titles(A).y).toBe('Y kept');
    expect(titles(B).y).toBe('Y kept');
    expect('z' in titles(A) || 'z' in titles(B)).toBe(false);
    expect(B.removedElsewhere).toEqual(['z']); // its audio copies go with it
    expect(A.backend.syncInfo.deleted).toEqual({});
  });

  it('a 401 is followed by one refresh and the request once more', async () => {
    const before = standin!.stats.auth;
    standin!.setMode({ unauthorizedOnce: 1 });
    await A.cloud.syncNow();
    expect(A.cloud.state).toBe('ok');
    expect(standin!.stats.auth).toBe(before + 1);
  });

  it('a second account cannot read or overwrite the first account\'s rows', async () => {
    const C = await signIn({ cds: [] }, 'two@example.com');
    expect(C.items()).toEqual([]);
    const headers = { apikey: standin!.key, Authorization: 'Bearer ' + token(C), 'Content-Type': 'application/json' };
    const read = async (path: string) => (await fetch(standin!.url + '/rest/v1/' + path, { headers })).json();
    expect(await read('cds?select=id,data,deleted,updated_ms')).toEqual([]);
    const victim = A.cloud.uid;
    const write = await fetch(standin!.url + '/rest/v1/cds?on_conflict=user_id,id', {
      method: 'POST',
      headers: { ...headers, Prefer: 'resolution=merge-duplicates,return=minimal' },
      body: JSON.stringify([{ user_id: victim, id: 'x', data: { title: 'stolen' }, deleted: false, updated_ms: Date.now() + 1e9 }]),
    });
    expect(write.status).toBe(403);
    const meta = await fetch(standin!.url + '/rest/v1/meta?on_conflict=user_id', {
      method: 'POST',
      headers: { ...headers, Prefer: 'resolution=merge-duplicates,return=minimal' },
      body: JSON.stringify([{ user_id: victim, data: {}, updated_ms: 1 }]),
    });
    expect(meta.status).toBe(403);
    // without a token nothing is readable
    const anon = await fetch(standin!.url + '/rest/v1/cds?select=id', { headers: { apikey: standin!.key } });
    expect(anon.status).toBe(401);
    await A.cloud.syncNow();
    expect(titles(A).x).toBe('X by B, later');
    // the profile: a user ID is unique whatever the case, and changes once in 30 days
    await A.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'A', avatar: '' });
    await expect(C.cloud.saveProfile({ handle: 'collector_2024', nickname: 'C', avatar: '' })).rejects.toMatchObject({ code: 'taken' });
    await expect(A.cloud.saveProfile({ handle: 'Collector_2025', nickname: 'A', avatar: '' })).rejects.toMatchObject({ code: 'handle_cooldown', nextAt: expect.stringMatching(/^20\d\d-/) });
    await A.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'A again', avatar: '' });
    expect(A.cloud.profile()).toMatchObject({ handle: 'Collector_2024', nickname: 'A again', handlePolicy: true });
    expect(C.cloud.profile().handle).toBe('');
    // A's meta and profile exist now; C still sees only its own rows
    expect(await read('meta?select=user_id')).toEqual([{ user_id: C.cloud.uid }]);
    expect(await read('profiles?select=user_id,handle')).toEqual([]);
    expect((await standin!.pool.query('select count(*)::int as n from public.profiles')).rows[0].n).toBe(1);
  });

  it('the service\'s faults reach the page as failure codes and states', async () => {
    const D = await computer(svc(), { cds: [] }, { now });
    try {
      standin!.setMode({ otpStatus: 429 });
      await expect(D.cloud.sendCode('three@example.com')).rejects.toMatchObject({ code: 'rate' });
      standin!.setMode({ otpStatus: 500 });
      await expect(D.cloud.sendCode('three@example.com')).rejects.toMatchObject({ code: 'sendfail' });
    } finally {
      standin!.setMode({ otpStatus: 0 });
    }
    standin!.setMode({ accessTtl: 30 });
    await D.cloud.sendCode('three@example.com');
    await expect(D.cloud.verify('three@example.com', 'x00000')).rejects.toMatchObject({ code: 'badcode' });
    await D.cloud.verify('three@example.com', standin!.code('three@example.com')!);
    for (let i = 0; i < 500 && D.cloud.state === 'syncing'; i++) await new Promise((r) => setTimeout(r, 5));
    // a token that runs out within a minute is refreshed before the request
    const auth = standin!.stats.auth;
    await D.cloud.rest('cds?select=id');
    expect(standin!.stats.auth).toBe(auth + 1);
    try {
      // a failing service (here while refreshing) is no refusal: the session stays
      standin!.setMode({ failStatus: 503 });
      await D.cloud.syncNow();
      expect([D.cloud.state, D.cloud.signedIn]).toEqual(['offline', true]);
      standin!.setMode({ failStatus: 0, refuseRefresh: true });
      await D.cloud.syncNow();
      expect([D.cloud.state, D.cloud.signedIn]).toEqual(['signedout', false]);
    } finally {
      standin!.setMode({ failStatus: 0, refuseRefresh: false, accessTtl: 3600 });
    }
  });

  it('a service whose profile table lacks the handle column still saves nicknames', async () => {
    // an account set up before the user-ID rule: no column, no rule
    await standin!.pool.query('drop trigger profiles_handle_rule on public.profiles; alter table public.profiles drop column handle_changed_at');
    try {
      expect(await A.cloud.loadProfile()).toBe(true);
      expect(A.cloud.profile().handlePolicy).toBe(false);
      await A.cloud.saveProfile({ handle: 'Collector_2024', nickname: 'No column', avatar: '' });
      await expect(A.cloud.saveProfile({ handle: 'Another_one', nickname: 'x', avatar: '' })).rejects.toMatchObject({ code: 'profile_schema' });
    } finally {
      await standin!.pool.query(readFileSync(new URL('../../../service/schema.sql', import.meta.url), 'utf8'));
    }
  });
});
