// The agent's tools on the real content layer, signed in, so that every write
// also goes through the pod mirror of the real Solid server and the real sync
// server: this Node process is the main window.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { newSite, readItem } from "../content";
import type { CatalogueEntry } from "../registry";
import { setActiveSite, storageState } from "../storage";
import { resourceUrl, type Doc } from "../store";
import { startContentDevice, type ContentDevice } from "../tests/it/content-device";
import { until } from "../tests/it/other-device";
import { authFetch } from "../tests/it/signed-in";
import { handleMessage } from ".";

const MICROBLOG: CatalogueEntry = { id: "microblog", name: "Microblog", source: "seed" };
const SERVICES: CatalogueEntry = { id: "professional-services", name: "Professional Services", source: "seed" };

let device: ContentDevice;

async function aSite(model: CatalogueEntry): Promise<string> {
  const siteId = await newSite(`Agent ${crypto.randomUUID().slice(0, 8)}`, model);
  device.graphs.add(`driftmark/${siteId}`);
  return siteId;
}

let nextId = 1;
async function tool(name: string, args: unknown): Promise<{ isError: boolean; value: unknown; text: string }> {
  const outcome = await handleMessage({ jsonrpc: "2.0", id: nextId++, method: "tools/call", params: { name, arguments: args } });
  const result = (outcome as { result: { isError?: boolean; content: [{ text: string }] } }).result;
  const text = result.content[0].text;
  const isError = result.isError === true;
  return { isError, text, value: isError ? undefined : JSON.parse(text) };
}

async function value(name: string, args: unknown): Promise<unknown> {
  const answer = await tool(name, args);
  expect(answer.isError, answer.text).toBe(false);
  return answer.value;
}

/** The pod copy of a document, as N-Quads, once it exists. */
function podCopy(siteId: string, id: string, holding: string): Promise<string> {
  return until(`${id} in the pod holding ${holding}`, async () => {
    const res = await authFetch(resourceUrl(`${device.account.pod}driftmark-data/${siteId}/`, id), { headers: { accept: "application/n-quads" } });
    const text = res.ok ? await res.text() : "";
    return text.includes(holding) ? text : undefined;
  });
}

beforeAll(async () => {
  device = await startContentDevice("ag", [MICROBLOG, SERVICES]);
});

afterAll(async () => {
  await device?.close();
});

describe("an agent on a professional-services site", () => {
  let siteId: string;
  beforeAll(async () => {
    siteId = await aSite(SERVICES);
  });

  it("finds the site and the model's types, counted", async () => {
    const sites = (await value("list_sites", {})) as Doc[];
    expect(sites).toContainEqual({ id: siteId, title: expect.stringMatching(/^Agent /), ontology: "professional-services" });
    await value("create_item", { site: siteId, doc: { "@type": "Service", title: { en: "Audits" } } });
    const types = (await value("list_types", { site: siteId })) as { type: string; count: number }[];
    // Every type the model declares, the ones only reached through relations too, in the model's order.
    expect(types.slice(0, 3)).toEqual([
      { type: "Person", count: 0 },
      { type: "Service", count: 1 },
      { type: "Category", count: 0 },
    ]);
    expect(types.map((t) => t.type)).toEqual(expect.arrayContaining(["HeroBlock", "Step", "Submission"]));
    expect(types.some((t) => t.type === "Config")).toBe(false);
  });

  it("writes through the content layer, and the open site's copy follows every write", async () => {
    await setActiveSite(siteId);
    const held = (id: string) => storageState().activeSite?.docs.find((d) => d["@id"] === id);
    try {
      const { id } = (await value("create_item", {
        site: siteId,
        doc: { "@type": "Person", name: { en: "Ada" }, role: { en: "Engineer" }, credentials: { en: ["BSc"] } },
      })) as { id: string };
      expect(held(id)).toMatchObject({ "@id": id, "@type": "Person", name: { en: "Ada" } });
      expect(await readItem(siteId, id)).toMatchObject({ name: { en: "Ada" } });

      const updated = (await value("update_item", { site: siteId, id, patch: { name: { en: "Ada L." }, role: null } })) as Doc;
      expect(updated).toMatchObject({ "@id": id, "@type": "Person", name: { en: "Ada L." }, role: null, credentials: { en: ["BSc"] } });
      expect(updated._rev).toMatch(/^2-/);
      expect(held(id)).toMatchObject({ name: { en: "Ada L." }, role: null });
      expect(await value("get_item", { site: siteId, id })).toEqual(updated);

      expect(await value("delete_item", { site: siteId, id })).toEqual({ id, deleted: true });
      expect(held(id)).toBeUndefined();
      expect(await readItem(siteId, id)).toBeUndefined();
      expect(await tool("get_item", { site: siteId, id })).toMatchObject({ isError: true, text: `no item ${id} in ${siteId}` });
    } finally {
      await setActiveSite(null);
    }
  });

  it("fails a create under an id that exists with the content layer's message, and leaves the item", async () => {
    const doc = { "@id": "taken", "@type": "Offer", title: { en: "First" } };
    await value("create_item", { site: siteId, doc });
    const again = await tool("create_item", { site: siteId, doc: { ...doc, title: { en: "Second" } } });
    expect(again.isError).toBe(true);
    expect(again.text).toMatch(/conflict/i);
    expect(await readItem(siteId, "taken")).toMatchObject({ title: { en: "First" } });
  });

  it("mirrors a person whose reverse field it wrote as plain strings, and the edits after", async () => {
    const { id } = (await value("create_item", {
      site: siteId,
      doc: { "@type": "Person", name: { en: "Grace" }, provides: "svc-1" },
    })) as { id: string };
    const first = await podCopy(siteId, id, '"Grace"@en');
    expect(first).not.toContain("svc-1");
    await value("update_item", { site: siteId, id, patch: { name: { en: "Grace H." }, provides: ["svc-1", "svc-2"] } });
    const second = await podCopy(siteId, id, '"Grace H."@en');
    expect(second).not.toContain("providedBy");
    // The local item keeps what the agent wrote; only the pod copy leaves it out.
    expect(await readItem(siteId, id)).toMatchObject({ provides: ["svc-1", "svc-2"] });
    expect(device.shown.filter((n) => /RDF/.test(`${n.title} ${n.description ?? ""}`))).toEqual([]);
  });
});

describe("an agent on a microblog site", () => {
  it("lists posts without the site's Config, with their labels, and narrows by type", async () => {
    const siteId = await aSite(MICROBLOG);
    const ids: string[] = [];
    for (const body of ["One", "Two"]) {
      ids.push(((await value("create_item", { site: siteId, doc: { "@type": "Post", body, draft: body === "Two" } })) as { id: string }).id);
    }
    const listed = (await value("list_items", { site: siteId })) as Doc[];
    expect(listed).toHaveLength(2);
    expect(listed).toEqual(
      expect.arrayContaining([
        { id: ids[0], type: "Post", label: "One", draft: false },
        { id: ids[1], type: "Post", label: "Two", draft: true },
      ]),
    );
    expect(await value("list_items", { site: siteId, type: "Page" })).toEqual([]);
    expect(await value("list_types", { site: siteId })).toEqual([{ type: "Post", count: 2 }]);
  });
});
