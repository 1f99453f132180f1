// Stores that pull when the account's one updates request says their database
// moved, against the run's sync server: no store holds a change feed, the
// request follows stores as they come and go, and a server without the route
// still brings changes, only later.
import { afterEach, beforeAll, expect, inject, it } from "vitest";
import "../tests/it/memory-databases";
import type { RequestFn } from "../lib";
import { Store, type ReplicationState } from "../store";
import { authFetch, signInForTest, storageProfile } from "../tests/it/signed-in";
import { claimSite } from "../tests/it/sync-stack";
import { waitFor } from "../tests/it/wait";
import { UpdatesPoller } from "./updates";

const pod = inject("pod");
const sync = inject("syncServer");
const context = { "@base": "https://vocab.example/vocab/u/", "@vocab": "#" };
const json = { "content-type": "application/json" };
let webId: string;

beforeAll(async () => {
  const loopback = await signInForTest(pod);
  webId = await storageProfile(pod, "updates");
  return () => loopback.close();
});

/** The requests a function sends: all of them, and those not answered yet. */
function counting(inner: RequestFn = authFetch): { request: RequestFn; sent: string[]; open: Map<string, number> } {
  const sent: string[] = [];
  const open = new Map<string, number>();
  const request: RequestFn = async (url, init) => {
    const kind = url.includes("/me/updates") ? "updates" : url.includes("feed=longpoll") ? "longpoll" : "other";
    sent.push(kind);
    open.set(kind, (open.get(kind) ?? 0) + 1);
    try {
      const res = await inner(url, init);
      // A held request is over once its body is.
      await res.clone().arrayBuffer().catch(() => undefined);
      return res;
    } finally {
      open.set(kind, open.get(kind)! - 1);
    }
  };
  return { request, sent, open };
}

interface Followed {
  store: Store;
  url: string;
  state: () => ReplicationState | undefined;
}

const made: { store: Store; poller: UpdatesPoller }[] = [];
afterEach(async () => {
  for (const { store, poller } of made.splice(0)) {
    await store.clear();
    poller.stop();
  }
});

async function followed(poller: UpdatesPoller, request: RequestFn): Promise<Followed> {
  const siteId = `u-${crypto.randomUUID().slice(0, 8)}`;
  const { url } = await claimSite(sync, authFetch, pod.webId, siteId);
  const store = new Store({
    graph: `driftmark/${siteId}`,
    context,
    container: `driftmark-data/${siteId}/`,
    adapter: "memory",
    session: { info: { webId }, fetch: authFetch },
    sync: { url, fetch: request, updates: poller.feed(siteId) },
  });
  made.push({ store, poller });
  let state: ReplicationState | undefined;
  store.on("replication", (p) => void (state = p.state));
  expect((await store.ready()).ok).toBe(true);
  return { store, url, state: () => state };
}

async function writeElsewhere(url: string, id: string): Promise<void> {
  const res = await authFetch(`${url}/${id}`, { method: "PUT", headers: json, body: JSON.stringify({ "@id": id, title: id }) });
  expect(res.ok).toBe(true);
}

it("follows every store through one held request, and brings each its database's changes", { timeout: 60_000 }, async () => {
  const { request, sent, open } = counting();
  const poller = new UpdatesPoller(sync.gateway, request);
  const stores = [await followed(poller, request), await followed(poller, request), await followed(poller, request)];
  await waitFor(() => stores.every((s) => s.state() === "idle") && open.get("updates") === 1, 10_000, "all idle, one request held");

  await writeElsewhere(stores[1].url, "from-elsewhere");
  await waitFor(async () => (await stores[1].store.get("from-elsewhere")) !== undefined, 10_000, "the change pulled");
  // A store opened now joins the request.
  const late = await followed(poller, request);
  await waitFor(() => late.state() === "idle", 10_000, "the late store idle");
  await writeElsewhere(late.url, "for-the-late-one");
  await waitFor(async () => (await late.store.get("for-the-late-one")) !== undefined, 10_000, "the late store's change pulled");

  expect(await stores[0].store.get("from-elsewhere")).toBeUndefined();
  expect(sent).not.toContain("longpoll");
  await waitFor(() => open.get("updates") === 1, 5_000, "one request held again");
  // Once no store is left to follow, no request is held.
  for (const { store } of made.splice(0)) await store.clear();
  await waitFor(() => open.get("updates") === 0, 5_000, "the request let go");
});

it("brings changes from a server without the updates route, asking it less often each time", { timeout: 60_000 }, async () => {
  // Stands in for an older sync server: the route answers 404.
  const older: RequestFn = async (url, init) =>
    url.includes("/me/updates") ? new Response('{"error":"not_found","reason":"no such route"}', { status: 404, headers: json }) : authFetch(url, init);
  const { request, sent } = counting(older);
  const poller = new UpdatesPoller(sync.gateway, request);
  const site = await followed(poller, request);
  await writeElsewhere(site.url, "despite-404");
  await waitFor(async () => (await site.store.get("despite-404")) !== undefined, 20_000, "the change pulled");
  const asked = sent.filter((k) => k === "updates").length;
  await new Promise((r) => setTimeout(r, 4000));
  // 1 s, 2 s, 4 s, … between requests, however quickly the store pulls.
  expect(sent.filter((k) => k === "updates").length - asked).toBeLessThanOrEqual(3);
  expect(site.state()).toBe("idle");
});
