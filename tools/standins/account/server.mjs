#!/usr/bin/env node
// Stand-in for the hosted account service: the subset of its auth and REST interfaces that ORBO
// uses, over a real PostgreSQL running service/schema.sql. Row-level security is PostgreSQL's: each
// REST request runs in its own transaction as the role "authenticated" (or "anon" without a token)
// with the verified token claims set, exactly as the hosted service does; this layer never filters
// rows itself.
//
//   node tools/standins/account/server.mjs [--port N]      prints "listening URL KEY", runs until stdin closes
//
// Auth:  POST /auth/v1/otp  {email, create_user}        a six-digit code goes to the test mailbox
//        POST /auth/v1/verify {type:"email", email, token}   the session (signed, expiring HS256 token)
//        POST /auth/v1/token?grant_type=refresh_token {refresh_token}   a new session (rotation)
//        POST /auth/v1/logout (Bearer)                  revokes the session's refresh tokens
// REST:  GET  /rest/v1/<table>?select=a,b&col=eq.v&col=in.(…)
//        POST /rest/v1/<table>?on_conflict=a,b&select=…  with Prefer resolution=merge-duplicates,
//             return=minimal|representation; errors as {code, details, hint, message}
// Tests: GET  /__test/mailbox?email=…   {code}: the last code sent to the address
//        POST /__test/mode {…}          faults: otpStatus (429/500), failStatus (every request),
//             slowMs, refuseRefresh, accessTtl (seconds), unauthorizedOnce (next N REST requests 401)
//        GET  /__test/stats             request counts
import { createHmac, randomBytes, randomInt, randomUUID, timingSafeEqual } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { startPostgres } from './postgres.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..', '..');

const IDENT = /^[a-z_][a-z0-9_]*$/;
const b64url = (buf) => Buffer.from(buf).toString('base64url');

function signJwt(claims, secret) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac('sha256', secret).update(head + '.' + body).digest('base64url');
  return `${head}.${body}.${sig}`;
}

// The claims of a valid token; 'expired' or null otherwise.
function verifyJwt(token, secret, nowS) {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const want = createHmac('sha256', secret).update(parts[0] + '.' + parts[1]).digest();
  const got = Buffer.from(parts[2], 'base64url');
  if (got.length !== want.length || !timingSafeEqual(got, want)) return null;
  let claims;
  try {
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  if (typeof claims.exp !== 'number' || claims.exp <= nowS) return 'expired';
  return claims;
}

// A publishable key of the hosted service's form: its prefix and 46 characters in all.
export function newPublishableKey() {
  const prefix = 'sb_publishable_';
  return prefix + randomBytes(32).toString('base64url').replace(/[-_]/g, 'x').slice(0, 46 - prefix.length);
}

// The HTTP status the hosted REST layer gives a database error.
function statusOf(code, role) {
  if (code === '42501') return role === 'anon' ? 401 : 403;
  if (code === '23505' || code === '23503') return 409;
  if (code === 'P0001') return 400;
  if (/^(22|23|42)/.test(code)) return code === '42P01' ? 404 : 400;
  return 500;
}

// A PostgREST list: in.(a,"b,c") -> ['a', 'b,c'].
function parseList(text) {
  const m = /^\((.*)\)$/s.exec(text);
  if (!m) return null;
  const out = [];
  const s = m[1];
  let i = 0;
  if (s === '') return out;
  while (i <= s.length) {
    if (s[i] === '"') {
      let v = '';
      i++;
      while (i < s.length && s[i] !== '"') {
        if (s[i] === '\\' && i + 1 < s.length) i++;
        v += s[i++];
      }
      i++; // closing quote
      out.push(v);
      if (s[i] === ',') i++;
      else if (i < s.length) return null;
      else break;
    } else {
      const end = s.indexOf(',', i);
      out.push(end < 0 ? s.slice(i) : s.slice(i, end));
      if (end < 0) break;
      i = end + 1;
    }
  }
  return out;
}

export async function startAccountStandin({ port = 0, key = newPublishableKey(), accessTtl = 3600 } = {}) {
  const cluster = await startPostgres();
  const admin = { host: cluster.host, port: cluster.port, user: cluster.user, database: 'postgres' };
  let pool;
  try {
    for (let i = 0; ; i++) {
      try {
        const c = new pg.Client(admin);
        await c.connect();
        await c.query(readFileSync(join(here, 'prelude.sql'), 'utf8'));
        await c.query(readFileSync(join(repo, 'service', 'schema.sql'), 'utf8'));
        await c.end();
        break;
      } catch (error) {
        if (i > 60 || !/starting up|ECONNREFUSED|ENOENT/.test(String(error?.message))) throw error;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    pool = new pg.Pool({ ...admin, max: 8 });
    pool.on('error', () => {}); // an idle connection ended by the shutdown
  } catch (error) {
    await cluster.stop();
    throw error;
  }

  const secret = randomBytes(32);
  const mode = { otpStatus: 0, failStatus: 0, slowMs: 0, refuseRefresh: false, accessTtl, unauthorizedOnce: 0 };
  const stats = { auth: 0, rest: 0, get: 0, post: 0, lists: 0, bytesIn: 0 };
  const mailbox = new Map(); // email -> { code, at }
  const refreshTokens = new Map(); // token -> { userId, email, sessionId, usedAt }
  const revoked = new Set(); // session ids
  const columns = new Map(); // table -> Set of columns

  async function tableColumns(table, fresh = false) {
    if (!fresh && columns.has(table)) return columns.get(table);
    const r = await pool.query(
      "select column_name from information_schema.columns where table_schema = 'public' and table_name = $1",
      [table],
    );
    const set = r.rows.length ? new Set(r.rows.map((x) => x.column_name)) : null;
    if (set) columns.set(table, set);
    else columns.delete(table);
    return set;
  }

  function session(user, sessionId = randomUUID()) {
    const nowS = Math.floor(Date.now() / 1000);
    const expiresIn = mode.accessTtl;
    const access = signJwt(
      { sub: user.id, email: user.email, role: 'authenticated', aud: 'authenticated', session_id: sessionId, iat: nowS, exp: nowS + expiresIn },
      secret,
    );
    const refresh = randomBytes(24).toString('base64url');
    refreshTokens.set(refresh, { userId: user.id, email: user.email, sessionId, usedAt: 0 });
    return {
      access_token: access,
      token_type: 'bearer',
      expires_in: expiresIn,
      expires_at: nowS + expiresIn,
      refresh_token: refresh,
      user: { id: user.id, aud: 'authenticated', role: 'authenticated', email: user.email },
    };
  }

  const authError = (status, errorCode, msg) => [status, { code: status, error_code: errorCode, msg }];

  async function auth(path, q, body, headers) {
    stats.auth++;
    if (path === '/auth/v1/otp') {
      if (mode.otpStatus === 429) return authError(429, 'over_email_send_rate_limit', 'email rate limit exceeded');
      if (mode.otpStatus >= 500) return authError(mode.otpStatus, 'unexpected_failure', 'Error sending magic link email');
      const email = typeof body?.email === 'string' ? body.email.trim().toLowerCase() : '';
      if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
      const found = await pool.query('select id from auth.users where email = $1', [email]);
      if (!found.rows.length) {
        if (body?.create_user === false) return authError(422, 'otp_disabled', 'Signups not allowed for otp');
        await pool.query('insert into auth.users (email) values ($1) on conflict (email) do nothing', [email]);
      }
      mailbox.set(email, { code: String(randomInt(0, 1000000)).padStart(6, '0'), at: Date.now() });
      return [200, {}];
    }
    if (path === '/auth/v1/verify') {
      const email = typeof body?.email === 'string' ? body.email.trim().toLowerCase() : '';
      const sent = mailbox.get(email);
      if (body?.type !== 'email' || !sent || String(body?.token) !== sent.code || Date.now() - sent.at > 3600_000)
        return authError(403, 'otp_expired', 'Token has expired or is invalid');
      mailbox.delete(email); // a code works once
      const r = await pool.query('select id, email from auth.users where email = $1', [email]);
      return [200, session(r.rows[0])];
    }
    if (path === '/auth/v1/token' && q.get('grant_type') === 'refresh_token') {
      const entry = refreshTokens.get(String(body?.refresh_token ?? ''));
      if (mode.refuseRefresh || !entry || revoked.has(entry.sessionId) || (entry.usedAt && Date.now() - entry.usedAt > 10_000))
        return authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      entry.usedAt ||= Date.now();
      return [200, session({ id: entry.userId, email: entry.email }, entry.sessionId)];
    }
    if (path === '/auth/v1/logout') {
      const claims = bearerClaims(headers);
      if (!claims || claims === 'expired') return authError(401, 'bad_jwt', 'invalid JWT');
      revoked.add(claims.session_id);
      return [204, null];
    }
    return authError(404, 'not_found', 'Not found');
  }

  function bearerClaims(headers) {
    const m = /^Bearer (.+)$/i.exec(headers.authorization ?? '');
    if (!m) return undefined;
    return verifyJwt(m[1].trim(), secret, Math.floor(Date.now() / 1000));
  }

  const restError = (status, code, message, details = null, hint = null) => [status, { code, details, hint, message }];

  async function rest(method, table, q, body, headers) {
    stats.rest++;
    let role = 'anon';
    let claims = { role: 'anon' };
    const found = bearerClaims(headers);
    if (found === 'expired') return restError(401, 'PGRST303', 'JWT expired');
    if (found === null) return restError(401, 'PGRST301', 'No suitable key or wrong key type');
    if (found) {
      role = found.role === 'authenticated' ? 'authenticated' : 'anon';
      claims = found;
    }
    if (mode.unauthorizedOnce > 0) {
      mode.unauthorizedOnce--;
      return restError(401, 'PGRST303', 'JWT expired');
    }
    if (!IDENT.test(table)) return restError(404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);
    let cols = await tableColumns(table);
    if (!cols) return restError(404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);

    const selectText = q.get('select') ?? '*';
    const select = selectText === '*' ? ['*'] : selectText.split(',').map((s) => s.trim());
    if (select.some((c) => c !== '*' && !IDENT.test(c))) return restError(400, 'PGRST100', `"failed to parse select parameter (${selectText})"`);
    const selectSql = select.map((c) => (c === '*' ? '*' : `"${c}"`)).join(', ');

    const params = [];
    const where = [];
    if (method === 'GET') {
      if (table === 'cds' && !q.has('id')) stats.lists++; // a comparison starts with the id list
      for (const [name, value] of q) {
        if (name === 'select' || name === 'order' || name === 'limit') continue;
        if (!IDENT.test(name)) return restError(400, 'PGRST100', `"failed to parse filter (${name})"`);
        const dot = value.indexOf('.');
        const op = value.slice(0, dot);
        const arg = value.slice(dot + 1);
        if (op === 'eq') {
          params.push(arg);
          where.push(`"${name}"::text = $${params.length}`);
        } else if (op === 'in') {
          const list = parseList(arg);
          if (!list) return restError(400, 'PGRST100', `"failed to parse filter (${value})"`);
          params.push(list);
          where.push(`"${name}"::text = any($${params.length}::text[])`);
        } else if (op === 'is' && (arg === 'null' || arg === 'true' || arg === 'false')) {
          where.push(`"${name}" is ${arg}`);
        } else return restError(400, 'PGRST100', `"failed to parse filter (${value})"`);
      }
    }

    const prefer = String(headers.prefer ?? '');
    let sql;
    if (method === 'GET') {
      sql = `select coalesce(json_agg(t), '[]'::json)::text as body from (select ${selectSql} from public."${table}"${
        where.length ? ' where ' + where.join(' and ') : ''
      }) t`;
    } else if (method === 'POST') {
      const rows = Array.isArray(body) ? body : body && typeof body === 'object' ? [body] : null;
      if (!rows || rows.some((r) => !r || typeof r !== 'object' || Array.isArray(r))) return restError(400, 'PGRST102', 'Empty or invalid json');
      if (!rows.length) return [201, prefer.includes('return=representation') ? [] : null];
      const keys = [...new Set(rows.flatMap((r) => Object.keys(r)))];
      for (const k of keys) {
        if (!IDENT.test(k) || !cols.has(k)) {
          cols = await tableColumns(table, true);
          if (!IDENT.test(k) || !cols?.has(k)) return restError(400, 'PGRST204', `Could not find the '${k}' column of '${table}' in the schema cache`);
        }
      }
      const onConflict = (q.get('on_conflict') ?? '').split(',').map((s) => s.trim()).filter(Boolean);
      if (onConflict.some((c) => !IDENT.test(c))) return restError(400, 'PGRST100', 'failed to parse on_conflict');
      const colSql = keys.map((k) => `"${k}"`).join(', ');
      params.push(JSON.stringify(rows));
      sql = `insert into public."${table}" (${colSql}) select ${colSql} from json_populate_recordset(null::public."${table}", $1::json)`;
      if (onConflict.length) {
        const rest = keys.filter((k) => !onConflict.includes(k));
        if (prefer.includes('resolution=ignore-duplicates') || !rest.length) sql += ` on conflict (${onConflict.map((c) => `"${c}"`).join(', ')}) do nothing`;
        else if (prefer.includes('resolution=merge-duplicates'))
          sql += ` on conflict (${onConflict.map((c) => `"${c}"`).join(', ')}) do update set ${rest.map((k) => `"${k}" = excluded."${k}"`).join(', ')}`;
      }
      if (prefer.includes('return=representation')) sql = `with w as (${sql} returning ${selectSql}) select coalesce(json_agg(w), '[]'::json)::text as body from w`;
    } else return restError(405, 'PGRST117', `Unsupported HTTP method: ${method}`);

    const client = await pool.connect();
    try {
      await client.query('begin');
      await client.query("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", [role, JSON.stringify(claims)]);
      const r = await client.query(sql, params);
      await client.query('commit');
      if (method === 'GET') return [200, null, r.rows[0].body];
      if (prefer.includes('return=representation')) return [201, null, r.rows[0].body];
      return [201, null];
    } catch (error) {
      await client.query('rollback').catch(() => {});
      const code = String(error.code ?? 'XX000');
      if (code === '42703') columns.delete(table);
      return restError(statusOf(code, role), code, error.message, error.detail ?? null, error.hint ?? null);
    } finally {
      client.release();
    }
  }

  const cors = {
    'access-control-allow-origin': '*',
    'access-control-allow-headers': 'apikey, authorization, content-type, prefer, x-client-info',
    'access-control-allow-methods': 'GET, POST, PATCH, DELETE, OPTIONS',
    'access-control-max-age': '600',
  };

  const server = createServer(async (req, res) => {
    const send = (status, json, text) => {
      const body = text ?? (json === null || json === undefined ? '' : JSON.stringify(json));
      res.writeHead(status, { ...cors, ...(body ? { 'content-type': 'application/json; charset=utf-8' } : {}) });
      res.end(body);
    };
    try {
      const url = new URL(req.url, 'http://stand-in');
      const path = url.pathname;
      if (req.method === 'OPTIONS') return send(204, null);
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const raw = Buffer.concat(chunks).toString('utf8');
      stats.bytesIn += raw.length;
      let body = null;
      if (raw) {
        try {
          body = JSON.parse(raw);
        } catch {
          return send(400, { code: 'PGRST102', details: null, hint: null, message: 'Empty or invalid json' });
        }
      }
      if (path.startsWith('/__test/')) {
        if (path === '/__test/mailbox') return send(200, { code: mailbox.get(String(url.searchParams.get('email') ?? '').toLowerCase())?.code ?? null });
        if (path === '/__test/mode' && req.method === 'POST') {
          Object.assign(mode, body ?? {});
          return send(200, mode);
        }
        if (path === '/__test/stats') return send(200, stats);
        return send(404, null);
      }
      if (mode.slowMs > 0) await new Promise((r) => setTimeout(r, mode.slowMs));
      if (req.headers.apikey !== key) return send(401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' });
      if (mode.failStatus >= 500) return send(mode.failStatus, { code: 'PGRST000', details: null, hint: null, message: 'Service unavailable' });
      if (path.startsWith('/auth/v1/')) {
        if (req.method !== 'POST') return send(405, { code: 405, error_code: 'method_not_allowed', msg: 'Method not allowed' });
        const [status, json] = await auth(path, url.searchParams, body, req.headers);
        return send(status, json);
      }
      const m = /^\/rest\/v1\/([^/]+)$/.exec(path);
      if (m) {
        if (req.method === 'GET') stats.get++;
        else stats.post++;
        const [status, json, text] = await rest(req.method, decodeURIComponent(m[1]), url.searchParams, body, req.headers);
        return send(status, json, text);
      }
      return send(404, { message: 'no Route matched with those values' });
    } catch (error) {
      send(500, { code: 'XX000', details: null, hint: null, message: String(error?.message ?? error) });
    }
  });
  // Idle connections stay open a minute, like the hosted service's front, so that a client busy for a
  // few seconds between two requests does not reuse a connection the server is closing.
  server.keepAliveTimeout = 60_000;
  await new Promise((ok) => server.listen(port, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    key,
    pool,
    mode,
    stats,
    // The last code sent to the address (the test mailbox).
    code: (email) => mailbox.get(String(email).toLowerCase())?.code ?? null,
    setMode: (changes) => Object.assign(mode, changes),
    forgetColumns: () => columns.clear(),
    async stop() {
      server.closeAllConnections?.();
      await new Promise((ok) => server.close(ok));
      await pool.end().catch(() => {});
      await cluster.stop();
    },
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--port');
  const standin = await startAccountStandin({ port: at > 0 ? Number(process.argv[at + 1]) : 0 });
  process.stdout.write(`listening ${standin.url} ${standin.key}\n`);
  const end = async () => {
    await standin.stop();
    process.exit(0);
  };
  process.stdin.on('end', end);
  process.stdin.resume();
  process.on('SIGINT', end);
  process.on('SIGTERM', end);
}
