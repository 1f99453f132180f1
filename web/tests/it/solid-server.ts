// Global setup of the integration project: one Community Solid Server for the
// whole run, in memory with ACP, on loopback; one account with one pod.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { freePort, stopChild, waitUntilUp } from "./processes";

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
  const stop = () => stopChild(child, 5000);
  try {
    await waitUntilUp(`${base}.account/`, child, () => output, "solid server", 90_000);
    project.provide("pod", await createAccount(base, "alice"));
  } catch (err) {
    await stop();
    throw err;
  }
  return stop;
}
