// The sync server as users run it: pouchdb-server over LevelDB on disk, with an
// admin, and our kelvane-sync gateway in front of it accepting the run's Solid
// server as issuer. The integration project's global setup starts one stack for
// the whole run; tests that need to take a part down start a private one.
import { spawn, type ChildProcess } from "node:child_process";
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { freePort, stopChild, waitUntilUp } from "./processes";

const web = fileURLToPath(new URL("../..", import.meta.url));

export interface SyncStackInfo {
  /** The gateway: "http://127.0.0.1:{port}/". */
  gateway: string;
  /** The engine, without credentials: "http://127.0.0.1:{port}/". */
  engine: string;
  /** The engine's admin, as an Authorization header value. */
  engineAuth: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    syncServer: SyncStackInfo;
  }
}

/** "u-" and 40 hex digits of SHA-256(webId): the account's settings database. */
export function settingsDatabase(webId: string): string {
  return `u-${createHash("sha256").update(webId).digest("hex").slice(0, 40)}`;
}

/** "s-" and 40 hex digits of SHA-256(webId "\n" siteId): a site's database. */
export function siteDatabase(webId: string, siteId: string): string {
  return `s-${createHash("sha256").update(`${webId}\n${siteId}`).digest("hex").slice(0, 40)}`;
}

/** A request straight to the engine as its admin, past the gateway. */
export function engineFetch(info: SyncStackInfo, relative: string, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set("Authorization", info.engineAuth);
  if (init.body !== undefined && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
  return fetch(new URL(relative, info.engine), { ...init, headers });
}

/**
 * Claims a new site through the gateway as whoever `request` speaks for (the
 * signed-in user, whose WebID is `webId`): its database and that database's address.
 */
export async function claimSite(
  info: SyncStackInfo,
  request: (url: string, init?: RequestInit) => Promise<Response>,
  webId: string,
  siteId = `t-${randomUUID().slice(0, 8)}`,
): Promise<{ url: string; db: string }> {
  const res = await request(`${info.gateway}sites/${encodeURIComponent(siteId)}`, { method: "POST" });
  if (res.status !== 201) throw new Error(`claim ${siteId}: ${res.status} ${await res.text()}`);
  const db = siteDatabase(webId, siteId);
  return { url: `${info.gateway}db/${db}`, db };
}

// The gateway lets open requests finish for up to 10 s.
const STOP_GRACE_MS = 12_000;

export interface Engine {
  origin: string;
  /** "Basic …" of its admin. */
  authorization: string;
  /** The origin with the admin's credentials, as the gateway is given it. */
  withCredentials: string;
  /** Stops the process; the databases stay on disk. */
  stop(): Promise<void>;
  /** Starts it again on the same port over the same files. */
  resume(): Promise<void>;
  /** Stops it and removes its files. */
  dispose(): Promise<void>;
}

export async function startEngine(): Promise<Engine> {
  const dir = await mkdtemp(path.join(tmpdir(), "kelvane-engine-"));
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}/`;
  const password = randomBytes(18).toString("base64url");
  const authorization = `Basic ${Buffer.from(`admin:${password}`).toString("base64")}`;
  const bin = `${web}node_modules/pouchdb-server/bin/pouchdb-server`;
  let child: ChildProcess | undefined;
  const start = async () => {
    // Its log and /_config file go to its working folder.
    child = spawn(process.execPath, [bin, "--host", "127.0.0.1", "--port", String(port), "--dir", dir, "-n", "--no-color"], {
      cwd: dir,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let errors = "";
    child.stderr!.on("data", (d) => (errors += d));
    const log = async () => errors + (await readFile(path.join(dir, "log.txt"), "utf8").catch(() => ""));
    await waitUntilUp(origin, child, log, "pouchdb-server", 30_000);
  };
  await start();
  // Out of the box every local process would be its admin.
  const made = await fetch(`${origin}_config/admins/admin`, { method: "PUT", body: JSON.stringify(password) });
  if (!made.ok) throw new Error(`engine admin: ${made.status}`);
  return {
    origin,
    authorization,
    withCredentials: `http://admin:${password}@127.0.0.1:${port}/`,
    stop: async () => {
      if (child) await stopChild(child, STOP_GRACE_MS);
      child = undefined;
    },
    resume: async () => {
      if (!child) await start();
    },
    dispose: async () => {
      if (child) await stopChild(child, STOP_GRACE_MS);
      child = undefined;
      await rm(dir, { recursive: true, force: true });
    },
  };
}

export interface Gateway {
  url: string;
  /** Every line it has written: the start-up line and one per request. */
  log: string[];
  /** The running process's id. */
  pid(): number | undefined;
  stop(): Promise<void>;
  resume(): Promise<void>;
}

export async function startGateway(engine: string, issuers: string[], env: Record<string, string> = {}): Promise<Gateway> {
  const binary = process.env.KELVANE_SYNC_BINARY ?? path.resolve(web, "../build/kelvane-sync");
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const log: string[] = [];
  let child: ChildProcess | undefined;
  const start = async () => {
    child = spawn(binary, ["--listen", `127.0.0.1:${port}`], {
      stdio: ["ignore", "pipe", "pipe"],
      env: { PATH: process.env.PATH, KELVANE_SYNC_ENGINE: engine, KELVANE_SYNC_ISSUERS: issuers.join(" "), ...env },
    });
    let partial = "";
    child.stdout!.on("data", (d) => {
      const lines = (partial + d).split("\n");
      partial = lines.pop()!;
      log.push(...lines);
    });
    let errors = "";
    child.stderr!.on("data", (d) => (errors += d));
    await waitUntilUp(`${url}_health`, child, () => errors + log.join("\n"), "kelvane-sync", 30_000);
  };
  await start();
  return {
    url,
    log,
    pid: () => child?.pid,
    stop: async () => {
      if (child) await stopChild(child, STOP_GRACE_MS);
      child = undefined;
    },
    resume: async () => {
      if (!child) await start();
    },
  };
}

export interface SyncStack {
  info: SyncStackInfo;
  engine: Engine;
  gateway: Gateway;
  stop(): Promise<void>;
}

export async function startSyncStack(issuers: string[]): Promise<SyncStack> {
  const engine = await startEngine();
  try {
    const gateway = await startGateway(engine.withCredentials, issuers);
    return {
      info: { gateway: gateway.url, engine: engine.origin, engineAuth: engine.authorization },
      engine,
      gateway,
      stop: async () => {
        await gateway.stop();
        await engine.dispose();
      },
    };
  } catch (err) {
    await engine.dispose();
    throw err;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const stack = await startSyncStack([project.getProvidedContext().pod.base]);
  project.provide("syncServer", stack.info);
  return () => stack.stop();
}
