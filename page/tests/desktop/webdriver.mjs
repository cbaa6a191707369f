// Drives the real desktop program through WebKitWebDriver. Each session gets its own data folder.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const repoRoot = resolve(import.meta.dirname, '..', '..', '..');
export const orboBinary = process.env.ORBO_BINARY || join(repoRoot, 'build', 'orbo');

// Helper processes of the web view (a session bus) may still write into the folder for a moment.
export function removeQuietly(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {}
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${last ? ': ' + last.message : ''}`);
}

export class Desktop {
  static async start({ dataHome, env = {}, args = [] } = {}) {
    const d = new Desktop();
    d.dataHome = dataHome ?? mkdtempSync(join(tmpdir(), 'orbo-e2e-'));
    d.ownsHome = !dataHome;
    d.port = await freePort();
    d.driver = spawn('WebKitWebDriver', [`--port=${d.port}`], {
      env: { ...process.env, XDG_DATA_HOME: d.dataHome, XDG_RUNTIME_DIR: d.dataHome, GST_PLUGIN_FEATURE_RANK: 'fakeaudiosink:MAX', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    d.log = '';
    d.driver.stdout.on('data', (b) => (d.log += b));
    d.driver.stderr.on('data', (b) => (d.log += b));
    await waitFor(() => d.request('GET', '/status').then((s) => s.value?.ready !== undefined), 10000, 'WebKitWebDriver');
    const caps = {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: orboBinary, args: ['--automation', ...args] } },
      },
    };
    const session = await d.request('POST', '/session', caps);
    if (!session.value?.sessionId) throw new Error('no session: ' + JSON.stringify(session) + '\n' + d.log);
    d.session = session.value.sessionId;
    await waitFor(() => d.script('return document.body && document.body.dataset.state !== "starting" ? document.body.dataset.state : null'), 15000, 'the page to start');
    // The page draws in the next frame; the window may hold frames back while its fonts load.
    await d.asyncScript('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    return d;
  }

  async request(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return res.json();
  }

  async cmd(method, path, body) {
    const r = await this.request(method, `/session/${this.session}${path}`, body);
    if (r.value && r.value.error) throw new Error(`${r.value.error}: ${r.value.message}`);
    return r.value;
  }

  script(source, ...args) {
    return this.cmd('POST', '/execute/sync', { script: source, args });
  }

  // Runs an async function body; its resolved value comes back as {ok}, a rejection as {rejected}.
  asyncScript(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ rejected: typeof e === 'string' ? e : String(e && e.message || e) }));`;
    return this.cmd('POST', '/execute/async', { script, args });
  }

  async stop() {
    try {
      if (this.session) await this.request('DELETE', `/session/${this.session}`);
    } catch {}
    this.driver.kill();
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    if (this.ownsHome) removeQuietly(this.dataHome);
  }
}
