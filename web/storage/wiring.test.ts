// A store's events as the user hears of them: notices with their levels and
// texts, told once per store instance, and the store's sync status.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../tests/it/memory-databases";
import { Store, type StoreEvent, type StoreEvents } from "../store";
import { combinedStatus, type OpenStore } from "./stores";
import { storageState, resetStorageState, type SyncStatus } from "./state";
import { wireStore } from "./wiring";

class EmittingStore extends Store {
  fire<E extends StoreEvent>(event: E, payload: StoreEvents[E]): void {
    this.events.emit(event, payload);
  }
}

let store: EmittingStore;
let open: OpenStore;

beforeEach(() => {
  resetStorageState();
  store = new EmittingStore({ graph: `driftmark/w-${crypto.randomUUID()}`, context: {}, container: "", adapter: "memory" });
  open = { store, label: "blog", siteId: undefined, syncing: true, status: "active", gone: false, once: new Set(), detach: () => {}, users: 0, closing: false };
  open.detach = wireStore(open);
});
afterEach(async () => {
  open.detach();
  await store.clear();
});

const notices = () => storageState().syncNotices.map((n) => [n.level, n.message]).reverse();
const err = (message: string, extra: { status?: number; name?: string } = {}) => Object.assign(new Error(message), extra);
const replication = (error: unknown) => store.fire("sync-error", { stage: "replication", error });

describe("sync errors of replication", () => {
  it.each<[string, unknown[], SyncStatus | undefined, [string, string][]]>([
    [
      "401 stops, and is told once",
      [err("no", { status: 401, name: "unauthorized" }), err("no", { status: 401, name: "unauthorized" })],
      "stopped",
      [["error", "blog: the sync server refused your session; sign in again to resume syncing."]],
    ],
    [
      "403 stops, and is told once",
      [err("no", { status: 403, name: "forbidden" }), err("no", { status: 403, name: "forbidden" })],
      "stopped",
      [["error", "blog: this account isn't allowed on the sync server (check Settings → Sync)."]],
    ],
    [
      "a refused document is a warning once per text, and keeps the status",
      [err("denied: a"), err("denied: a"), err("denied: b")],
      "active",
      [
        ["warning", "blog: the sync server refused a change (denied: a)."],
        ["warning", "blog: the sync server refused a change (denied: b)."],
      ],
    ],
    [
      "a server answer is an error once per status",
      [err("Bad Gateway", { status: 502, name: "bad_gateway" }), err("again", { status: 502 }), err("down", { status: 503 })],
      "offline",
      [
        ["error", "blog: sync server problem: Bad Gateway (502 bad_gateway)"],
        ["error", "blog: sync server problem: down (503)"],
      ],
    ],
    [
      "no answer at all is retrying, once",
      [new TypeError("Failed to fetch"), new TypeError("Failed to fetch")],
      "offline",
      [["retrying", "blog: sync server problem: Failed to fetch (retrying)"]],
    ],
  ])("%s", (_what, errors, status, told) => {
    for (const e of errors) replication(e);
    expect(open.status).toBe(status);
    expect(notices()).toEqual(told);
  });

  it("410 marks the settings store gone, once, and no status comes back", () => {
    replication(err("gone", { status: 410, name: "forbidden" }));
    replication(err("gone", { status: 410, name: "forbidden" }));
    store.fire("replication", { state: "idle" });
    expect(open).toMatchObject({ gone: true, status: undefined });
    expect(notices()).toEqual([["info", "blog: the sync server says this was deleted."]]);
  });

  it("replication states become the status", () => {
    for (const state of ["offline", "idle"] as const) {
      store.fire("replication", { state });
      expect(open.status).toBe(state);
    }
  });
});

describe("other sync errors", () => {
  it("tells a pod refusal once, whatever its stage", () => {
    store.fire("sync-error", { stage: "import", error: err("GET x → 401", { status: 401 }) });
    store.fire("sync-error", { id: "a", error: err("PUT a → 403", { status: 403 }) });
    expect(notices()).toEqual([["error", "blog: your pod session expired or lacks access; sign in again to resume syncing."]]);
  });

  it("tells once per retry-or-not, stage and document", () => {
    const failed = err("PUT https://pod/a → 503", { status: 503 });
    store.fire("sync-error", { id: "a", error: failed, retryIn: 1000 });
    store.fire("sync-error", { id: "a", error: failed, retryIn: 2000 });
    store.fire("sync-error", { id: "a", error: err("no RDF") });
    store.fire("sync-error", { stage: "compact", error: err("disk full") });
    store.fire("sync-error", { stage: "import", id: "b", error: err("broken", { name: "TypeError" }) });
    expect(notices()).toEqual([
      ["retrying", "blog: sync problem with “a”: PUT https://pod/a → 503 (retrying)"],
      ["error", "blog: sync problem with “a”: no RDF"],
      ["error", "blog: sync problem: disk full"],
      ["error", "blog: sync problem with “b”: broken"],
    ]);
    expect(open.status).toBe("active");
  });
});

describe("the pod layout", () => {
  it("warns once per reason of an unfinished move, and tells of a finished one", () => {
    store.fire("migration-incomplete", { reason: "pending", pending: ["a", "b"] });
    store.fire("migration-incomplete", { reason: "pending", pending: ["a"] });
    store.fire("migration-incomplete", { reason: "legacy-changed" });
    store.fire("migrated", { count: 3, archiveUrl: "https://pod.example/driftmark-archive/blog-0.2.nq" });
    expect(notices()).toEqual([
      ["warning", "blog: moving to the new pod layout didn't finish (pending, 2 items). It will try again next time."],
      ["warning", "blog: moving to the new pod layout didn't finish (legacy-changed). It will try again next time."],
      ["info", "blog: moved 3 items to the new pod layout."],
    ]);
  });

  it("logs a change made in the pod outside once per document", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    store.fire("outside-change", { id: "a", url: "u" });
    store.fire("outside-change", { id: "a", url: "u" });
    store.fire("outside-change", { id: "b", url: "u" });
    expect(info.mock.calls.map((c) => c[0])).toEqual([
      "sync: blog: “a” changed in the pod outside driftmark; keeping this device's copy",
      "sync: blog: “b” changed in the pod outside driftmark; keeping this device's copy",
    ]);
    info.mockRestore();
  });

  it("a new store instance tells again", () => {
    replication(err("no", { status: 401 }));
    open.detach();
    const again: OpenStore = { ...open, once: new Set() };
    again.detach = wireStore(again);
    replication(err("no", { status: 401 }));
    again.detach();
    expect(notices()).toHaveLength(2);
  });
});

describe("the combined sync status", () => {
  it.each<[(SyncStatus | undefined)[], SyncStatus]>([
    [["offline", "active"], "offline"],
    [["active", "stopped", "idle"], "stopped"],
    [["offline", "stopped"], "offline"],
    [["idle", "active"], "active"],
    [["idle", undefined], "idle"],
    [[], "idle"],
  ])("%j gives %s", (statuses, want) => {
    expect(combinedStatus(statuses)).toBe(want);
  });
});
