// The model registry in headless Chromium: the cache in real IndexedDB kept
// from one run of the page to the next, the day's check in local storage, and
// model files read across origins from the model host.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { hostileModelHost, type HostileHost } from "../tests/it/hostile-model-host";
import { MODEL_HOST_ROOT } from "../tests/it/model-host";
import { startStaticHost, type StaticHost } from "../tests/it/static-host";
import { launchChromium, serveDist } from "../tests/page/harness";

const root = fileURLToPath(new URL("../tests/it/model-registry/", import.meta.url));
const ASSETS = fileURLToPath(new URL("../../assets/ontologies/", import.meta.url));
const modelHost = inject("modelHost");
const PS = "professional-services";

let outDir: string;
let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let shipped: StaticHost;
let hostile: HostileHost;
let context: BrowserContext;
let page: Page;
let requests: string[];

/** A run of the page: loading it again forgets the registry, not the device's storage. */
async function run(): Promise<void> {
  requests = [];
  await page.goto(`${site.url}/index.html?shipped=${encodeURIComponent(`${shipped.url}/`)}`);
  await page.waitForFunction(() => document.title === "ready");
}

function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(([n, a]) => (window as any).__registry[n as string](...(a as unknown[])), [name, args] as const);
}

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), "kelvane-registry-"));
  await build({ root, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  [browser, site, shipped, hostile] = await Promise.all([
    launchChromium(),
    serveDist(outDir),
    startStaticHost(ASSETS),
    hostileModelHost(MODEL_HOST_ROOT),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await Promise.all([site?.close(), shipped?.close(), hostile?.close()]);
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

beforeEach(async () => {
  await context?.close();
  context = await browser.newContext();
  await context.addInitScript((host) => ((window as any).__KELVANE_SETTINGS__ = { modelHost: host }), modelHost);
  page = await context.newPage();
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (err) => console.error(`[page] ${err.message}`));
});

describe("the model registry in a browser", () => {
  it("keeps a model read for a site's pin, so the next run opens the site without the model host", async () => {
    await run();
    const pinned = `${modelHost}/professional-services/1.0.0/ontology.json`;
    expect(await call("ensureSiteModel", { "@id": "s", ontology: PS })).toEqual({ ok: true });
    expect(requests).toContain(pinned);
    expect(await page.evaluate(() => (window as any).__registry.registrations)).toEqual([`${PS} 1.0.0`]);

    await run();
    expect(await call("ensureSiteModel", { "@id": "s", ontology: PS })).toEqual({ ok: true });
    expect(requests.filter((u) => u.startsWith(modelHost))).toEqual([]);
    expect(await page.evaluate(() => (window as any).__registry.registered("professional-services")?.url)).toBe(pinned);
  });

  it("loads a site list's models from the cache first, then the shipped files", async () => {
    await run();
    await call("cachePut", {
      ...(await call<object>("fetchModel", `${modelHost}/professional-services/3.0.0/ontology.json`)),
      version: "3.9.0",
    });
    await run();
    await call("loadModelsForSites", [
      { "@id": "a", ontology: PS },
      { "@id": "b", ontology: "microblog" },
    ]);
    const versions = await page.evaluate(() => {
      const r = (window as any).__registry;
      return [r.registered("professional-services")?.version, r.registered("microblog")?.url];
    });
    expect(versions).toEqual(["3.9.0", `${shipped.url}/microblog/1.0.0/ontology.json`]);
  });

  it("never opens a site whose file doesn't match its pin, and keeps nothing of it", async () => {
    await run();
    const site = {
      "@id": "s",
      ontology: PS,
      ontologyVersion: "2.0.0",
      ontologyUrl: `${hostile.url}/wrong-bytes/professional-services/1.0.0/ontology.json`,
      ontologyIntegrity: (await call<{ ontologyIntegrity: string }>("builtInPin", PS)).ontologyIntegrity,
    };
    const result = await call<{ error?: string }>("ensureSiteModel", site);
    expect(result.error).toMatch(/^professional-services: the ontology at .* doesn't match its hash/);
    await run();
    expect(await call("cacheGet", PS, "2.0.0")).toBeUndefined();
    expect(await call("ensureSiteModel", site)).toEqual(result);
  });

  it("checks a model once per day across runs", async () => {
    await run();
    const record = await call<object>("fetchModel", `${modelHost}/professional-services/3.0.0/ontology.json`);
    await call("register", record);
    expect(await call("checkForModelUpdate", { "@id": "s", ontology: PS }, "s")).toEqual({ checked: true, updated: true });
    expect(await page.evaluate(() => (window as any).__registry.registered("professional-services")?.version)).toBe("3.1.0");
    await run();
    await call("register", record);
    expect(await call("checkForModelUpdate", { "@id": "s", ontology: PS }, "s")).toEqual({ checked: false, updated: false });
  });
});
