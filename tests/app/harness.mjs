// Drives the real executable through WebKitWebDriver: one driver per test
// file, with its own data folder and instance id, on a free loopback port.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startStaticHost } from '../../tools/static-host.mjs';

export const binary = resolve(process.env.KELVANE_BINARY ?? 'build/kelvane');

export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
    s.on('error', fail);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Teardown never waits without bound: a step that hangs is reported with the
// process tree, and the processes are killed, so one stuck exit cannot stall a run.
const STEP_MS = 15000;
async function bounded(what, promise) {
  let timer;
  const late = new Promise((r) => (timer = setTimeout(() => r('late'), STEP_MS)));
  const outcome = await Promise.race([promise.then(() => 'done', (err) => err), late]);
  clearTimeout(timer);
  if (outcome === 'done') return true;
  const why = outcome === 'late' ? `did not finish within ${STEP_MS} ms` : `failed: ${outcome?.message ?? outcome}`;
  let tree = '';
  try {
    tree = execFileSync('ps', ['-eo', 'pid,ppid,stat,etime,args'], { encoding: 'utf8' });
  } catch {}
  process.stderr.write(`teardown: ${what} ${why}\n${tree}`);
  return false;
}

// Every process below `pid`, found through /proc before the parent goes.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const found = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => (found.push(c), walk(c)));
  walk(pid);
  return found;
}

function kill(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {}
}

/** `settings`: extra KELVANE_* variables for the application. */
export async function startDriver(settings = {}) {
  const port = await freePort();
  const dataHome = mkdtempSync(join(tmpdir(), 'kelvane-app-'));
  const env = {
    ...process.env,
    ...settings,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(dataHome, 'config'),
    KELVANE_INSTANCE_ID: `com.kelvane.apptest.p${process.pid}`,
  };
  // Forwarded deep links need a session bus: run the tests under dbus-run-session.
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  proc.stderr.on('data', (d) => (log += d));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${url}/status`);
      if (r.ok) break;
    } catch {}
    await sleep(100);
  }
  const driver = {
    url,
    env,
    dataHome,
    log: () => log,
    async request(method, path, body) {
      const r = await fetch(url + path, {
        method,
        signal: AbortSignal.timeout(120000),
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = await r.json();
      if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
      return json.value;
    },
    async session(args = []) {
      const value = await driver.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
      });
      const session = new Session(driver, value.sessionId);
      // The session can answer before the page's module has run; scripts need its entry.
      await session.waitFor(
        () => session.execute('return window.__kelvane !== undefined;'),
        "the page's automation entry",
      );
      return session;
    },
    // Application processes this driver started that are still alive.
    applications() {
      return descendants(proc.pid).filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === binary;
        } catch {
          return false;
        }
      });
    },
    async stop() {
      const below = descendants(proc.pid);
      const exited = new Promise((r) => (proc.exitCode !== null ? r() : proc.on('exit', r)));
      proc.kill('SIGTERM');
      if (!(await bounded('stopping WebKitWebDriver', exited))) {
        proc.kill('SIGKILL');
        await exited;
      }
      // An application the driver left behind would hold the instance id.
      for (const pid of below) kill(pid, 'SIGKILL');
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
  return driver;
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }
  url() {
    return this.request('GET', '/url');
  }
  handles() {
    return this.request('GET', '/window/handles');
  }
  switchTo(handle) {
    return this.request('POST', '/window', { handle });
  }
  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }
  // Runs `body` (an async function's text) in the page and answers its result.
  run(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: v }), (e) => done({ error: String(e && e.message || e) }));`;
    return this.request('POST', '/execute/async', { script, args });
  }
  // Calls a host command through the page's bridge.
  invoke(cmd, args = {}) {
    return this.run('return await window.__kelvane.invoke(a[0], a[1]);', [cmd, args]);
  }
  // The first element matching a CSS selector, waiting for it to appear.
  async find(css, ms = 10000) {
    const found = await this.waitFor(
      () => this.request('POST', '/element', { using: 'css selector', value: css }).catch(() => undefined),
      css,
      ms,
    );
    return Object.values(found)[0];
  }
  // A real click, as the pointer would make it.
  async click(css) {
    await this.request('POST', `/element/${await this.find(css)}/click`, {});
  }
  async type(css, text) {
    await this.request('POST', `/element/${await this.find(css)}/value`, { text });
  }
  async waitFor(fn, what, ms = 10000) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      last = await fn();
      if (last) return last;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
  }
  // The first element matching `css` whose accessible name (aria-label, else
  // its text) is `name`, inside the open dialog when `inDialog`.
  async named(css, name, { inDialog = false } = {}) {
    const found = await this.waitFor(
      () =>
        this.execute(
          `const [css, name, inDialog] = arguments;
          const root = inDialog ? document.querySelector('[role="dialog"]') : document;
          const nameOf = (el) => (el.getAttribute('aria-label') ?? el.textContent).trim();
          return [...(root ? root.querySelectorAll(css) : [])].find((el) => nameOf(el) === name) ?? null;`,
          [css, name, inDialog],
        ),
      `${css} named "${name}"`,
    );
    return Object.values(found)[0];
  }
  async clickNamed(css, name, options) {
    await this.request('POST', `/element/${await this.named(css, name, options)}/click`, {});
  }
  async textOf(css) {
    return (await this.run('return document.querySelector(a[0])?.textContent ?? null;', [css])).ok;
  }
  waitText(css, expected) {
    return this.waitFor(async () => (await this.textOf(css)) === expected, `${css} reading "${expected}"`);
  }
  async path() {
    return (await this.run('return decodeURIComponent(location.pathname);')).ok;
  }
  // A document through the page's content layer; its failure is thrown.
  async readItem(site, id) {
    const got = await this.run('return await window.__kelvane.content.readItem(a[0], a[1]);', [site, id]);
    if (got.error) throw new Error(got.error);
    return got.ok;
  }
  // From now on the page keeps what it logs as errors, for `settle`; also what it shows no notification for.
  async keepErrors() {
    await this.run(`window.__errors = [];
      const log = console.error;
      console.error = (...parts) => (window.__errors.push(parts.map((p) => (p && p.message) || String(p)).join(' ')), log(...parts));`);
  }
  // The description of a notification with `title`, waiting for one to show;
  // a timeout names the notifications that did show.
  async notification(title, ms = 60000) {
    const end = Date.now() + ms;
    let shown;
    while (Date.now() < end) {
      shown = (
        await this.run(`return [...document.querySelectorAll('.toast')].map((t) => [
          t.querySelector('.toast-title')?.textContent, t.querySelector('.toast-description')?.textContent ?? '']);`)
      ).ok;
      const found = shown?.find(([t]) => t === title);
      if (found) return found[1];
      await sleep(100);
    }
    throw new Error(`no notification "${title}"; shown: ${JSON.stringify(shown)}`);
  }
  // A step ends with no failure shown or logged since `keepErrors`; its
  // notifications are closed so that they cannot answer for a later step.
  async settle() {
    const { ok } = await this.run(`const failed = [...document.querySelectorAll('.toast.destructive')].map((t) => t.textContent);
      document.querySelectorAll('.toast-close').forEach((b) => b.click());
      return { failed, errors: window.__errors.splice(0) };`);
    if (ok.failed.length || ok.errors.length) throw new Error(`a failure was shown or logged: ${JSON.stringify(ok)}`);
  }
  close() {
    return bounded('closing the WebDriver session', this.driver.request('DELETE', `/session/${this.id}`));
  }
}

/** The context a test's own model is written in. */
export const MODEL_CONTEXT = {
  '@base': 'https://vocab.kelvane.app/vocab',
  '@vocab': '#',
  xsd: 'http://www.w3.org/2001/XMLSchema#',
  types: { '@type': '@id' },
  fields: { '@type': '@id' },
  range: { '@id': 'https://vocab.kelvane.app/vocab#range', '@type': '@id' },
  reverseOf: { '@id': 'https://vocab.kelvane.app/vocab#reverseOf', '@type': '@id' },
  render: { '@id': 'https://vocab.kelvane.app/vocab#render', '@type': '@id' },
};

/**
 * Writes `model` (its first node the ontology, version 1.0.0) into the model
 * host's folder `root` as the only published model, with the renders it needs.
 */
export function publishModel(root, model, renders) {
  const { '@id': id, label } = model['@graph'][0];
  const body = JSON.stringify(model);
  mkdirSync(join(root, id, '1.0.0'), { recursive: true });
  writeFileSync(join(root, id, '1.0.0', 'ontology.json'), body);
  const integrity = `sha256-${createHash('sha256').update(body).digest('base64')}`;
  const versions = [{ version: '1.0.0', url: '1.0.0/ontology.json', integrity, renders }];
  writeFileSync(join(root, id, 'versions.json'), JSON.stringify({ versions }));
  const index = [{ id, name: label, versions: `${id}/versions.json` }];
  writeFileSync(join(root, 'index.json'), JSON.stringify({ ontologies: index }));
}

/**
 * The application pointed at the published models served from `models`
 * (`hosting/models/` unless given) on loopback, with one session; `stop` ends all three.
 * `relaunch` ends the application and starts it again on the same data folder.
 * `settings`: more KELVANE_* variables; `beforeLaunch(driver)` runs before the application starts.
 */
export async function startWithModelHost(
  models = fileURLToPath(new URL('../../hosting/models/', import.meta.url)),
  { settings = {}, beforeLaunch } = {},
) {
  const modelHost = await startStaticHost(models);
  let driver;
  let session;
  const stop = async () => {
    await session?.close();
    await driver?.stop();
    await bounded('closing the model host', modelHost.close());
  };
  try {
    driver = await startDriver({ KELVANE_MODEL_HOST: modelHost.url, ...settings });
    await beforeLaunch?.(driver);
    session = await driver.session();
  } catch (err) {
    await stop();
    throw err;
  }
  const app = {
    driver,
    session,
    modelHost,
    stop,
    async relaunch(args = []) {
      const closed = await session.close();
      session = undefined;
      // A process still running would hold the instance id and take the next launch's window.
      const end = Date.now() + STEP_MS;
      while (driver.applications().length > 0 && Date.now() < end) await sleep(100);
      if (!closed || driver.applications().length > 0) throw new Error('the application did not end');
      session = app.session = await driver.session(args);
      return session;
    },
  };
  return app;
}

export { sleep };
