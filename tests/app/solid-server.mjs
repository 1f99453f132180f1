// A Community Solid Server for one application test file: in memory with ACP,
// bound to 127.0.0.1 on a free port, with one account that owns one pod.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { freePort } from './harness.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const SERVER = `${root}web/node_modules/@solid/community-server/bin/server.js`;
const CONFIG = `${root}web/tests/it/css-memory-acp.json`;
const START_MS = 90000;

async function json(res, what) {
  const text = await res.text();
  if (!res.ok) throw new Error(`${what}: ${res.status} ${text}`);
  return JSON.parse(text);
}

// An account with a password and a pod of the same name, through the server's account API.
async function createAccount(base, name) {
  const email = `${name}@example.org`;
  const password = 'correct horse battery staple';
  const { authorization } = await json(await fetch(`${base}.account/account/`, { method: 'POST' }), 'account');
  const auth = { Authorization: `CSS-Account-Token ${authorization}`, 'Content-Type': 'application/json' };
  const { controls } = await json(await fetch(`${base}.account/`, { headers: { Authorization: auth.Authorization } }), 'controls');
  await json(await fetch(controls.password.create, { method: 'POST', headers: auth, body: JSON.stringify({ email, password }) }), 'password');
  const made = await json(await fetch(controls.account.pod, { method: 'POST', headers: auth, body: JSON.stringify({ name }) }), 'pod');
  return { base, email, password, webId: made.webId, pod: made.pod };
}

// A test runner's NODE_ENV=test makes the server's OIDC layer reach for a test framework it does not have.
function serverEnv() {
  const env = { ...process.env };
  delete env.NODE_ENV;
  return env;
}

/** Starts the server and makes the account `name`; `stop` ends the server. */
export async function startSolidServer(name = 'alice') {
  const port = await freePort();
  // Plain http is accepted for DPoP only on a host named localhost, not 127.0.0.1.
  const base = `http://localhost:${port}/`;
  const child = spawn(
    process.execPath,
    ['-r', `${root}tools/bind-loopback.cjs`, SERVER, '-c', CONFIG, '-p', String(port), '-b', base, '-l', 'warn'],
    { stdio: ['ignore', 'pipe', 'pipe'], env: serverEnv() },
  );
  let output = '';
  child.stdout.on('data', (d) => (output = (output + d).slice(-20000)));
  child.stderr.on('data', (d) => (output = (output + d).slice(-20000)));
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const late = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(late);
  };
  try {
    const end = Date.now() + START_MS;
    for (;;) {
      if (child.exitCode !== null) throw new Error(`the Solid server exited (${child.exitCode}):\n${output}`);
      if (Date.now() > end) throw new Error(`the Solid server did not answer within ${START_MS / 1000} s:\n${output}`);
      const up = await fetch(`${base}.account/`).then((r) => r.ok, () => false);
      if (up) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    return { base, account: await createAccount(base, name), stop, log: () => output };
  } catch (err) {
    await stop();
    throw err;
  }
}
