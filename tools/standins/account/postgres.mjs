// A throw-away PostgreSQL cluster for the account stand-in: initdb into a temporary folder, started
// on a Unix socket only (no TCP port), stopped and removed again. PostgreSQL refuses to run as root,
// so under root the server runs as the system user "postgres" (Debian's package creates it).
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The folder of initdb and postgres: PG_BIN, else the newest of Debian's versioned folders.
export function findPostgresBin() {
  if (process.env.PG_BIN && existsSync(join(process.env.PG_BIN, 'postgres'))) return process.env.PG_BIN;
  const base = '/usr/lib/postgresql';
  if (!existsSync(base)) return null;
  const versions = readdirSync(base)
    .filter((v) => existsSync(join(base, v, 'bin', 'postgres')))
    .sort((a, b) => Number(b) - Number(a));
  return versions.length ? join(base, versions[0], 'bin') : null;
}

function systemUser(name) {
  try {
    const uid = Number(execFileSync('id', ['-u', name], { encoding: 'utf8' }).trim());
    const gid = Number(execFileSync('id', ['-g', name], { encoding: 'utf8' }).trim());
    return { uid, gid };
  } catch {
    return null;
  }
}

// Starts a cluster; answers { host (the socket folder), port, user, stop() }. Throws when PostgreSQL
// is not installed or does not start.
export async function startPostgres() {
  const bin = findPostgresBin();
  if (!bin) throw new Error('PostgreSQL is not installed (tools/install-deps.sh --test installs it)');
  const root = mkdtempSync(join(tmpdir(), 'orbo-pg-'));
  const data = join(root, 'data');
  const asRoot = process.getuid?.() === 0;
  const owner = asRoot ? systemUser('postgres') : null;
  if (asRoot && !owner) throw new Error('no "postgres" system user to run PostgreSQL as');
  if (owner) {
    chownSync(root, owner.uid, owner.gid);
    chmodSync(root, 0o755);
  }
  const spawnOpts = owner ? { uid: owner.uid, gid: owner.gid } : {};
  const port = 20000 + Math.floor(Math.random() * 20000);
  execFileSync(join(bin, 'initdb'), ['-D', data, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--no-sync', '--locale=C'], {
    ...spawnOpts,
    stdio: 'ignore',
  });
  const server = spawn(
    join(bin, 'postgres'),
    ['-D', data, '-k', root, '-p', String(port), '-c', 'listen_addresses=', '-c', 'fsync=off', '-c', 'synchronous_commit=off',
      '-c', 'full_page_writes=off', '-c', 'max_connections=40'],
    { ...spawnOpts, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let log = '';
  server.stderr.on('data', (d) => (log = (log + d).slice(-4000)));
  const exited = new Promise((ok) => server.once('exit', ok));
  const socket = join(root, `.s.PGSQL.${port}`);
  for (let i = 0; !existsSync(socket); i++) {
    if (server.exitCode !== null || i > 200) {
      server.kill('SIGKILL');
      rmSync(root, { recursive: true, force: true });
      throw new Error('PostgreSQL did not start: ' + log);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    host: root,
    port,
    user: 'postgres',
    async stop() {
      if (server.exitCode === null) {
        server.kill('SIGINT'); // fast shutdown
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        if (server.exitCode === null) server.kill('SIGKILL');
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
