// The model registry against a real model host on loopback (the published
// hosting/models), a hostile one, and the shipped models served as the page
// serves them; the model cache in IndexedDB and the day's check in local storage.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it, vi } from "vitest";
import {
  applyMajorVersion,
  builtInPin,
  cacheGet,
  cacheNewest,
  cachePut,
  catalogue,
  checkForModelUpdate,
  closedSiteTexts,
  configureRegistry,
  ensureSiteModel,
  fetchModel,
  fetchVersionsFeed,
  forgetRun,
  loadModelsForSites,
  majorVersionOffer,
  makeModelAvailable,
  registered,
  register,
  resolveInstallLink,
  setRegistrationListener,
  shippedModels,
  storedFeed,
  type ModelRecord,
} from ".";
import { integrityOf } from "../model";
import { setNotify, markSaved, markUnsaved, type Notification } from "../storage";
import { hostileModelHost, type HostileHost } from "../tests/it/hostile-model-host";
import { MODEL_HOST_ROOT } from "../tests/it/model-host";
import { startStaticHost, type StaticHost } from "../tests/it/static-host";

const modelHost = inject("modelHost");
const ASSETS = fileURLToPath(new URL("../../assets/ontologies/", import.meta.url));
const PUBLISHED = "https://models.kelvane.app";
const PS = "professional-services";

let shipped: StaticHost;
let hostile: HostileHost;
const fetched: string[] = [];
const shown: Notification[] = [];
const written: { site: [string, Record<string, unknown>][]; entry: [string, Record<string, unknown>][] } = { site: [], entry: [] };
let heard: string[] = [];

const read = (file: string) => readFileSync(path.join(MODEL_HOST_ROOT, file));
const json = (file: string) => JSON.parse(read(file).toString("utf8"));
const today = () => new Date().toISOString().slice(0, 10);
const onHost = (p: string) => `${modelHost}/${p}`;
const hostReads = () => fetched.filter((u) => u.startsWith(modelHost));

function shippedHere(url: string) {
  configureRegistry({ shippedBase: () => `${url}/` });
}

beforeAll(async () => {
  shipped = await startStaticHost(ASSETS);
  hostile = await hostileModelHost(MODEL_HOST_ROOT);
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost } });
  setNotify((n) => shown.push(n));
});

afterAll(async () => {
  vi.unstubAllGlobals();
  await shipped.close();
  await hostile.close();
});

beforeEach(() => {
  forgetRun();
  fetched.length = 0;
  shown.length = 0;
  written.site.length = 0;
  written.entry.length = 0;
  heard = [];
  localStorage.clear();
  setRegistrationListener((r) => heard.push(`${r.id} ${r.version}`));
  configureRegistry({
    fetch: (url, init) => {
      fetched.push(url);
      return fetch(url, init);
    },
    updateSite: async (siteId, members) => void written.site.push([siteId, members]),
    updateSiteEntry: async (siteId, members) => void written.entry.push([siteId, members]),
  });
  shippedHere(shipped.url);
});

afterEach(() => setRegistrationListener(undefined));

describe("fetching a model file", () => {
  it("gives the record of the exact bytes read, on the configured host", async () => {
    const file = "professional-services/1.0.0/ontology.json";
    const integrity = await integrityOf(read(file));
    // Files and pins name the published host; the setting sends them to loopback.
    const record = await fetchModel(`${PUBLISHED}/${file}`, { integrity, id: PS });
    expect(fetched).toEqual([onHost(file)]);
    expect(record).toMatchObject({ id: PS, version: "1.0.0", url: onHost(file), integrity });
    expect(record.updates).toBe(`${PUBLISHED}/professional-services/versions.json`);
    expect(record.doc).toEqual(json(file));
  });

  it.each([
    ["wrong bytes", "wrong-bytes", true, /^the ontology at \S+ doesn't match its hash \(expected sha256-\S+, got sha256-\S+\)$/],
    ["a 500", "status-500", false, /^\S+\/status-500\/microblog\/1\.0\.0\/ontology\.json answered 500$/],
    ["a body that isn't JSON", "not-json", false, /^\S+\/not-json\/microblog\/1\.0\.0\/ontology\.json isn't JSON$/],
    ["a stall past the time-out", "stall", false, /^\S+ didn't answer within 300 ms$/],
  ])("fails on %s", async (_, fault, withIntegrity, message) => {
    const integrity = withIntegrity ? await integrityOf(read("microblog/1.0.0/ontology.json")) : undefined;
    const url = `${hostile.url}/${fault}/microblog/1.0.0/ontology.json`;
    await expect(fetchModel(url, { integrity, id: "microblog", timeout: 300 })).rejects.toThrow(message);
  });

  it("fails a valid file of another model, naming the problems", async () => {
    const url = onHost("microblog/1.0.0/ontology.json");
    await expect(fetchModel(url, { id: PS })).rejects.toThrow(`${url}: the package's ontology is "microblog", isn't "${PS}"`);
  });
});

describe("fetching a versions feed", () => {
  it("gives the usable entries with absolute addresses", async () => {
    const entries = await fetchVersionsFeed(`${PUBLISHED}/professional-services/versions.json`);
    expect(entries.map((e) => [e.version, e.url])).toEqual(
      json("professional-services/versions.json").versions.map((e: { version: string; url: string }) => [
        e.version,
        onHost(`professional-services/${e.url}`),
      ]),
    );
  });

  it.each([
    ["without a versions list", "no-versions", /has no versions list$/],
    ["that isn't JSON", "not-json", /has no versions list$/],
    ["answering 500", "status-500", /answered 500$/],
  ])("fails for a feed %s", async (_, fault, message) => {
    await expect(fetchVersionsFeed(`${hostile.url}/${fault}/microblog/versions.json`)).rejects.toThrow(message);
  });

  it("drops entries missing renders, although every other member is there", async () => {
    expect(await fetchVersionsFeed(`${hostile.url}/no-renders/professional-services/versions.json`)).toEqual([]);
  });
});

describe("the shipped models", () => {
  it("are the index's models, read once per run", async () => {
    const records = await shippedModels();
    expect(records.map((r) => [r.id, r.version, r.url])).toEqual([
      ["microblog", "1.0.0", `${shipped.url}/microblog/1.0.0/ontology.json`],
      [PS, "3.1.0", `${shipped.url}/professional-services/3.1.0/ontology.json`],
    ]);
    const reads = fetched.length;
    await shippedModels();
    expect(fetched.length).toBe(reads);
  });

  it("skip an entry whose file does not match the index, and are none without an index", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "shipped-"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let copy: StaticHost | undefined;
    try {
      cpSync(ASSETS, dir, { recursive: true });
      const file = path.join(dir, "microblog/1.0.0/ontology.json");
      writeFileSync(file, readFileSync(file, "utf8").replace('"Microblog"', '"Microblag"'));
      copy = await startStaticHost(dir);
      shippedHere(copy.url);
      expect((await shippedModels()).map((r) => r.id)).toEqual([PS]);
      expect(warn).toHaveBeenCalledWith("[ontologies] skipping a seeded package", expect.anything());

      forgetRun();
      shippedHere(`${copy.url}/missing`);
      expect(await shippedModels()).toEqual([]);
    } finally {
      warn.mockRestore();
      await copy?.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("the model cache", () => {
  it("keeps records across runs and finds the highest version of a model", async () => {
    const base = await fetchModel(onHost("professional-services/3.0.0/ontology.json"), { id: PS });
    for (const version of ["9.0.0", "10.0.0", "2.5.0"]) await cachePut({ ...base, id: "cache-test", version });
    forgetRun();
    expect((await cacheGet("cache-test", "9.0.0"))?.version).toBe("9.0.0");
    expect(await cacheGet("cache-test", "9.9.9")).toBeUndefined();
    expect((await cacheNewest("cache-test"))?.version).toBe("10.0.0");
    // A model whose id starts like another's is not that model.
    expect(await cacheNewest("cache")).toBeUndefined();
  });
});

async function clearCache(): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const req = indexedDB.deleteDatabase("driftmark-ontologies");
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
  });
}

const noShipped = () => shippedHere(`${shipped.url}/none`);

async function published(file: string, id?: string): Promise<ModelRecord> {
  return fetchModel(onHost(file), { id });
}

describe("loading the models of the site list", () => {
  beforeEach(clearCache);

  it("registers a shipped model without asking the model host", async () => {
    await loadModelsForSites([{ "@id": "s", ontology: "microblog" }]);
    expect(registered("microblog")?.url).toBe(`${shipped.url}/microblog/1.0.0/ontology.json`);
    expect(hostReads()).toEqual([]);
  });

  it("prefers the newest cached version, even of another major", async () => {
    const base = await published("professional-services/3.0.0/ontology.json", PS);
    await cachePut({ ...base, version: "4.2.0" });
    await cachePut({ ...base, version: "4.10.0" });
    fetched.length = 0;
    await loadModelsForSites([{ "@id": "s", ontology: PS }]);
    expect(registered(PS)?.version).toBe("4.10.0");
    expect(fetched).toEqual([]);
  });

  it.each([
    ["the entry's address", { ontologyUrl: `${PUBLISHED}/professional-services/3.0.0/ontology.json` }, "3.0.0"],
    ["the installed model's address", {}, "3.1.0"],
    ["the built-in pin's address", { installed: false }, "1.0.0"],
  ])("with nothing here, reads it from %s and keeps it", async (_, given: { ontologyUrl?: string; installed?: boolean }, version) => {
    noShipped();
    const installed = given.installed === false ? [] : [{ "@id": PS, url: onHost("professional-services/3.1.0/ontology.json") }];
    await loadModelsForSites([{ "@id": "s", ontology: PS, ontologyUrl: given.ontologyUrl }], installed);
    expect(registered(PS)?.version).toBe(version);
    expect(hostReads()).toEqual([onHost(`professional-services/${version}/ontology.json`)]);
    expect((await cacheGet(PS, version))?.integrity).toBe(registered(PS)?.integrity);
  });

  it("tries each model once, at the address of the last entry naming it", async () => {
    noShipped();
    await loadModelsForSites([
      { "@id": "a", ontology: PS, ontologyUrl: onHost("professional-services/1.0.0/ontology.json") },
      { ontology: "microblog" },
      { "@id": "b", ontology: PS, ontologyUrl: onHost("professional-services/3.0.0/ontology.json") },
    ]);
    expect(hostReads()).toEqual([onHost("professional-services/3.0.0/ontology.json")]);
    expect(registered("microblog")).toBeUndefined();
  });

  it("logs a model that didn't load, and tries it again on the next read", async () => {
    noShipped();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const url = `${hostile.url}/status-500/professional-services/3.0.0/ontology.json`;
      await loadModelsForSites([{ "@id": "s", ontology: PS, ontologyUrl: url }]);
      expect(registered(PS)).toBeUndefined();
      expect(warn).toHaveBeenCalledWith(`[ontologies] ${PS} didn't load (${url} answered 500); its sites open local-only`);
      await loadModelsForSites([{ "@id": "s", ontology: PS, ontologyUrl: url }]);
      expect(fetched.filter((u) => u === url)).toHaveLength(2);
    } finally {
      warn.mockRestore();
    }
  });
});

describe("ensuring a site's model", () => {
  beforeEach(clearCache);

  it("opens a site without a model, and one whose pin the registered version serves", async () => {
    expect(await ensureSiteModel({ "@id": "s" })).toEqual({ ok: true });
    register((await shippedModels())[1]);
    fetched.length = 0;
    expect(await ensureSiteModel({ ontology: PS, ontologyVersion: "3.0.0" })).toEqual({ ok: true });
    expect(fetched).toEqual([]);
    expect(registered(PS)?.version).toBe("3.1.0");
  });

  it("seeks a pin of another major in the cache, the shipped models, then at the pin's address", async () => {
    register((await shippedModels())[1]);
    fetched.length = 0;
    // No pin on the document: the built-in pin, 1.0.0 on the model host.
    expect(await ensureSiteModel({ "@id": "s", ontology: PS })).toEqual({ ok: true });
    expect(fetched).toEqual([onHost("professional-services/1.0.0/ontology.json")]);
    expect(registered(PS)?.version).toBe("1.0.0");
    expect(registered(PS)?.integrity).toBe(builtInPin(PS)?.ontologyIntegrity);

    forgetRun();
    shippedHere(shipped.url);
    register((await shippedModels())[1]);
    fetched.length = 0;
    expect(await ensureSiteModel({ "@id": "s", ontology: PS })).toEqual({ ok: true });
    expect(fetched).toEqual([]);
    expect(registered(PS)?.version).toBe("1.0.0");
  });

  it("keeps a site closed whose file doesn't match its pin, every time", async () => {
    const file = "professional-services/1.0.0/ontology.json";
    const site = {
      "@id": "s",
      ontology: PS,
      ontologyVersion: "1.0.0",
      ontologyUrl: `${hostile.url}/wrong-bytes/${file}`,
      ontologyIntegrity: await integrityOf(read(file)),
    };
    for (let i = 0; i < 2; i++) {
      const result = await ensureSiteModel(site);
      expect(result).toEqual({ error: expect.stringMatching(new RegExp(`^${PS}: the ontology at \\S+ doesn't match its hash`)) });
      expect(closedSiteTexts(result)).toEqual({
        heading: "This site's ontology doesn't match its recorded hash",
        text: (result as { error: string }).error,
        hint: "Nothing was opened for editing. To fix it, publish a new ontology version and update the site's pin.",
      });
    }
    expect(registered(PS)).toBeUndefined();
    expect(await cacheGet(PS, "1.0.0")).toBeUndefined();
  });

  it.each([
    [
      "a pin whose address fails",
      { ontology: PS, ontologyVersion: "2.0.0", ontologyUrl: "FAIL" },
      `${PS}'s ontology isn't on this device yet (FAIL answered 500)`,
    ],
    ["a model with no pin and no built-in one", { ontology: "unheard-of" }, "unheard-of's ontology isn't on this device yet"],
  ])("keeps a site closed for %s until its model loads", async (_, site: Record<string, string>, text) => {
    const url = `${hostile.url}/status-500/professional-services/1.0.0/ontology.json`;
    const given = { ...site, ontologyUrl: site.ontologyUrl && url };
    const result = await ensureSiteModel(given);
    expect(result).toEqual({ missing: text.replace("FAIL", url) });
    expect(closedSiteTexts(result)?.heading).toBe("This site's ontology isn't on this device yet");
    expect(closedSiteTexts(result)?.hint).toBe("It opens for editing once it loads — reconnect, or copy the ontology to this device.");
  });
});

/**
 * A model host of our own making: professional-services 3.1.0 republished as
 * other versions, and a feed; an entry that `claims` a version lists that one
 * for the file of its `version`.
 */
async function feedHost(entries: { version: string; notes?: string; renders?: string[] | null; claims?: string }[]) {
  const dir = mkdtempSync(path.join(tmpdir(), "feed-"));
  const original = read("professional-services/3.1.0/ontology.json").toString("utf8");
  const versions = [];
  for (const e of entries) {
    const bytes = Buffer.from(original.replace('"version": "3.1.0"', `"version": "${e.version}"`));
    writeFileSync(path.join(dir, `${e.version}.json`), bytes);
    const renders = e.renders === null ? undefined : (e.renders ?? ["Text", "Relation"]);
    versions.push({ version: e.claims ?? e.version, url: `${e.version}.json`, integrity: await integrityOf(bytes), renders, notes: e.notes });
  }
  writeFileSync(path.join(dir, "versions.json"), JSON.stringify({ versions }));
  const host = await startStaticHost(dir);
  return {
    feed: `${host.url}/versions.json`,
    url: host.url,
    close: async () => {
      await host.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function registerPs31(updates: string): Promise<ModelRecord> {
  const record = { ...(await published("professional-services/3.1.0/ontology.json", PS)), updates };
  register(record);
  heard = [];
  return record;
}

describe("the daily model update check", () => {
  beforeEach(clearCache);

  it.each([
    [
      "the newest minor version it can render, with its notes",
      [
        { version: "3.2.0", notes: "Adds forms" },
        { version: "3.3.0", renders: ["Text", "Gallery"] },
        { version: "3.4.0", renders: null },
        { version: "4.0.0" },
        { version: "3.0.5" },
      ],
      "3.2.0",
      "Professional Services 3.2: Adds forms",
    ],
    ["a patch version, all three numbers shown", [{ version: "3.2.0" }, { version: "3.2.1" }], "3.2.1", "Professional Services 3.2.1"],
  ])("moves the site to %s", async (_, entries, version, title) => {
    const host = await feedHost(entries);
    try {
      await registerPs31(host.feed);
      expect(await checkForModelUpdate({ "@id": "site-1", ontology: PS }, "site-1")).toEqual({ checked: true, updated: true });
      const pin = { ontologyVersion: version, ontologyUrl: `${host.url}/${version}.json`, ontologyIntegrity: registered(PS)!.integrity };
      expect(registered(PS)?.version).toBe(version);
      expect(heard).toEqual([`${PS} ${version}`]);
      expect(written.site).toEqual([["site-1", pin]]);
      expect(written.entry).toEqual([["site-1", { ontologyUrl: pin.ontologyUrl }]]);
      expect(shown.map((n) => n.title)).toEqual([title]);
      expect((await cacheGet(PS, version))?.integrity).toBe(pin.ontologyIntegrity);
      expect(localStorage.getItem(`driftmark.ontologyCheck.${PS}`)).toBe(today());
      // The usable entries as read, for the builder compatibility notice.
      expect(storedFeed(PS).map((e) => e.version)).toEqual(entries.filter((e) => e.renders !== null).map((e) => e.version));
    } finally {
      await host.close();
    }
  });

  it("looks at a model once per UTC day, whichever of its sites opens", async () => {
    const host = await feedHost([{ version: "3.1.0" }]);
    try {
      await registerPs31(host.feed);
      expect(await checkForModelUpdate({ "@id": "a", ontology: PS }, "a")).toEqual({ checked: true, updated: false });
      const reads = fetched.length;
      expect(await checkForModelUpdate({ "@id": "b", ontology: PS }, "b")).toEqual({ checked: false, updated: false });
      expect(fetched.length).toBe(reads);
      localStorage.setItem(`driftmark.ontologyCheck.${PS}`, "2000-01-01");
      expect((await checkForModelUpdate({ "@id": "b", ontology: PS }, "b")).checked).toBe(true);
    } finally {
      await host.close();
    }
  });

  it("does nothing for a site whose model isn't registered", async () => {
    expect(await checkForModelUpdate({ "@id": "a", ontology: PS }, "a")).toEqual({ checked: false, updated: false });
    expect(localStorage.getItem(`driftmark.ontologyCheck.${PS}`)).toBeNull();
  });

  it("waits for unsaved edits before it moves the site", async () => {
    const host = await feedHost([{ version: "3.2.0" }]);
    try {
      await registerPs31(host.feed);
      markUnsaved("site-1");
      const check = checkForModelUpdate({ "@id": "site-1", ontology: PS }, "site-1");
      await new Promise((r) => setTimeout(r, 2500));
      expect([written.site.length, registered(PS)?.version]).toEqual([0, "3.1.0"]);
      markSaved("site-1");
      expect(await check).toEqual({ checked: true, updated: true });
      expect(registered(PS)?.version).toBe("3.2.0");
    } finally {
      markSaved("site-1");
      await host.close();
    }
  });

  it("logs a failed check and changes nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      await registerPs31(`${hostile.url}/no-versions/professional-services/versions.json`);
      expect(await checkForModelUpdate({ "@id": "a", ontology: PS }, "a")).toEqual({ checked: true, updated: false });
      expect(warn).toHaveBeenCalledWith(`[ontologies] update check failed for ${PS}`, expect.anything());
      expect([heard, written.site, shown]).toEqual([[], [], []]);
    } finally {
      warn.mockRestore();
    }
  });
});

describe("the major-version offer", () => {
  it.each([
    ["a site on the built-in 1.0.0 pin", { ontology: PS }, "Professional Services 3.1.0 available — a new major version."],
    ["a site pinned to 3.0.0", { ontology: PS, ontologyVersion: "3.0.0" }, undefined],
    ["a microblog site", { ontology: "microblog" }, undefined],
  ])("for %s", async (_, site, text) => {
    expect((await majorVersionOffer(site))?.text).toBe(text);
  });

  it("moves the site when applied, and says so when it couldn't", async () => {
    const site = { "@id": "s", ontology: PS };
    const offer = (await majorVersionOffer(site))!;
    expect(await applyMajorVersion(site, "s", offer)).toBe(true);
    expect(written.site).toEqual([["s", { ontologyVersion: "3.1.0", ontologyUrl: offer.record.url, ontologyIntegrity: offer.record.integrity }]]);
    expect(written.entry).toEqual([["s", { ontologyUrl: offer.record.url }]]);
    expect(registered(PS)?.version).toBe("3.1.0");
    expect(shown.map((n) => n.title)).toEqual(["Updated to Professional Services 3.1.0"]);

    forgetRun();
    shown.length = 0;
    configureRegistry({ updateSite: async () => Promise.reject(new Error("the disk is full")) });
    expect(await applyMajorVersion(site, "s", offer)).toBe(false);
    expect(registered(PS)).toBeUndefined();
    expect(shown).toEqual([expect.objectContaining({ title: "Couldn't update the model", description: "the disk is full", variant: "destructive" })]);
  });
});

describe("the catalogue for a new site", () => {
  const installed = [
    { "@id": "microblog", name: "Mine", url: "https://m.test/microblog.json" },
    { "@id": "local-model", url: "https://m.test/local.json", integrity: "sha256-x" },
    { "@id": "no-address" },
  ];

  it("lists shipped models, then installed ones, then the model host's, the first of an id winning", async () => {
    expect(await catalogue(installed)).toEqual([
      { id: "microblog", name: "Microblog", source: "seed", versionsUrl: `${PUBLISHED}/microblog/versions.json` },
      { id: PS, name: "Professional Services", source: "seed", versionsUrl: `${PUBLISHED}/professional-services/versions.json` },
      { id: "local-model", name: "local-model", source: "installed", url: "https://m.test/local.json", integrity: "sha256-x" },
    ]);
    noShipped();
    forgetRun();
    const remote = (await catalogue([])).map((e) => [e.id, e.source, e.versionsUrl, e.description]);
    expect(remote).toEqual(
      json("index.json").ontologies.map((e: Record<string, string>) => [e.id, "catalog", onHost(e.versions), e.description]),
    );
  });

  it("leaves the model host out when it doesn't answer in time", async () => {
    vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost: `${hostile.url}/stall` } });
    try {
      expect((await catalogue(installed)).map((e) => e.source)).toEqual(["seed", "seed", "installed"]);
    } finally {
      vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost } });
    }
  });
});

describe("making the chosen model available", () => {
  beforeEach(clearCache);

  it("registers the shipped version unless the registered one is as new", async () => {
    await makeModelAvailable({ id: PS, name: "PS", source: "seed" });
    expect(heard).toEqual([`${PS} 3.1.0`]);
    await makeModelAvailable({ id: PS, name: "PS", source: "seed" });
    expect(heard).toEqual([`${PS} 3.1.0`]);
    expect(hostReads()).toEqual([]);
  });

  it.each([
    ["an installed model's file", { url: onHost("professional-services/1.0.0/ontology.json") }, "1.0.0"],
    ["the newest version of a feed it can render", { versionsUrl: onHost("professional-services/versions.json") }, "3.1.0"],
  ])("reads %s when none is here, and keeps it", async (_, given, version) => {
    noShipped();
    await makeModelAvailable({ id: PS, name: "PS", source: "catalog", ...given });
    expect(registered(PS)?.version).toBe(version);
    expect(await cacheGet(PS, version)).toBeDefined();
  });

  it("fails when the feed has no version it can render", async () => {
    noShipped();
    const versionsUrl = `${hostile.url}/no-renders/professional-services/versions.json`;
    await expect(makeModelAvailable({ id: PS, name: "PS", source: "catalog", versionsUrl })).rejects.toThrow(
      `no version of ${PS} that this app can render`,
    );
  });
});

describe("resolving an install link", () => {
  let dir: string;
  let files: StaticHost;
  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), "install-"));
    const microblog = readFileSync(path.join(ASSETS, "microblog/1.0.0/ontology.json"), "utf8");
    writeFileSync(path.join(dir, "other-vocab.json"), microblog.replace("vocab/microblog#", "vocab/someone-elses#"));
    writeFileSync(path.join(dir, "no-header.json"), JSON.stringify({ "@graph": [{ "@id": "x", "@type": "Type" }] }));
    files = await startStaticHost(dir);
  });
  afterAll(async () => {
    await files.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it.each([
    ["a versions feed, as its newest version it can render", "professional-services/versions.json", "3.1.0"],
    ["a model file", "professional-services/1.0.0/ontology.json", "1.0.0"],
  ])("takes %s, named by its label", async (_, file, version) => {
    const record = await resolveInstallLink(onHost(file));
    expect(record).toMatchObject({ id: PS, version, name: "Professional Services", url: onHost(`professional-services/${version}/ontology.json`) });
    expect(record.integrity).toBe(await integrityOf(read(`professional-services/${version}/ontology.json`)));
  });

  it.each([
    ["isn't JSON", () => `${hostile.url}/not-json/microblog/1.0.0/ontology.json`, (u: string) => `${u} isn't JSON`],
    ["answers 500", () => `${hostile.url}/status-500/microblog/versions.json`, (u: string) => `${u} answered 500`],
    [
      "is a feed without a version it can render",
      () => `${hostile.url}/no-renders/microblog/versions.json`,
      (u: string) => `${u} has no version this app can render`,
    ],
    ["is no model file", () => `${files.url}/no-header.json`, (u: string) => `${u}: no Ontology node in @graph`],
    [
      "names a known model with another vocab",
      () => `${files.url}/other-vocab.json`,
      () =>
        `"microblog" is already known with the vocab https://vocab.kelvane.app/vocab/microblog#; refusing to install one vocab'd https://vocab.kelvane.app/vocab/someone-elses#`,
    ],
  ])("refuses a link that %s", async (_, url, message) => {
    await expect(resolveInstallLink(url())).rejects.toThrow(message(url()));
  });
});

describe("feeds that lie about a version", () => {
  beforeEach(clearCache);

  // 3.1.0 is registered; the feed lists 3.9.0 for a file that is really of another version.
  const REALLY = [["another major", "4.0.0"], ["an earlier major", "2.0.0"], ["an older version of the same major", "3.0.5"]];
  const lie = (url: string, real: string) => `the ontology at ${url} isn't the version its feed lists (expected 3.9.0, got ${real})`;

  it.each(REALLY)("are not followed by the daily check when the file is %s", async (_, real) => {
    const host = await feedHost([{ version: real, claims: "3.9.0" }]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      await registerPs31(host.feed);
      expect(await checkForModelUpdate({ "@id": "site-1", ontology: PS }, "site-1")).toEqual({ checked: true, updated: false });
      expect(warn).toHaveBeenCalledWith(`[ontologies] update check failed for ${PS}`, new Error(lie(`${host.url}/${real}.json`, real)));
      expect([registered(PS)?.version, heard, written.site, written.entry, shown]).toEqual(["3.1.0", [], [], [], []]);
      expect(await cacheGet(PS, real)).toBeUndefined();
    } finally {
      warn.mockRestore();
      await host.close();
    }
  });

  it.each(REALLY)("are refused as install links and for a new site when the file is %s", async (_, real) => {
    const host = await feedHost([{ version: real, claims: "3.9.0" }]);
    try {
      await expect(resolveInstallLink(host.feed)).rejects.toThrow(lie(`${host.url}/${real}.json`, real));
      noShipped();
      await expect(makeModelAvailable({ id: PS, name: "PS", source: "catalog", versionsUrl: host.feed })).rejects.toThrow(
        lie(`${host.url}/${real}.json`, real),
      );
      expect([registered(PS), heard]).toEqual([undefined, []]);
    } finally {
      await host.close();
    }
  });

  it("leaves the model as it is when another site's check moved it on meanwhile", async () => {
    const host = await feedHost([{ version: "3.2.0" }]);
    try {
      await registerPs31(host.feed);
      markUnsaved("site-1");
      const check = checkForModelUpdate({ "@id": "site-1", ontology: PS }, "site-1");
      await vi.waitFor(() => expect(fetched).toContain(`${host.url}/3.2.0.json`), { timeout: 10_000 });
      register({ ...registered(PS)!, version: "3.3.0" });
      markSaved("site-1");
      expect(await check).toEqual({ checked: true, updated: false });
      expect([registered(PS)?.version, written.site, shown]).toEqual(["3.3.0", [], []]);
    } finally {
      markSaved("site-1");
      await host.close();
    }
  });
});

describe("install links in the clear", () => {
  const file = "professional-services/3.1.0/ontology.json";

  // Every request goes to the loopback model host whatever host it names: the
  // tests' stand-in for name resolution, so other machines can be named.
  beforeEach(() => {
    configureRegistry({
      fetch: (url, init) => {
        fetched.push(url);
        if (url.startsWith(`${shipped.url}/`)) return fetch(url, init);
        return fetch(`${modelHost}${new URL(url).pathname}`, init);
      },
    });
  });

  it.each([["http://models.example"], ["http://10.0.0.7:8080"], ["HTTP://127.0.0.1.example"]])("are refused on %s, before any request", async (origin) => {
    for (const path of [file, "professional-services/versions.json"]) {
      const url = `${origin}/${path}`;
      await expect(resolveInstallLink(url)).rejects.toThrow(`${url} isn't https`);
    }
    expect(fetched).toEqual([]);
  });

  it("are refused when a feed names them", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "clear-"));
    const entry = json("professional-services/versions.json").versions.at(-1);
    writeFileSync(path.join(dir, "versions.json"), JSON.stringify({ versions: [{ ...entry, url: `http://models.example/${file}` }] }));
    const feed = await startStaticHost(dir);
    configureRegistry({ fetch: (url, init) => (fetched.push(url), fetch(url, init)) });
    try {
      await expect(resolveInstallLink(`${feed.url}/versions.json`)).rejects.toThrow(`http://models.example/${file} isn't https`);
      expect(fetched).toEqual([`${feed.url}/versions.json`]);
    } finally {
      await feed.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it.each([["http://127.0.0.1:9"], ["http://localhost:9"], ["http://[::1]:9"]])("are read from this machine, %s", async (origin) => {
    expect(await resolveInstallLink(`${origin}/${file}`)).toMatchObject({ id: PS, version: "3.1.0", url: `${origin}/${file}` });
  });
});
