// The local stack of `./dev.sh run`, as a newcomer meets it: it comes up with a
// demo account that can sign in and sync and with the published models, stops
// on SIGTERM, and a second run finds the same account and data.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import { DpopClient } from "./dpop";
import { freePort } from "./processes";
import { siteDatabase } from "./sync-stack";

const root = fileURLToPath(new URL("../../..", import.meta.url));
const syncBinary = process.env.KELVANE_SYNC_BINARY ?? path.join(root, "build/kelvane-sync");

let home: string;
let ports: number[];

beforeAll(async () => {
  home = await mkdtemp(path.join(tmpdir(), "kelvane-stack-"));
  ports = [await freePort(), await freePort(), await freePort(), await freePort(), await freePort()];
});
afterAll(async () => {
  await rm(home, { recursive: true, force: true });
});

interface Running {
  child: ChildProcess;
  env: Record<string, string>;
  output: () => string;
}

async function startStack(): Promise<Running> {
  const envFile = path.join(home, `env-${Date.now()}`);
  const child = spawn(process.execPath, [path.join(root, "tools/local-stack.mjs"), "--env-out", envFile, "--sync-binary", syncBinary], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: home, KELVANE_LOCAL_STACK_PORTS: ports.join(",") },
  });
  let output = "";
  child.stdout!.on("data", (d) => (output += d));
  child.stderr!.on("data", (d) => (output += d));
  const deadline = Date.now() + 120_000;
  for (;;) {
    const text = await readFile(envFile, "utf8").catch(() => "");
    if (text) {
      const env = Object.fromEntries(text.trim().split("\n").map((l) => l.split(/=(.*)/s).slice(0, 2)));
      return { child, env, output: () => output };
    }
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`the local stack did not come up:\n${output}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function stopStack(running: Running): Promise<number | null> {
  const exited = new Promise<number | null>((r) => running.child.once("exit", (code) => r(code)));
  running.child.kill("SIGTERM");
  return exited;
}

function demoAccount(output: string, base: string) {
  const [, email, password] = /demo account: (\S+) \/ (\S+)/.exec(output) ?? [];
  expect(email).toBeDefined();
  return { base, email, password, webId: `${base}demo/profile/card#me`, pod: `${base}demo/` };
}

it("comes up with a demo account that syncs, stops, and keeps everything for the next run", { timeout: 300_000 }, async () => {
  const first = await startStack();
  const base = `http://localhost:${ports[0]}/`;
  const sync = `http://127.0.0.1:${ports[2]}`;
  const models = `http://127.0.0.1:${ports[3]}`;
  const builders = `http://127.0.0.1:${ports[4]}`;
  expect(first.env).toEqual({
    KELVANE_ORLAVANID_ISSUER: base,
    KELVANE_ORLAVANID_PAGE: `${base}.account/`,
    KELVANE_SYNC_SERVER: sync,
    KELVANE_MODEL_HOST: models,
    KELVANE_BUILDER_PUBLISHER_HOST: builders,
  });
  for (const [host, file] of [[models, "models/index.json"], [builders, "builders/microblog/versions.json"]]) {
    const published = await fetch(`${host}/${file.slice(file.indexOf("/") + 1)}`);
    expect(published.headers.get("content-type")).toBe("application/json");
    expect(Buffer.from(await published.arrayBuffer()).equals(await readFile(path.join(root, "hosting", file)))).toBe(true);
  }
  const account = demoAccount(first.output(), base);
  // The engine's admin password is kept where only this user can read it.
  expect((await stat(path.join(home, "com.kelvane.app/local-stack/stack.json"))).mode & 0o077).toBe(0);
  // Out of the box the engine would take anyone as its admin; the stack named one.
  expect((await fetch(`http://127.0.0.1:${ports[1]}/_config`)).status).toBe(401);

  let client = await DpopClient.signIn(`${sync}/`, account);
  expect((await client.send("POST", "/sites/notes")).status).toBe(201);
  const db = `/db/${siteDatabase(account.webId, "notes")}`;
  expect((await client.send("PUT", `${db}/first`, { body: { text: "kept" } })).status).toBe(201);
  expect(await stopStack(first)).toBe(0);
  for (const port of ports) await expect(fetch(`http://127.0.0.1:${port}/`)).rejects.toThrow();

  const second = await startStack();
  expect(demoAccount(second.output(), base)).toEqual(account);
  client = await DpopClient.signIn(`${sync}/`, account);
  expect((await client.send("POST", "/sites/notes")).status).toBe(200);
  expect(await (await client.send("GET", `${db}/first`)).json()).toMatchObject({ text: "kept" });
  expect(second.output()).not.toMatch(/error/i);
  expect(await stopStack(second)).toBe(0);
});
