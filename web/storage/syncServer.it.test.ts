// The sync server's routes and the stores' sync configurations against the
// run's real sync server, signed in through the real Solid server as an account
// of this file's own (so its settings database is made here, by POST /me).
import { randomUUID } from "node:crypto";
import PouchDB, { type Database, type DbError } from "pouchdb-core";
import MemoryAdapter from "pouchdb-adapter-memory";
import { afterAll, beforeAll, describe, expect, inject, it, vi } from "vitest";
import type { RequestFn } from "../lib";
import { Store, type Payload } from "../store";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { authFetch, signInForTest, storageProfile } from "../tests/it/signed-in";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { engineFetch, settingsDatabase, siteDatabase } from "../tests/it/sync-stack";
import {
  claimSite,
  deleteSiteOnServer,
  ensureAccount,
  settingsSync,
  siteState,
  siteSync,
  SyncServerError,
  type SyncConfig,
} from "./syncServer";

// The store's module has given PouchDB its http adapter and replication already.
PouchDB.plugin(MemoryAdapter);

const stack = inject("syncServer");
// With an extra trailing "/": it must never make "//" in a path.
const server = `${stack.gateway}/`;
let account: PodAccount;
let loopback: LoopbackHost;

beforeAll(async () => {
  account = await createAccount(inject("pod").base, `syncsrv-${randomUUID().slice(0, 8)}`);
  loopback = await signInForTest(account);
});
afterAll(async () => {
  await loopback?.close();
});

const newSiteId = () => `site-${randomUUID().slice(0, 8)}`;

/** `inner`, noting each request as "{method} {path}" of the gateway. */
function counting(log: string[], inner: RequestFn = authFetch): RequestFn {
  return (url, init = {}) => {
    log.push(`${(init.method ?? "GET").toUpperCase()} ${url.replace(stack.gateway, "/")}`);
    return inner(url, init);
  };
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (err: unknown) => err,
  );
}

// The remote database as the store opens it: only through the configuration's request function.
function remote(config: SyncConfig): Database {
  return new PouchDB(config.url, {
    adapter: "http",
    skip_setup: true,
    fetch: (u: string | Request, init?: RequestInit) => {
      const headers: Record<string, string> = {};
      new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
      return config.fetch(String(u instanceof Request ? u.url : u), { ...init, headers });
    },
  });
}

const local = () => new PouchDB(`local-${randomUUID()}`, { adapter: "memory" });

// First in the file: nothing else has made this account's settings database yet.
describe("the account's settings", () => {
  it("replicate both ways, the settings database made by the first request", async () => {
    const name = settingsDatabase(account.webId);
    const a = local();
    const b = local();
    try {
      expect((await engineFetch(stack, name)).status).toBe(404);
      const seen: string[] = [];
      const config = await settingsSync(server, account.webId, counting(seen));
      await a.put({ _id: "settings", sites: [{ id: "blog", title: "Blog" }] });
      await a.replicate.to(remote(config));
      expect(seen[0]).toBe("POST /me");
      expect(seen.filter((r) => r === "POST /me")).toHaveLength(1);
      expect(seen.length).toBeGreaterThan(1);
      const stored = await engineFetch(stack, `${name}/settings`);
      expect(stored.status).toBe(200);
      expect(await stored.json()).toMatchObject({ sites: [{ id: "blog", title: "Blog" }] });

      // Another device of the same account, with its own configuration.
      const other = await settingsSync(server, account.webId, authFetch);
      await b.replicate.from(remote(other));
      expect(await b.get("settings")).toMatchObject({ sites: [{ id: "blog", title: "Blog" }] });
    } finally {
      await a.destroy();
      await b.destroy();
    }
  });
});

describe("site lifecycle routes", () => {
  it("makes sure of the account, and refuses a request without a token", async () => {
    await expect(ensureAccount(server, authFetch)).resolves.toBeUndefined();
    const err = await rejection(ensureAccount(server, (u, i) => fetch(u, i)));
    expect(err).toBeInstanceOf(SyncServerError);
    expect(err).toMatchObject({ status: 401, name: "unauthorized" });
    expect((err as Error).message).toMatch(/^sync server: settings: 401 \S/);
  });

  it("claims a site once, follows its state and refuses it after deletion", async () => {
    // A space and a "?" would cut the path short unless encoded.
    const siteId = `${newSiteId()} a?b`;
    expect(await siteState(server, authFetch, siteId)).toBe("none");
    expect(await claimSite(server, authFetch, siteId)).toBe("created");
    expect(await claimSite(server, authFetch, siteId)).toBe("existing");
    expect(await siteState(server, authFetch, siteId)).toBe("live");
    // The part before the "?" is a site of its own that nobody claimed.
    expect(await siteState(server, authFetch, siteId.split("?")[0])).toBe("none");
    await deleteSiteOnServer(server, authFetch, siteId);
    expect(await siteState(server, authFetch, siteId)).toBe("deleted");
    const err = await rejection(claimSite(server, authFetch, siteId));
    expect(err).toBeInstanceOf(SyncServerError);
    expect(err).toMatchObject({ status: 410, name: "forbidden" });
    expect((err as Error).message).toMatch(new RegExp(`^sync server: ${siteId.replace("?", "\\?")} was deleted: 410 \\S`));
  });

  it.each([
    ["a claim", (id: string, f: RequestFn) => claimSite(server, f, id), (id: string) => `sync server: ${id}: 401`],
    ["a state", (id: string, f: RequestFn) => siteState(server, f, id), (id: string) => `sync server: ${id}: 401`],
    ["a deletion", (id: string, f: RequestFn) => deleteSiteOnServer(server, f, id), (id: string) => `sync server: delete ${id}: 401`],
  ])("names the failed request in its error: %s", async (_, call, what) => {
    const siteId = newSiteId();
    const err = await rejection(call(siteId, (u, i) => fetch(u, i)));
    expect(err).toMatchObject({ status: 401, name: "unauthorized" });
    expect((err as Error).message.startsWith(`${what(siteId)} `)).toBe(true);
  });
});

describe("sync configurations", () => {
  it("point at the account's databases", async () => {
    const siteId = newSiteId();
    expect((await settingsSync(server, account.webId, authFetch)).url).toBe(`${stack.gateway}db/${settingsDatabase(account.webId)}`);
    expect((await siteSync(server, account.webId, siteId, authFetch)).url).toBe(`${stack.gateway}db/${siteDatabase(account.webId, siteId)}`);
  });

  it("claim a site before its first request, once, even for requests sent together", async () => {
    const siteId = newSiteId();
    const seen: string[] = [];
    const config = await siteSync(server, account.webId, siteId, counting(seen));
    const answers = await Promise.all([config.fetch(`${config.url}/`), config.fetch(`${config.url}/`)]);
    expect(answers.map((r) => r.status)).toEqual([200, 200]);
    await config.fetch(`${config.url}/_local/none`);
    const db = `/db/${siteDatabase(account.webId, siteId)}`;
    expect(seen).toEqual([`POST /sites/${siteId}`, `GET ${db}/`, `GET ${db}/`, `GET ${db}/_local/none`]);
    expect(await siteState(server, authFetch, siteId)).toBe("live");
  });

  it("try the making-sure request again after it failed", async () => {
    const seen: string[] = [];
    let calls = 0;
    // The first request goes without a token, so the server itself refuses it.
    const flaky: RequestFn = (u, i) => (calls++ === 0 ? fetch(u, i) : authFetch(u, i));
    const config = await settingsSync(server, account.webId, counting(seen, flaky));
    expect(await rejection(config.fetch(`${config.url}/`))).toMatchObject({ status: 401, name: "unauthorized" });
    expect((await config.fetch(`${config.url}/`)).status).toBe(200);
    expect(seen).toEqual(["POST /me", "POST /me", `GET /db/${settingsDatabase(account.webId)}/`]);
  });

  it("fail every request of a deleted site's configuration without asking the server again", async () => {
    const siteId = newSiteId();
    await claimSite(server, authFetch, siteId);
    await deleteSiteOnServer(server, authFetch, siteId);
    const seen: string[] = [];
    const config = await siteSync(server, account.webId, siteId, counting(seen));
    for (let i = 0; i < 3; i++) {
      const err = await rejection(config.fetch(`${config.url}/`));
      expect(err).toBeInstanceOf(SyncServerError);
      expect(err).toMatchObject({ status: 410, name: "forbidden" });
      expect((err as Error).message).toMatch(new RegExp(`^sync server: ${siteId} was deleted: 410`));
    }
    // Replication reports the refusal with its status and gives up instead of retrying.
    const db = local();
    try {
      await db.put({ _id: "p1", title: "one" });
      const failed = (await rejection(db.replicate.to(remote(config), { retry: true }))) as DbError;
      expect(failed).toMatchObject({ status: 410, name: "forbidden" });
      const pulled = (await rejection(db.replicate.from(remote(config)))) as DbError;
      expect(pulled).toMatchObject({ status: 410, name: "forbidden" });
    } finally {
      await db.destroy();
    }
    expect(seen).toEqual([`POST /sites/${encodeURIComponent(siteId)}`]);
  });


  it("leave a deleted site's store with its replication refused as deleted and no further request", async () => {
    const siteId = newSiteId();
    await claimSite(server, authFetch, siteId);
    await deleteSiteOnServer(server, authFetch, siteId);
    const seen: string[] = [];
    const webId = await storageProfile(account, "syncsrv");
    const store = new Store({
      graph: `driftmark/${siteId}`,
      context: { "@vocab": "https://vocab.example/t#" },
      container: `driftmark-data/${siteId}/`,
      adapter: "memory",
      session: { info: { webId }, fetch: authFetch },
      sync: await siteSync(server, account.webId, siteId, counting(seen)),
    });
    const failures: Payload[] = [];
    store.on("sync-error", (p) => void failures.push(p));
    try {
      expect((await store.ready()).ok).toBe(true);
      // The catch-up and then the live replication's first batch.
      await vi.waitFor(() => expect(failures.filter((p) => p.stage === "replication").length).toBeGreaterThanOrEqual(2), {
        timeout: 10_000,
      });
      for (const p of failures.filter((f) => f.stage === "replication")) {
        expect(p.error).toMatchObject({ status: 410, name: "forbidden" });
      }
      expect(seen).toEqual([`POST /sites/${siteId}`]);
    } finally {
      await store.clear();
    }
  });
});
