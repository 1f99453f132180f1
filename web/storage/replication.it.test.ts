// Live replication while the sync server, or the engine behind it, goes away and
// comes back: the store turns offline, reports each direction's failure once
// however often it retries, and recovers by itself. Both ways of following the
// server are taken: a change feed held by the store itself, and pulls when the
// account's one updates request says the database moved. The run's shared sync
// server must stay up, so these tests take down a private one.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import "../tests/it/memory-databases";
import type { RequestFn } from "../lib";
import { Store, type ReplicationState, type StoreConfig, type StoreEvents } from "../store";
import { authFetch, signInForTest, storageProfile } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { claimSite, startSyncStack, type SyncStack } from "../tests/it/sync-stack";
import { waitFor } from "../tests/it/wait";
import { UpdatesPoller } from "./updates";

const pod = inject("pod");
const context = { "@base": "https://vocab.example/vocab/l/", "@vocab": "#" };
let loopback: LoopbackHost;
let webId: string;
let stack: SyncStack;

beforeAll(async () => {
  loopback = await signInForTest(pod);
  webId = await storageProfile(pod, "replication");
  stack = await startSyncStack([pod.base]);
});
afterAll(async () => {
  await stack?.stop();
  await loopback.close();
});

const json = { "content-type": "application/json" };

interface Outage {
  request: RequestFn;
  down(): Promise<void>;
  up(): Promise<void>;
  /** The statuses the reported failures may carry (none: the connection failed). */
  statuses: (number | undefined)[];
}

// The gateway stopped (connections refused); the engine behind it stopped (the
// open long poll breaks off, then 502); a proxy in front answering 503 for a while.
function gatewayStopped(): Outage {
  return { request: authFetch, down: () => stack.gateway.stop(), up: () => stack.gateway.resume(), statuses: [undefined] };
}
function engineStopped(): Outage {
  return { request: authFetch, down: () => stack.engine.stop(), up: () => stack.engine.resume(), statuses: [undefined, 502] };
}
function unavailable(url: string): Outage {
  let out = false;
  return {
    request: async (u, i) => (out ? new Response('{"error":"unavailable","reason":"maintenance"}', { status: 503, headers: json }) : authFetch(u, i)),
    down: async () => {
      out = true;
      // A change behind the proxy ends the pull's open long poll, so that it asks again and meets the 503.
      const res = await authFetch(`${url}/meanwhile`, { method: "PUT", headers: json, body: JSON.stringify({ "@id": "meanwhile" }) });
      expect(res.ok).toBe(true);
    },
    up: async () => void (out = false),
    statuses: [503],
  };
}

// A store of its own site, signed in, replicating as `sync` says.
function liveStore(sync: StoreConfig["sync"]): Store {
  return new Store({
    graph: `driftmark/live-${crypto.randomUUID()}`,
    context,
    container: `driftmark-data/live-${crypto.randomUUID().slice(0, 8)}/`,
    adapter: "memory",
    session: { info: { webId }, fetch: authFetch },
    sync,
  });
}

type Following = (url: string, siteId: string, request: RequestFn) => { sync: NonNullable<StoreConfig["sync"]>; stop(): void };

const followings: [string, Following][] = [
  ["holding its own change feed", (url, _siteId, request) => ({ sync: { url, fetch: request }, stop: () => undefined })],
  [
    "told by the account's updates request",
    (url, siteId, request) => {
      const poller = new UpdatesPoller(stack.info.gateway, request);
      return { sync: { url, fetch: request, updates: poller.feed(siteId) }, stop: () => poller.stop() };
    },
  ],
];

describe.each(followings)("a store %s", (_how, follow) => {
  it.each([
    ["the sync server stops", gatewayStopped],
    ["the engine behind it stops", engineStopped],
    ["the sync server answers 503", unavailable],
  ])("when %s: offline, one error per direction, then back by itself", { timeout: 90_000 }, async (_name, make) => {
    const siteId = `t-${crypto.randomUUID().slice(0, 8)}`;
    const { url } = await claimSite(stack.info, authFetch, pod.webId, siteId);
    const outage = make(url);
    const following = follow(url, siteId, outage.request);
    const store = liveStore(following.sync);
    const states: ReplicationState[] = [];
    const errors: StoreEvents["sync-error"][] = [];
    store.on("replication", (p) => void states.push(p.state));
    store.on("sync-error", (p) => void (p.stage === "replication" && errors.push(p)));
    try {
      expect((await store.ready()).ok).toBe(true);
      await store.post({ "@id": "before", title: "online" });
      await waitFor(async () => (await authFetch(`${url}/before`)).ok, 10_000, "pushed while online");
      await waitFor(() => states.at(-1) === "idle", 10_000, "idle while online");
      expect(errors).toEqual([]);
      states.length = 0;

      await outage.down();
      await waitFor(() => states.includes("offline"), 15_000, "offline once the server is gone");
      // A write while the server is away makes the push direction fail as well.
      await store.post({ "@id": "during", title: "written offline" });
      // Long enough for both directions to retry several times.
      await new Promise((r) => setTimeout(r, 6000));
      expect(states.at(-1)).toBe("offline");
      expect(errors).toHaveLength(2);
      for (const e of errors) expect(outage.statuses).toContain((e.error as { status?: number }).status);

      await outage.up();
      await waitFor(async () => (await authFetch(`${url}/during`)).ok, 30_000, "the offline write reaches the server");
      const down = { "@id": "down", title: "from the server" };
      expect((await authFetch(`${url}/down`, { method: "PUT", headers: json, body: JSON.stringify(down) })).ok).toBe(true);
      await waitFor(async () => (await store.get("down")) !== undefined, 30_000, "pulled after the outage");
      await waitFor(() => states.at(-1) === "idle", 10_000, "idle after the outage");
      expect(states.slice(states.indexOf("offline") + 1).filter((s) => s === "offline")).toEqual([]);
      // The outage was reported; the retries that mended it were not.
      expect(errors).toHaveLength(2);
    } finally {
      await outage.up();
      await store.clear();
      following.stop();
    }
  });

  it("a sync server that stops accepting the session ends replication with one error", { timeout: 60_000 }, async () => {
    const siteId = `t-${crypto.randomUUID().slice(0, 8)}`;
    const { url } = await claimSite(stack.info, authFetch, pod.webId, siteId);
    let refused = false;
    // Stands in for the gateway refusing an expired session.
    const request: RequestFn = async (u, i) =>
      refused ? new Response('{"error":"unauthorized","reason":"session expired"}', { status: 401, headers: json }) : authFetch(u, i);
    const following = follow(url, siteId, request);
    const store = liveStore(following.sync);
    const errors: StoreEvents["sync-error"][] = [];
    store.on("sync-error", (p) => void (p.stage === "replication" && errors.push(p)));
    try {
      expect((await store.ready()).ok).toBe(true);
      refused = true;
      // Both directions meet the refusal: the pull after a change on the server, the push with a local write.
      expect((await authFetch(`${url}/remote`, { method: "PUT", headers: json, body: JSON.stringify({ "@id": "remote" }) })).ok).toBe(true);
      await store.post({ "@id": "local", title: "l" });
      await waitFor(() => errors.length > 0, 15_000, "the refusal reported");
      await new Promise((r) => setTimeout(r, 3000));
      expect(errors).toHaveLength(1);
      expect(errors[0].error).toMatchObject({ status: 401 });
    } finally {
      await store.clear();
      following.stop();
    }
  });
});
