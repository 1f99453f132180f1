// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RequestFn } from "../lib";
import {
  ADDRESS_REFUSED,
  BODY_LIMIT,
  claimSite,
  defaultSyncServer,
  deleteSiteOnServer,
  ensureAccount,
  isAcceptableAddress,
  onSyncServerAddressChange,
  setSyncServerAddress,
  siteState,
  syncServerAddress,
  SyncServerError,
} from "./syncServer";

const KEY = "driftmark.syncServer";
// Injected as the host would, after the module was imported.
const DEFAULT = "https://sync.default.example/";

beforeEach(() => {
  window.__KELVANE_SETTINGS__ = { syncServer: DEFAULT };
  localStorage.clear();
});
afterEach(() => {
  delete window.__KELVANE_SETTINGS__;
  localStorage.clear();
});

describe("acceptable sync server addresses", () => {
  it.each([
    "https://sync.example",
    "https://sync.example/",
    "https://sync.example:8443/couch/base",
    "http://localhost:5985",
    "http://127.0.0.1:5985/",
    "HTTP://LOCALHOST:5985",
  ])("accepts %s", (text) => {
    expect(isAcceptableAddress(text)).toBe(true);
  });

  it.each([
    ["plain http elsewhere", "http://sync.example"],
    ["plain http on a look-alike host", "http://localhost.example"],
    ["plain http on another loopback address", "http://127.0.0.2:5985"],
    ["a query", "https://sync.example/?db=x"],
    ["a bare ?", "https://sync.example/?"],
    ["a fragment", "https://sync.example/#top"],
    ["a bare #", "https://sync.example/#"],
    ["a user name", "https://alice@sync.example"],
    ["a user name and password", "https://alice:secret@sync.example"],
    ["a password alone", "https://:secret@sync.example"],
    ["an empty user part", "https://@sync.example"],
    ["another scheme", "ftp://sync.example"],
    ["a scheme without a host", "file:///etc/passwd"],
    ["no scheme", "sync.example"],
    ["garbage", "not an address at all"],
    ["nothing", ""],
  ])("refuses %s", (_, text) => {
    expect(isAcceptableAddress(text)).toBe(false);
  });

  it("keeps an @ in the path, which names no user", () => {
    expect(isAcceptableAddress("https://sync.example/a@b")).toBe(true);
  });
});

describe("setting the sync server address", () => {
  it.each([
    ["the default with a trailing /", "https://sync.default.example/", null],
    ["the default without it", "https://sync.default.example", null],
    ["the default with several and spaces", "  https://sync.default.example/// ", null],
    ["empty text", "", null],
    ["blank text", "   ", null],
    ["another server", " https://sync.mine.example/ ", "https://sync.mine.example"],
    ["a server under a path", "https://sync.mine.example/couch//", "https://sync.mine.example/couch"],
    ["a loopback server", "http://127.0.0.1:5985/", "http://127.0.0.1:5985"],
  ])("%s", (_, text, stored) => {
    localStorage.setItem(KEY, "https://earlier.example");
    setSyncServerAddress(text);
    expect(localStorage.getItem(KEY)).toBe(stored);
    expect(syncServerAddress()).toBe(stored ?? DEFAULT);
  });

  it.each(["http://sync.example", "https://sync.example/?", "https://alice@sync.example", "https://sync.example/#x", "garbage"])(
    "refuses %s and keeps the stored address",
    (text) => {
      localStorage.setItem(KEY, "https://earlier.example");
      expect(() => setSyncServerAddress(text)).toThrow(new Error(ADDRESS_REFUSED));
      expect(localStorage.getItem(KEY)).toBe("https://earlier.example");
    },
  );

  it("reads the default in force at the time of the call", () => {
    window.__KELVANE_SETTINGS__ = { syncServer: "http://127.0.0.1:5985/" };
    expect(defaultSyncServer()).toBe("http://127.0.0.1:5985/");
    localStorage.setItem(KEY, "https://earlier.example");
    setSyncServerAddress("http://127.0.0.1:5985");
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    ["nothing stored", null, DEFAULT],
    ["an acceptable address", "https://sync.mine.example", "https://sync.mine.example"],
    ["an address that is no longer acceptable", "http://sync.mine.example", DEFAULT],
    ["garbage", "{}", DEFAULT],
  ])("reading with %s gives the right server", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(syncServerAddress()).toBe(expected);
  });

  it("tells listeners of changes only, and stops when unsubscribed", () => {
    let heard = 0;
    const stopFailing = onSyncServerAddressChange(() => {
      throw new Error("a listener's own fault");
    });
    const stop = onSyncServerAddressChange(() => void heard++);
    setSyncServerAddress(DEFAULT); // nothing was stored: no change
    expect(heard).toBe(0);
    setSyncServerAddress("https://sync.mine.example/");
    expect(heard).toBe(1);
    setSyncServerAddress("https://sync.mine.example"); // the same stored value
    expect(heard).toBe(1);
    expect(() => setSyncServerAddress("http://nope.example")).toThrow(ADDRESS_REFUSED);
    expect(heard).toBe(1);
    setSyncServerAddress("");
    expect(heard).toBe(2);
    stop();
    stopFailing();
    setSyncServerAddress("https://sync.other.example");
    expect(heard).toBe(2);
  });
});

describe("sync server errors", () => {
  it.each([
    [401, "unauthorized"],
    [403, "forbidden"],
    [410, "forbidden"],
    [404, "Error"],
    [500, "Error"],
    [undefined, "Error"],
  ])("status %s is named %s", (status, name) => {
    const err = new SyncServerError("sync server: settings: x", status);
    expect(err).toBeInstanceOf(Error);
    expect(err.name).toBe(name);
    expect(err.status).toBe(status);
    expect(err.message).toBe("sync server: settings: x");
  });

  // The real server answers its errors with short JSON; these bodies and
  // statuses it cannot be made to give, so a local function stands in for it.
  const answering =
    (status: number, body: string): RequestFn =>
    async () =>
      new Response(body, { status });
  const SERVER = "https://sync.example//";
  const long = "x".repeat(BODY_LIMIT + 50);

  it.each([
    ["settings", () => ensureAccount(SERVER, answering(500, "  engine down \n")), "sync server: settings: 500 engine down", 500],
    ["a claim", () => claimSite(SERVER, answering(503, ""), "blog"), "sync server: blog: 503", 503],
    ["a deleted claim", () => claimSite(SERVER, answering(410, " gone "), "blog"), "sync server: blog was deleted: 410 gone", 410],
    ["a state", () => siteState(SERVER, answering(502, long), "blog"), `sync server: blog: 502 ${"x".repeat(BODY_LIMIT)}…`, 502],
    ["a deletion", () => deleteSiteOnServer(SERVER, answering(409, "busy"), "blog"), "sync server: delete blog: 409 busy", 409],
  ])("a failed answer to %s becomes its error text", async (_, call, message, status) => {
    const err = await call().then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(SyncServerError);
    expect(err).toMatchObject({ message, status });
  });

});
