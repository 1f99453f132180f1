// Builder packages fetched from a real loopback publisher that counts what it
// was asked for, kept in the device store (fake-indexeddb) and listed.
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type AddressInfo, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  configureBuilders,
  fetchPackage,
  fetchUpdateFeed,
  forgetBuiltIns,
  installBuilderFromUrl,
  keepUpdateFeed,
  listAvailableBuilders,
  loadPackage,
  PackageCheckError,
  pickBuilderUpdate,
  removeInstalledBuilder,
  resolveBuilderUrl,
  todaysUpdateFeed,
} from "..";
import { countingHost, type CountingHost } from "../../tests/it/counting-host";
import { fetchBuilderUpdate, installBuilderUpdate, type UpdateEntry } from "./updates";
import { FIXTURE_FILES, integrityOf, writePackage } from "../../tests/it/builder-packages";

const PUBLISHED = "https://builders.kelvane.app";
const plain = (url: string, init?: RequestInit) => fetch(url, init);

let root: string;
let host: CountingHost;
const at = (path: string) => `${host.url}/${path}`;
const write = (path: string, text: string) => writeFileSync(join(root, path), text);

function deleteStore(): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase("driftmark-builders");
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error("driftmark-builders is still open"));
  });
}

async function refusal(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (err) {
    return err as Error;
  }
  throw new Error("it was not refused");
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "builders-"));
  host = await countingHost(root);
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: { builderPublisherHost: host.url } });
  configureBuilders({ fetch: plain, builtInBase: () => at("shipped/") });
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await host.close();
  rmSync(root, { recursive: true, force: true });
});
beforeEach(async () => {
  rmSync(root, { recursive: true, force: true });
  mkdirSync(root);
  forgetBuiltIns();
  await deleteStore();
  host.requests.length = 0;
});
afterEach(() => vi.restoreAllMocks());

describe("fetching a package", () => {
  it("reads the manifest and then each file in manifest order, beside the manifest", async () => {
    const written = writePackage(root, "p/0.1.0", { files: { "z.js": "1", "builder.js": "2", "assets/a.css": "3" } });
    const pkg = await fetchPackage(at("p/0.1.0/driftmark.builder.json"), plain, written.integrity);
    expect(host.requests).toEqual(["/p/0.1.0/driftmark.builder.json", "/p/0.1.0/z.js", "/p/0.1.0/builder.js", "/p/0.1.0/assets/a.css"]);
    expect(pkg).toMatchObject({ url: at("p/0.1.0/driftmark.builder.json"), integrity: written.integrity, manifest: written.manifest });
    expect(new TextDecoder().decode(pkg.files.get("assets/a.css"))).toBe("3");
    expect(await integrityOf(pkg.manifestBytes)).toBe(written.integrity);
  });

  it.each([
    ["a .. segment", { "a/../../x.js": "x" }, "manifest: unsafe path a/../../x.js"],
    ["a leading slash", { "/x.js": "x" }, "manifest: unsafe path /x.js"],
    ["a drive letter", { "C:/x.js": "x" }, "manifest: unsafe path C:/x.js"],
    ["a scheme", { "http://127.0.0.1:9/x.js": "x" }, "manifest: unsafe path http://127.0.0.1:9/x.js"],
    ["a backslash", { "sub\\x.js": "x" }, "manifest: unsafe path sub\\x.js"],
  ])("refuses a manifest listing a path with %s before it requests any file", async (_, unsafe, problem) => {
    // Written by hand: the unsafe path must not reach the disk.
    writePackage(root, "p/0.1.0");
    const listed = { "builder.js": integrityOf(FIXTURE_FILES["builder.js"]), ...Object.fromEntries(Object.keys(unsafe).map((k) => [k, integrityOf("x")])) };
    write("p/0.1.0/driftmark.builder.json", JSON.stringify({ manifest: 2, name: "F", version: "0.1.0", ontology: "o", entry: "builder.js", files: listed }));
    const err = await refusal(fetchPackage(at("p/0.1.0/driftmark.builder.json"), plain));
    expect(err).toBeInstanceOf(PackageCheckError);
    expect((err as PackageCheckError).problems).toEqual([problem]);
    expect(host.requests).toEqual(["/p/0.1.0/driftmark.builder.json"]);
  });

  it("refuses a manifest whose entry is not among its files, and one that is not JSON, with nothing else requested", async () => {
    writePackage(root, "p/0.1.0", { manifest: { entry: "main.js" } });
    writePackage(root, "q/0.1.0");
    write("q/0.1.0/driftmark.builder.json", "<html>");
    const entry = await refusal(fetchPackage(at("p/0.1.0/driftmark.builder.json"), plain));
    const html = await refusal(fetchPackage(at("q/0.1.0/driftmark.builder.json"), plain));
    expect([entry.message, html.message]).toEqual([
      "manifest: entry main.js isn't listed in files",
      `not a builder manifest: ${at("q/0.1.0/driftmark.builder.json")}`,
    ]);
    expect(html).toBeInstanceOf(PackageCheckError);
    expect(host.requests).toEqual(["/p/0.1.0/driftmark.builder.json", "/q/0.1.0/driftmark.builder.json"]);
  });

  it("names every file whose bytes are not the listed ones, and a file that is not there", async () => {
    writePackage(root, "p/0.1.0");
    write("p/0.1.0/builder.js", "export const build = () => [];\n");
    write("p/0.1.0/assets/site.css", "p { color: red; }\n");
    const err = await refusal(fetchPackage(at("p/0.1.0/driftmark.builder.json"), plain));
    expect(err).toBeInstanceOf(PackageCheckError);
    expect((err as PackageCheckError).problems).toEqual(["hash mismatch: builder.js", "hash mismatch: assets/site.css"]);

    rmSync(join(root, "p/0.1.0/assets/site.css"));
    host.requests.length = 0;
    await expect(fetchPackage(at("p/0.1.0/driftmark.builder.json"), plain)).rejects.toThrow(
      `GET ${at("p/0.1.0/assets/site.css")} → 404`,
    );
    await expect(fetchPackage(at("gone/driftmark.builder.json"), plain)).rejects.toThrow(`GET ${at("gone/driftmark.builder.json")} → 404`);
  });
});

describe("installing from a URL", () => {
  it("installs the newest version of a feed under its manifest URL, whatever the feed's order and ranges", async () => {
    const entry = (version: string, extra = {}) => ({
      version,
      manifest: `${version}/driftmark.builder.json`,
      integrity: writePackage(root, `fx/${version}`, { manifest: { version } }).integrity,
      ...extra,
    });
    write("fx/versions.json", JSON.stringify({ name: "Fx", versions: [entry("0.2.0"), entry("0.10.0", { ontologyVersion: "^9.0" }), entry("0.9.0")] }));
    // The published address, read from the configured publisher host.
    const record = await installBuilderFromUrl(` ${PUBLISHED}/fx/versions.json `);
    expect(record).toMatchObject({ id: `${PUBLISHED}/fx/0.10.0/driftmark.builder.json`, version: "0.10.0", source: "url" });
    expect(host.requests[0]).toBe("/fx/versions.json");
    expect(await listAvailableBuilders()).toEqual([record]);
  });

  it.each<[string, unknown, string]>([
    ["every entry lacks an integrity", { versions: [{ version: "1.0.0", manifest: "1.0.0/driftmark.builder.json" }] }, "FEED has no installable versions"],
    ["no entries", { versions: [] }, "FEED has no installable versions"],
    ["a version is not like 1.2.3", { versions: [{ version: "1.0", manifest: "m.json", integrity: "sha256-x" }] }, '"1.0" isn\'t a version like 1.2.3'],
    ["it is neither manifest nor feed", "not json", "not a builder manifest or versions URL: FEED"],
  ])("refuses a pasted URL when %s", async (_, feed, text) => {
    write("versions.json", typeof feed === "string" ? feed : JSON.stringify(feed));
    const err = await refusal(resolveBuilderUrl(at("versions.json")));
    expect(err.message).toBe(text.replace("FEED", at("versions.json")));
    expect(host.requests).toEqual(["/versions.json"]);
  });

  it("installs what was shown, and refuses a manifest that changed since", async () => {
    const written = writePackage(root, "p/0.1.0");
    const url = at("p/0.1.0/driftmark.builder.json");
    const shown = await resolveBuilderUrl(url);
    expect(shown).toMatchObject({ url, integrity: written.integrity, manifest: written.manifest });
    const changed = writePackage(root, "p/0.1.0", { manifest: { description: "Changed" } });
    const err = await refusal(installBuilderFromUrl(url, shown.integrity));
    expect(err).toBeInstanceOf(PackageCheckError);
    expect(err.message).toBe(`the package at ${url} has changed since it was installed (expected ${written.integrity}, got ${changed.integrity})`);
    // Nothing partial is kept.
    expect(await listAvailableBuilders()).toEqual([]);
  });
});

describe("the device store", () => {
  it("loads a URL builder pinned to a package it holds without a request, and fetches one it lacks", async () => {
    const first = writePackage(root, "p/0.1.0");
    const url = at("p/0.1.0/driftmark.builder.json");
    const record = await installBuilderFromUrl(url);
    host.requests.length = 0;
    const kept = await loadPackage(record);
    expect(host.requests).toEqual([]);
    expect(kept.manifest).toEqual(first.manifest);
    expect([...kept.files.keys()]).toEqual(Object.keys(FIXTURE_FILES));

    // A pin the store does not hold: fetched, checked against the pin, then kept.
    const second = writePackage(root, "p/0.1.0", { manifest: { version: "0.1.1" } });
    await loadPackage(record, second.integrity);
    expect(host.requests).toHaveLength(3);
    host.requests.length = 0;
    expect((await loadPackage(record, second.integrity)).manifest.version).toBe("0.1.1");
    expect(host.requests).toEqual([]);
  });

  it("keeps a package shared by two installed URLs until the last one is removed", async () => {
    writePackage(root, "a/0.1.0");
    cpSync(join(root, "a"), join(root, "b"), { recursive: true });
    const a = await installBuilderFromUrl(at("a/0.1.0/driftmark.builder.json"));
    const b = await installBuilderFromUrl(at("b/0.1.0/driftmark.builder.json"));
    expect(a.integrity).toBe(b.integrity);

    await removeInstalledBuilder(a.id);
    await removeInstalledBuilder(at("never/installed.json"));
    expect((await listAvailableBuilders()).map((r) => r.id)).toEqual([b.id]);
    host.requests.length = 0;
    await loadPackage(b);
    expect(host.requests).toEqual([]);

    await removeInstalledBuilder(b.id);
    expect(await listAvailableBuilders()).toEqual([]);
    await loadPackage(b);
    expect(host.requests).toHaveLength(3);
  });
});

describe("built-in builders", () => {
  function ship(): string {
    const written = writePackage(root, "shipped/microblog/0.3.0", { manifest: { name: "Microblog", version: "0.3.0" } });
    writePackage(root, "shipped/broken/1.0.0");
    write("shipped/broken/1.0.0/builder.js", "tampered");
    write("shipped/index.json", JSON.stringify(["broken/1.0.0/driftmark.builder.json", "microblog/0.3.0/driftmark.builder.json", "absent/driftmark.builder.json"]));
    return written.integrity;
  }

  it("lists the shipped packages that verify, once per run however many ask", async () => {
    const integrity = ship();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const [list, again] = await Promise.all([listAvailableBuilders(), listAvailableBuilders()]);
    expect(list).toEqual([
      {
        id: "builtin:Microblog@0.3.0",
        name: "Microblog",
        description: "A builder for tests",
        version: "0.3.0",
        ontology: "https://vocab.test/microblog#",
        source: "builtin",
        integrity,
        v2: { version: "0.3.0", url: at("shipped/microblog/0.3.0/driftmark.builder.json") },
      },
    ]);
    expect(again).toEqual(list);
    expect(host.requests.filter((r) => r === "/shipped/index.json")).toHaveLength(1);
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      "[builders] skipping the built-in package broken/1.0.0/driftmark.builder.json",
      "[builders] skipping the built-in package absent/driftmark.builder.json",
    ]);

    host.requests.length = 0;
    const pkg = await loadPackage(list[0]);
    expect(host.requests).toEqual([]);
    expect(await integrityOf(pkg.manifestBytes!)).toBe(integrity);
  });

  it("is listed once, as the URL-installed record, when the same package is installed from a URL", async () => {
    const integrity = ship();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    cpSync(join(root, "shipped/microblog"), join(root, "pub/microblog"), { recursive: true });
    const installed = await installBuilderFromUrl(at("pub/microblog/0.3.0/driftmark.builder.json"));
    const list = await listAvailableBuilders();
    expect(list).toEqual([installed]);
    expect(list[0]).toMatchObject({ source: "url", integrity });
  });

  it("are none when the index is not there", async () => {
    expect(await listAvailableBuilders()).toEqual([]);
  });
});

describe("update feeds", () => {
  const feedUrl = `${PUBLISHED}/fx/versions.json`;
  const feed = {
    versions: [
      { version: "0.2.0", manifest: "0.2.0/driftmark.builder.json", integrity: "sha256-a" },
      { version: "0.3.0", manifest: `${PUBLISHED}/other/0.3.0/driftmark.builder.json`, integrity: "sha256-b", ontologyVersion: "^1.2", notes: "Galleries" },
      { version: "0.4.0", manifest: "0.4.0/driftmark.builder.json", integrity: "sha256-c", ontologyVersion: "^2.0" },
      { version: "0.5.0", manifest: "0.5.0/driftmark.builder.json" },
    ],
  };
  beforeEach(() => {
    localStorage.clear();
    writePackage(root, "fx/0.1.0");
    write("fx/versions.json", JSON.stringify(feed));
  });

  it("offers, at model 1.4.0, the newest entry whose range that version meets", async () => {
    const { name, versions } = await fetchUpdateFeed(feedUrl);
    expect(name).toBeUndefined();
    expect(versions.map((e) => [e.version, e.manifestUrl])).toEqual([
      ["0.2.0", `${PUBLISHED}/fx/0.2.0/driftmark.builder.json`],
      ["0.3.0", `${PUBLISHED}/other/0.3.0/driftmark.builder.json`],
      ["0.4.0", `${PUBLISHED}/fx/0.4.0/driftmark.builder.json`],
    ]);
    expect(pickBuilderUpdate(versions, "1.4.0", "0.1.0")?.version).toBe("0.3.0");
    expect(pickBuilderUpdate(versions, "1.1.0", "0.1.0")?.version).toBe("0.2.0");
    expect(pickBuilderUpdate(versions, "2.1.0", "0.1.0")?.version).toBe("0.4.0");
    expect(pickBuilderUpdate(versions, "1.4.0", "0.3.0")).toBeUndefined();
  });

  it("is read once a UTC day, kept under its URL with the builder's name when it gives none", async () => {
    const first = await todaysUpdateFeed(feedUrl, "Fixture");
    expect(first.name).toBe("Fixture");
    write("fx/versions.json", JSON.stringify({ name: "Fx", versions: feed.versions.slice(0, 1) }));
    expect(await todaysUpdateFeed(feedUrl, "Fixture")).toEqual(first);
    expect(host.requests).toEqual(["/fx/versions.json"]);
    expect(JSON.parse(localStorage.getItem(`driftmark.builderFeed.${feedUrl}`)!)).toMatchObject({
      date: new Date().toISOString().slice(0, 10),
      name: "Fixture",
    });

    // Kept yesterday: read again and overwritten.
    const yesterday = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10);
    localStorage.setItem(`driftmark.builderFeed.${feedUrl}`, JSON.stringify({ date: yesterday, name: "Old", versions: [] }));
    const fresh = await todaysUpdateFeed(feedUrl, "Fixture");
    expect(fresh).toMatchObject({ name: "Fx", versions: [{ version: "0.2.0" }] });
    expect(host.requests).toHaveLength(2);
  });

  it("still answers when local storage refuses to keep it", async () => {
    vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    keepUpdateFeed(feedUrl, { versions: [] });
    expect((await todaysUpdateFeed(feedUrl, "Fixture")).versions).toHaveLength(3);
  });

  it("gives up on a feed host that never answers after five seconds", async () => {
    const sockets: Socket[] = [];
    const silent = createServer((socket) => void sockets.push(socket));
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const url = `http://127.0.0.1:${(silent.address() as AddressInfo).port}/versions.json`;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let settled = false;
      const reading = fetchUpdateFeed(url).finally(() => (settled = true));
      reading.catch(() => {});
      await vi.advanceTimersByTimeAsync(4999);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await expect(reading).rejects.toThrow(`${url} didn't answer within 5000 ms`);
    } finally {
      vi.useRealTimers();
      sockets.forEach((s) => s.destroy());
      await new Promise((resolve) => silent.close(resolve));
    }
  });

  it.each([
    ["a failing status", "fx/absent.json", `${PUBLISHED}/fx/absent.json answered 404`],
    ["a body without a versions list", "fx/0.1.0/driftmark.builder.json", `${PUBLISHED}/fx/0.1.0/driftmark.builder.json has no versions list`],
  ])("fails on %s", async (_, path, text) => {
    await expect(fetchUpdateFeed(`${PUBLISHED}/${path}`)).rejects.toThrow(text);
  });
});

/**
 * Sends every request to the loopback publisher whatever host it names, so
 * that addresses on other machines can be tried without leaving this one
 * (the tests' stand-in for name resolution).
 */
const anyHost = (url: string, init?: RequestInit) => {
  const { pathname, search } = new URL(url);
  return fetch(`${host.url}${pathname}${search}`, init);
};

describe("addresses in the clear", () => {
  const IN_THE_CLEAR = "On this device, paste a published builder's URL (…/driftmark.builder.json).";
  const manifest = "p/0.1.0/driftmark.builder.json";

  it.each<[string, (url: string, integrity: string) => Promise<unknown>]>([
    ["fetching a package", (url, integrity) => fetchPackage(url, anyHost, integrity)],
    ["resolving a pasted URL", (url) => resolveBuilderUrl(url, anyHost)],
    ["installing a pasted URL", (url) => installBuilderFromUrl(url, undefined, anyHost)],
    ["installing what was shown", (url, integrity) => installBuilderFromUrl(url, integrity, anyHost)],
  ])("are refused off this machine when %s, before any request", async (_, step) => {
    const { integrity } = writePackage(root, "p/0.1.0");
    for (const url of [`http://builders.example/${manifest}`, `HTTP://10.0.0.7:8080/${manifest}`, `http://127.0.0.1.example/${manifest}`]) {
      const err = await refusal(step(url, integrity));
      expect(err.message).toBe(IN_THE_CLEAR);
    }
    expect(host.requests).toEqual([]);
    expect(await listAvailableBuilders()).toEqual([]);
  });

  it("are refused when a feed names them, and when they are a feed", async () => {
    const { integrity } = writePackage(root, "p/0.1.0");
    write("versions.json", JSON.stringify({ versions: [{ version: "0.1.0", manifest: `http://builders.example/${manifest}`, integrity }] }));
    expect((await refusal(installBuilderFromUrl(at("versions.json"), undefined, anyHost))).message).toBe(IN_THE_CLEAR);
    expect((await refusal(fetchUpdateFeed("http://builders.example/versions.json"))).message).toBe(IN_THE_CLEAR);
    expect(host.requests).toEqual(["/versions.json"]);
  });

  it.each([["127.0.0.1"], ["localhost"], ["[::1]"]])("are read from this machine, %s", async (name) => {
    const { integrity } = writePackage(root, "p/0.1.0");
    const record = await installBuilderFromUrl(`http://${name}:9/${manifest}`, integrity, anyHost);
    expect(record).toMatchObject({ id: `http://${name}:9/${manifest}`, integrity });
  });
});

describe("feeds that lie about a version", () => {
  // What each feed entry claims, and the version of the manifest it really names.
  const LIES = [
    ["a newer version than it is", "9.9.9", "0.1.0"],
    ["an older version than it is", "0.0.1", "1.0.0"],
    ["the same major when it is another", "1.2.0", "2.0.0"],
  ];

  function lyingFeed(claimed: string, real: string): UpdateEntry {
    const { integrity } = writePackage(root, `fx/${real}`, { manifest: { version: real } });
    const entry = { version: claimed, manifest: `${real}/driftmark.builder.json`, integrity };
    write("fx/versions.json", JSON.stringify({ versions: [entry] }));
    return { ...entry, manifestUrl: at(`fx/${real}/driftmark.builder.json`) };
  }

  it.each(LIES)("are refused when a pasted feed claims %s", async (_, claimed, real) => {
    lyingFeed(claimed, real);
    const err = await refusal(installBuilderFromUrl(at("fx/versions.json")));
    expect(err).toBeInstanceOf(PackageCheckError);
    expect(err.message).toBe(
      `the package at ${at(`fx/${real}/driftmark.builder.json`)} isn't the version its feed lists (expected ${claimed}, got ${real})`,
    );
    expect(await listAvailableBuilders()).toEqual([]);
  });

  it.each(LIES)("are refused when an update claims %s, signed in or not", async (_, claimed, real) => {
    const entry = lyingFeed(claimed, real);
    const text = `the package at ${entry.manifestUrl} isn't the version its feed lists (expected ${claimed}, got ${real})`;
    expect((await refusal(fetchBuilderUpdate(entry))).message).toBe(text);
    expect((await refusal(installBuilderUpdate(entry, plain))).message).toBe(text);
    // Only the manifest was read: nothing it lists was fetched.
    expect(host.requests).toEqual([`/fx/${real}/driftmark.builder.json`, `/fx/${real}/driftmark.builder.json`]);
    expect(await listAvailableBuilders()).toEqual([]);
  });

  it("are believed when the manifest is the version listed", async () => {
    const entry = lyingFeed("1.0.0", "1.0.0");
    expect((await fetchBuilderUpdate(entry)).manifest.version).toBe("1.0.0");
    expect(await installBuilderUpdate(entry, plain)).toMatchObject({ id: entry.manifestUrl, version: "1.0.0" });
  });
});
