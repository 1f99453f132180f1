// Importing into a site of the real content layer: this Node process is one
// signed-in device with the real stores, the pod and the sync server.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createItem, listItems, newSite, readItem } from "..";
import { generateContext, type ModelDoc } from "../../model";
import { modelDocument, modelGraph, type CatalogueEntry } from "../../registry";
import { siteStore } from "../../storage";
import type { Doc } from "../../store";
import { startContentDevice, VOCAB, type ContentDevice } from "../../tests/it/content-device";
import { importModel, noSiteDocument, planImport, runImport, type ImportPlan } from ".";

const MICROBLOG: CatalogueEntry = { id: "microblog", name: "Microblog", source: "seed" };
const long = (field: string) => `${VOCAB}/vocab/microblog/#${field}`;

let device: ContentDevice;

beforeAll(async () => {
  device = await startContentDevice("im", [MICROBLOG]);
});

afterAll(async () => {
  await device?.close();
});

async function aSite(): Promise<string> {
  const siteId = await newSite(`Imports ${crypto.randomUUID().slice(0, 8)}`, MICROBLOG);
  device.graphs.add(`driftmark/${siteId}`);
  return siteId;
}

async function planFor(siteId: string, graph: unknown): Promise<ImportPlan> {
  const planned = await planImport(graph, {
    siteId,
    context: generateContext(modelGraph("microblog"), "microblog"),
    typeIds: importModel(modelDocument("microblog") as ModelDoc).typeIds,
    docs: await listItems(siteId),
  });
  if ("error" in planned) throw new Error(planned.error);
  return planned;
}

describe("runImport", () => {
  it("creates new documents, merges the file's members into stored ones and the settings into the site document", async () => {
    const siteId = await aSite();
    const store = await siteStore(siteId);
    await createItem(siteId, { "@id": "kept", "@type": "Post", body: "Old body", publishedDate: "2024-01-01" });
    // A member another device wrote under its full IRI.
    await store.put("kept", { [long("octothorpes")]: ["from-the-pod"], _rev: (await store.get("kept"))!._rev });

    const planned = await planFor(siteId, [
      { "@type": "Post", body: "Fresh post" },
      { "@id": "kept", "@type": "Post", body: "New body" },
      { "@id": "w1", "@type": "Widget", body: "Not ours" },
      { "@type": "Config", title: "Imported title", ontology: "professional-services", timeZone: "Europe/Amsterdam" },
    ]);
    expect(planned.create).toHaveLength(1);
    expect(planned.replace.map((r) => r.doc["@id"])).toEqual(["kept"]);
    expect(planned.skipped.map((s) => s.reason)).toEqual(["unknown type Widget"]);

    expect(await runImport(siteId, planned)).toEqual({ written: 2, replaced: 1, settings: true });

    const fresh = String(planned.create[0]["@id"]);
    expect(await readItem(siteId, fresh)).toMatchObject({ "@id": fresh, "@type": "Post", body: "Fresh post" });
    const kept = await store.get("kept");
    expect(kept).toMatchObject({ body: "New body", publishedDate: "2024-01-01", octothorpes: ["from-the-pod"], [long("octothorpes")]: null });
    expect(await readItem(siteId, "w1")).toBeUndefined();
    expect(await readItem(siteId, siteId)).toMatchObject({
      "@type": "Config",
      title: "Imported title",
      timeZone: "Europe/Amsterdam",
      ontology: "microblog",
      languages: ["en"],
    });
  });

  it("tries again when another write lands between reading a document and merging into it", async () => {
    const siteId = await aSite();
    await createItem(siteId, { "@id": "race", "@type": "Post", body: "Before" });
    const planned = await planFor(siteId, [{ "@id": "race", "@type": "Post", body: "Imported" }]);

    const store = await siteStore(siteId);
    const get = store.get.bind(store);
    let reads = 0;
    const spy = vi.spyOn(store, "get").mockImplementation(async (id: string) => {
      const doc = await get(id);
      // The concurrent write: the same document, right after the import's first read.
      if (id === "race" && ++reads === 1) await store.put(id, { octothorpes: ["written meanwhile"], _rev: doc!._rev });
      return doc;
    });
    try {
      expect(await runImport(siteId, planned)).toEqual({ written: 1, replaced: 1, settings: false });
    } finally {
      spy.mockRestore();
    }
    expect(reads).toBe(2);
    expect(await store.get("race")).toMatchObject({ body: "Imported", octothorpes: ["written meanwhile"], _rev: expect.stringMatching(/^3-/) });
  });

  it("stops at the first failure with its text, keeping what it wrote before, and never makes a site document", async () => {
    const siteId = await aSite();
    const store = await siteStore(siteId);
    await store.delete(siteId);
    const planned = await planFor(siteId, [
      { "@id": "first", "@type": "Post", body: "Written" },
      { "@type": "Config", title: "Nowhere to go" },
    ]);

    expect(await runImport(siteId, planned)).toEqual({ error: noSiteDocument(siteId) });
    expect(await readItem(siteId, "first")).toMatchObject({ body: "Written" });
    expect(await readItem(siteId, siteId)).toBeUndefined();
  });

  it("gives up after the third conflict", async () => {
    const siteId = await aSite();
    await createItem(siteId, { "@id": "busy", "@type": "Post", body: "Before" });
    // Planned as new: a document that exists by the time it is written is merged into.
    const planned: ImportPlan = { create: [{ "@id": "busy", "@type": "Post", body: "Imported" }], replace: [], skipped: [] };

    const store = await siteStore(siteId);
    const get = store.get.bind(store);
    let reads = 0;
    const spy = vi.spyOn(store, "get").mockImplementation(async (id: string) => {
      const doc = (await get(id)) as Doc;
      if (id === "busy") {
        reads++;
        await store.put(id, { octothorpes: [`meanwhile ${reads}`], _rev: doc._rev });
      }
      return doc;
    });
    let result;
    try {
      result = await runImport(siteId, planned);
    } finally {
      spy.mockRestore();
    }
    expect(reads).toBe(3);
    expect(result).toEqual({ error: expect.stringMatching(/conflict/i) });
    expect(await store.get("busy")).toMatchObject({ body: "Before", octothorpes: ["meanwhile 3"] });
  });
});
