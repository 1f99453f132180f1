// Global setup of the integration project: one Community Solid Server for the
// whole run, in memory with ACP, on loopback; one account with one pod.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = fileURLToPath(new URL("../..", import.meta.url));

export interface PodAccount {
  base: string;
  email: string;
  password: string;
  webId: string;
  pod: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    pod: PodAccount;
  }
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function waitUntilUp(base: string, child: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 90_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`solid server exited (${child.exitCode}):\n${log()}`);
    try {
      const res = await fetch(`${base}.account/`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`solid server did not answer within 90 s:\n${log()}`);
}

async function json(res: Response, what: string): Promise<any> {
  const text = await res.text();
  if (!res.ok) throw new Error(`${what}: ${res.status} ${text}`);
  return JSON.parse(text);
}

// A new account with a pod of the same name.
export async function createAccount(base: string, name: string): Promise<PodAccount> {
  const email = `${name}@example.org`;
  const password = "correct horse battery staple";
  const { authorization } = await json(await fetch(`${base}.account/account/`, { method: "POST" }), "account");
  const auth = { Authorization: `CSS-Account-Token ${authorization}`, "Content-Type": "application/json" };
  const { controls } = await json(
    await fetch(`${base}.account/`, { headers: { Authorization: auth.Authorization } }),
    "controls",
  );
  await json(
    await fetch(controls.password.create, { method: "POST", headers: auth, body: JSON.stringify({ email, password }) }),
    "password",
  );
  const made = await json(
    await fetch(controls.account.pod, { method: "POST", headers: auth, body: JSON.stringify({ name }) }),
    "pod",
  );
  return { base, email, password, webId: made.webId, pod: made.pod };
}

// The runner's own variables (NODE_ENV=test, VITEST*) make the server's OIDC
// layer reach for a test framework it does not have; give it a plain one.
function serverEnv(): NodeJS.ProcessEnv {
  const env = { ...process.env };
  for (const key of Object.keys(env)) if (key === "NODE_ENV" || key.startsWith("VITEST")) delete env[key];
  return env;
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const port = await freePort();
  const base = `http://localhost:${port}/`;
  const bin = `${web}node_modules/@solid/community-server/bin/server.js`;
  const child = spawn(
    process.execPath,
    ["-r", `${web}../tools/bind-loopback.cjs`, bin, "-c", `${here}css-memory-acp.json`, "-p", String(port), "-b", base, "-l", "warn"],
    { stdio: ["ignore", "pipe", "pipe"], env: serverEnv() },
  );
  let output = "";
  child.stdout!.on("data", (d) => (output += d));
  child.stderr!.on("data", (d) => (output += d));
  const stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    if (child.exitCode === null) child.kill("SIGKILL");
  };
  try {
    await waitUntilUp(base, child, () => output);
    project.provide("pod", await createAccount(base, "alice"));
  } catch (err) {
    await stop();
    throw err;
  }
  return stop;
}
