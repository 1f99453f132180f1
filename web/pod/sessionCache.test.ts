// Two windows in one process: two instances of the cache module over one
// database (fake-indexeddb stands in for the web view's) and one channel name.
import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { generateKeyPair } from "./dpop";
import { loadSessionRecord, type SessionRecord } from "./sessionStore";

type Cache = typeof import("./sessionCache");

async function windowInstance(): Promise<Cache> {
  vi.resetModules();
  const cache = await import("./sessionCache");
  cache.listenToOtherWindows();
  return cache;
}

async function record(clientId = "client-1"): Promise<SessionRecord> {
  const { keyPair, jwk } = await generateKeyPair();
  return {
    keyPair,
    jwk,
    session: {
      webId: "https://pod.example/alice/profile/card#me",
      accessToken: "access-1",
      refreshToken: "refresh-1",
      issuer: "https://id.example",
      tokenEndpoint: "https://id.example/token",
      clientId,
      expiresAt: Date.now() + 600_000,
    },
  };
}

let a: Cache;
let b: Cache;
beforeEach(async () => {
  a = await windowInstance();
  b = await windowInstance();
  await a.clearSession();
  await vi.waitFor(async () => expect(await b.readSession()).toBeNull());
});

describe("session cache across windows", () => {
  it("a window that cached none reads the session another window saved", async () => {
    expect(await b.readSession()).toBeNull();
    const saved = await record();
    await a.saveSession(saved);
    await vi.waitFor(async () => expect((await b.readSession())?.session).toEqual(saved.session));
  });

  it("takes refreshed tokens from another window and keeps its own key pair", async () => {
    const first = await record();
    await a.saveSession(first);
    await vi.waitFor(async () => expect(await b.readSession()).not.toBeNull());
    const mine = (await b.readSession())!;

    const refreshed = { ...first, session: { ...first.session, accessToken: "access-2" } };
    await a.saveSession(refreshed);
    await vi.waitFor(async () => expect((await b.readSession())!.session.accessToken).toBe("access-2"));
    expect((await b.readSession())!.keyPair).toBe(mine.keyPair);
  });

  it("reloads from the store when another window signed in as another client", async () => {
    await a.saveSession(await record("client-1"));
    await vi.waitFor(async () => expect((await b.readSession())?.session.clientId).toBe("client-1"));
    await a.saveSession(await record("client-2"));
    await vi.waitFor(async () => expect((await b.readSession())?.session.clientId).toBe("client-2"));
  });

  it("reads none in every other window after one signs out", async () => {
    await a.saveSession(await record());
    await vi.waitFor(async () => expect(await b.readSession()).not.toBeNull());
    await a.clearSession();
    await vi.waitFor(async () => expect(await b.readSession()).toBeNull());
    expect(await a.readSession()).toBeNull();
  });

  it("shares one load among concurrent readers", async () => {
    await a.saveSession(await record());
    const c = await windowInstance();
    const reads = await Promise.all([c.readSession(), c.readSession(), c.readSession()]);
    expect(reads[0]).not.toBeNull();
    expect(reads[1]).toBe(reads[0]);
    expect(reads[2]).toBe(reads[0]);
  });
});

describe("saving a refreshed session", () => {
  const refreshed = (r: SessionRecord): SessionRecord => ({
    ...r,
    session: { ...r.session, accessToken: "access-2", refreshToken: "refresh-2" },
  });
  type Stored = { clientId: string; accessToken: string } | null;

  it.each<[string, () => Promise<unknown>, Stored]>([
    ["nothing changed meanwhile", async () => {}, { clientId: "client-1", accessToken: "access-2" }],
    ["another window signed out", () => b.clearSession(), null],
    [
      "another window signed in as another client",
      async () => b.saveSession(await record("client-2")),
      { clientId: "client-2", accessToken: "access-1" },
    ],
    // The clear is only begun: the answer must not land between its start and its end.
    ["this window began signing out", async () => void a.clearSession(), null],
  ])("when %s", async (_case, meanwhile, want) => {
    const from = await record();
    await a.saveSession(from);
    const started = a.sessionGeneration();
    await meanwhile();
    const saved = await a.saveRefreshedSession(started, from, refreshed(from));
    expect(saved).toBe(want?.accessToken === "access-2");
    const tokens = (r: SessionRecord | null): Stored =>
      r && { clientId: r.session.clientId, accessToken: r.session.accessToken };
    await vi.waitFor(async () => expect(tokens(await loadSessionRecord())).toEqual(want));
    await vi.waitFor(async () => expect(tokens(await b.readSession())).toEqual(want));
  });
});
