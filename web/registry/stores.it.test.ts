// What the registry changes in store management: the installed models in the
// settings document, and the stores reopened after a registration once no
// form holds unsaved input. Local only: nobody signs in here.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { fileURLToPath } from "node:url";
import {
  cacheGet,
  configureRegistry,
  fetchModel,
  forgetRun,
  installModel,
  modelGraph,
  NOT_MAIN_WINDOW,
  register,
  registered,
  removeInstalledModel,
  setRegistrationListener,
} from ".";
import { readSiteList } from "../content";
import { initAuth } from "../pod";
import { changeSettingsDocument, configureStorage, markSaved, markUnsaved, settingsStore, startStorage, storageState } from "../storage";
import { startStaticHost } from "../tests/it/static-host";
import "../tests/it/memory-databases";
import { waitFor } from "../tests/it/wait";

const modelHost = inject("modelHost");
const PS = "professional-services";

async function installed(): Promise<unknown[]> {
  return ((await (await settingsStore()).get("config"))?.installedOntologies as unknown[]) ?? [];
}

beforeAll(() => {
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost } });
  configureStorage({ adapter: "memory" });
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => forgetRun());

describe("installed models", () => {
  // Reopening the stores after each registration is the next block's business.
  beforeEach(() => setRegistrationListener(() => {}));
  afterEach(() => setRegistrationListener(undefined));

  it("are listed newest first, one entry per model, and removing one keeps it loaded", async () => {
    const old = { ...(await fetchModel(`${modelHost}/professional-services/1.0.0/ontology.json`)), name: "Services" };
    const mine = { ...(await fetchModel(`${modelHost}/microblog/1.0.0/ontology.json`)), name: "Microblog" };
    const newer = { ...(await fetchModel(`${modelHost}/professional-services/3.0.0/ontology.json`)), name: "Services" };
    const entry = (r: typeof old) => ({ "@id": r.id, name: r.name, url: r.url, version: r.version, integrity: r.integrity });

    await installModel(old);
    await installModel(mine);
    await installModel(newer);
    expect(await installed()).toEqual([entry(newer), entry(mine)]);
    expect(registered(PS)?.version).toBe("3.0.0");
    expect(await cacheGet(PS, "1.0.0")).toBeDefined();

    await removeInstalledModel(PS);
    await removeInstalledModel("never-installed");
    expect(await installed()).toEqual([entry(mine)]);
    expect(registered(PS)?.version).toBe("3.0.0");
    expect(await cacheGet(PS, "3.0.0")).toBeDefined();
  });

  it("are changed only by the main window", async () => {
    const record = await fetchModel(`${modelHost}/microblog/1.0.0/ontology.json`);
    vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost }, __KELVANE_WINDOW__: { label: "preview-1" } });
    try {
      await expect(installModel(record)).rejects.toThrow(NOT_MAIN_WINDOW);
      await expect(removeInstalledModel("microblog")).rejects.toThrow(NOT_MAIN_WINDOW);
      expect(registered("microblog")).toBeUndefined();
    } finally {
      vi.stubGlobal("window", { __KELVANE_SETTINGS__: { modelHost } });
    }
  });
});

describe("a registration", () => {
  it("reopens the stores once no form holds unsaved input, once for registrations made meanwhile", async () => {
    const record = await fetchModel(`${modelHost}/microblog/1.0.0/ontology.json`);
    const first = await settingsStore();
    markUnsaved("site-1");
    try {
      register(record);
      register({ ...record, version: "1.0.1" });
      await new Promise((r) => setTimeout(r, 2500));
      expect(await settingsStore()).toBe(first);
      markSaved("site-1");
      await waitFor(async () => (await settingsStore()) !== first, 5000, "the stores reopened");
      const second = await settingsStore();
      await new Promise((r) => setTimeout(r, 2500));
      expect(await settingsStore()).toBe(second);
    } finally {
      markSaved("site-1");
    }
  });
});

describe("reading the site list", () => {
  it("loads the listed sites' models once the stores are ready", async () => {
    const shipped = await startStaticHost(fileURLToPath(new URL("../../assets/ontologies/", import.meta.url)));
    let stop: (() => void) | undefined;
    try {
      configureRegistry({ shippedBase: () => `${shipped.url}/` });
      configureStorage({ readSiteList, modelGraph });
      await changeSettingsDocument(() => ({ sites: [{ "@id": "ps-site", title: "Practice", ontology: PS }] }));
      await initAuth();
      stop = startStorage();
      // The newest version this device holds: the cache (filled above) before the shipped files.
      await waitFor(() => registered(PS)?.version === "3.0.0", 10_000, "the listed site's model registered");
      await waitFor(() => storageState().settingsReady, 10_000, "the stores reopened");
    } finally {
      stop?.();
      await shipped.close();
    }
  });
});
