import { describe, expect, it } from "vitest";
import microblogFile from "../../../assets/ontologies/microblog/1.0.0/ontology.json";
import servicesFile from "../../../assets/ontologies/professional-services/3.1.0/ontology.json";
import { settings } from "../../host";
import { generateContext, type ModelDoc } from "../../model";
import type { Doc } from "../../store";
import {
  cutValue,
  importedText,
  importModel,
  importRows,
  NOT_A_GRAPH,
  NOTHING_TO_IMPORT,
  parseImport,
  planImport,
  settingValueText,
  type ImportPlan,
  type ImportSite,
} from ".";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const origin = settings().vocabularyOrigin;

const microblog = microblogFile as ModelDoc;
const services = servicesFile as ModelDoc;

function siteOf(model: ModelDoc, modelId: string, docs: Doc[] = []): ImportSite {
  return {
    siteId: "my-site-1a2b3c",
    context: generateContext(model["@graph"], modelId),
    typeIds: importModel(model).typeIds,
    docs: [{ "@id": "my-site-1a2b3c", "@type": "Config", title: "My site", ontology: modelId }, ...docs],
  };
}

const blog = (docs?: Doc[]) => siteOf(microblog, "microblog", docs);

async function plan(graph: unknown, site = blog()): Promise<ImportPlan> {
  const planned = await planImport(graph, site);
  if ("error" in planned) throw new Error(planned.error);
  return planned;
}

describe("parseImport", () => {
  it.each<[string, string, unknown]>([
    ["an array", '[{"@type":"Post"}]', { graph: [{ "@type": "Post" }] }],
    ["an object", '{"@graph":[]}', { graph: { "@graph": [] } }],
    ["a number", "42", { error: NOT_A_GRAPH }],
    ["a string", '"[]"', { error: NOT_A_GRAPH }],
    ["null", "null", { error: NOT_A_GRAPH }],
  ])("%s", (_, text, result) => {
    expect(parseImport(text)).toEqual(result);
  });

  it("gives broken JSON the parser's own message", () => {
    let message = "";
    try {
      JSON.parse("{ nope");
    } catch (err) {
      message = (err as Error).message;
    }
    expect(parseImport("{ nope")).toEqual({ error: message });
  });
});

describe("planImport", () => {
  it("creates a document of no id under a new item id, plain values for values of no language", async () => {
    const graph = [{ "@type": "Post", body: "Hi" }];
    const first = await plan(graph);
    expect(first).toEqual({ create: [{ "@id": expect.stringMatching(UUID), "@type": "Post", body: "Hi" }], replace: [], skipped: [] });
    const second = await plan(graph);
    expect(second.create[0]["@id"]).not.toBe(first.create[0]["@id"]);
  });

  it("replaces the stored document of the same id with only the file's members", async () => {
    const stored = { "@id": "p1", "@type": "Post", body: "Old", publishedDate: "2024-01-01", _rev: "1-a" };
    const planned = await plan([{ "@id": "p1", "@type": "Post", body: "New" }], blog([stored]));
    expect(planned.replace).toEqual([{ doc: { "@id": "p1", "@type": "Post", body: "New" }, existing: stored }]);
    expect(planned.create).toEqual([]);
  });

  describe("site settings", () => {
    it("takes a Config node's members but the pin, builder, publishing state and creation time", async () => {
      const planned = await plan([
        {
          "@id": "elsewhere",
          "@type": "Config",
          title: "New title",
          ontology: "professional-services",
          ontologyVersion: "3.1.0",
          builder: "x",
          public: true,
          created: "2020-01-01T00:00:00Z",
          timeZone: "Europe/Amsterdam",
        },
      ]);
      expect(planned).toEqual({ create: [], replace: [], skipped: [], settings: { title: "New title", timeZone: "Europe/Amsterdam" } });
    });

    it("skips a Config node of nothing else, and any node under the site's id", async () => {
      const planned = await plan([
        { "@type": "Config", ontology: "microblog" },
        { "@id": "my-site-1a2b3c", "@type": "Post", body: "posing as the site" },
      ]);
      expect(planned.skipped.map((s) => s.reason)).toEqual(["site settings", "site settings"]);
      expect(planned.settings).toBeUndefined();
    });

    it("keeps the last Config node's settings", async () => {
      const planned = await plan([
        { "@type": "Config", title: "First" },
        { "@type": "Config", description: "Second" },
      ]);
      expect(planned.settings).toEqual({ description: "Second" });
    });
  });

  it.each<[string, Doc, string]>([
    ["a type of no model", { "@id": "w", "@type": "Widget", title: "W" }, "unknown type Widget"],
    ["several types of no model", { "@id": "w", "@type": ["Widget", "Gadget"], title: "W" }, "unknown type Widget, Gadget"],
    ["no type", { "@id": "w", body: "untyped" }, "no type"],
    ["a type of another model", { "@id": "s", "@type": `${origin}/vocab/professional-services/#Service` }, `unknown type ${origin}/vocab/professional-services/#Service`],
  ])("skips %s", async (_, node, reason) => {
    const planned = await plan([node]);
    expect(planned.skipped).toEqual([{ doc: expect.objectContaining({ "@id": node["@id"] }), reason }]);
    expect(planned.create).toEqual([]);
  });

  it("imports Types the model does not list as sections", async () => {
    const planned = await plan([{ "@type": "Step", title: "Prepare" }], siteOf(services, "professional-services"));
    expect(planned.create).toEqual([{ "@id": expect.stringMatching(UUID), "@type": "Step", title: "Prepare" }]);
  });

  it("gives linked blank nodes new ids and keeps their links, also where a plain string names one", async () => {
    const planned = await plan(
      [
        { "@id": "_:a", "@type": "Service", title: "A", related: ["_:b"], note: "_:b" },
        { "@id": "_:b", "@type": "Service", title: "B", related: { "@id": "_:a" } },
      ],
      siteOf(services, "professional-services"),
    );
    const a = planned.create.find((d) => d.title === "A")!;
    const b = planned.create.find((d) => d.title === "B")!;
    expect(a["@id"]).toMatch(UUID);
    expect(b["@id"]).toMatch(UUID);
    expect(a["@id"]).not.toBe(b["@id"]);
    expect(a).toMatchObject({ title: "A", related: [b["@id"]], note: b["@id"] });
    expect(b).toMatchObject({ title: "B", related: [a["@id"]] });
  });

  it("keeps the link of a blank node that is only referred to, and new ids differ per import", async () => {
    const graph = [{ "@id": "p", "@type": "Service", title: "P", related: [{ "@type": "Service", title: "Inline" }] }];
    const site = siteOf(services, "professional-services");
    const planned = await plan(graph, site);
    const inline = planned.create.find((d) => d.title === "Inline")!;
    expect(inline["@id"]).toMatch(UUID);
    expect(planned.create.find((d) => d["@id"] === "p")).toMatchObject({ related: [inline["@id"]] });
    const again = await plan(graph, site);
    expect(again.create.find((d) => d.title === "Inline")!["@id"]).not.toBe(inline["@id"]);
  });

  it("unwraps maps of no language, also in lists, and keeps real language maps", async () => {
    const planned = await plan(
      [
        { "@id": "s1", "@type": "Service", title: "Plain", tag: ["a", "b"], summary: { "@none": "Given so" } },
        { "@id": "s2", "@type": "Service", title: { en: "Hello", nl: "Hallo" }, tag: { en: ["red"], nl: ["rood"] } },
      ],
      siteOf(services, "professional-services"),
    );
    expect(planned.create).toEqual([
      { "@id": "s1", "@type": "Service", title: "Plain", tag: ["a", "b"], summary: "Given so" },
      { "@id": "s2", "@type": "Service", title: { en: "Hello", nl: "Hallo" }, tag: { en: ["red"], nl: ["rood"] } },
    ]);
  });

  it("makes lists of set and list members given one value", async () => {
    const planned = await plan(
      [{ "@id": "pg", "@type": "Page", title: "Home", blocks: "hero", fields: "f1" }],
      siteOf(services, "professional-services"),
    );
    expect(planned.create[0]).toMatchObject({ blocks: ["hero"], fields: ["f1"] });
    const post = await plan([{ "@id": "p", "@type": "Post", octothorpes: "one" }]);
    expect(post.create[0]).toMatchObject({ octothorpes: ["one"] });
  });

  it("folds full-IRI keys of any model into short names, lists where the short name keeps a set", async () => {
    const long = (field: string) => `${origin}/vocab/other-model/#${field}`;
    const planned = await plan([{ "@id": "p", "@type": "Post", [long("body")]: "Long", [long("octothorpes")]: "tag" }]);
    expect(planned.create).toEqual([{ "@id": "p", "@type": "Post", body: "Long", octothorpes: ["tag"] }]);
  });

  it.each<[string, unknown]>([
    ["one object", { "@id": "p", "@type": "Post", body: "x" }],
    ["an object with a graph", { "@graph": { "@id": "p", "@type": "Post", body: "x" } }],
    [
      "a document with its own context",
      { "@context": { "@vocab": `${origin}/vocab/microblog/#` }, "@id": `${origin}/vocab/microblog/p`, "@type": "Post", body: "x" },
    ],
  ])("reads %s", async (_, graph) => {
    expect((await plan(graph)).create).toEqual([{ "@id": "p", "@type": "Post", body: "x" }]);
  });

  it("drops nodes with nothing but an id and the store's own members", async () => {
    const planned = await plan([{ "@id": "only-id" }, { "@id": "p", "@type": "Post", _rev: "3-abc", _deleted: true }]);
    expect(planned).toEqual({ create: [{ "@id": "p", "@type": "Post" }], replace: [], skipped: [] });
  });

  it.each<[string, unknown, RegExp]>([
    ["a remote context, never fetched", { "@context": "https://contexts.example/ctx.jsonld", "@type": "Post" }, /contexts\.example/],
    ["no graph value", 7, new RegExp(NOT_A_GRAPH)],
  ])("gives the reason it cannot read %s", async (_, graph, reason) => {
    const planned = await planImport(graph, blog());
    expect(planned).toEqual({ error: expect.stringMatching(reason) });
  });
});

describe("importRows", () => {
  const view = { model: importModel(microblog), language: "en", defaultLanguage: "en" };

  it("lists replacements, new documents, settings and skipped nodes with their sections' counts", () => {
    const planned: ImportPlan = {
      replace: [{ doc: { "@id": "p1", "@type": "Post", body: "# New body" }, existing: { "@id": "p1", "@type": "Post", body: "Old body" } }],
      create: [
        { "@id": "p2", "@type": "Post", body: "Fresh" },
        { "@id": "p3", "@type": "Post" },
      ],
      skipped: [
        { doc: { "@id": "w", "@type": "Widget", title: "A widget" }, reason: "unknown type Widget" },
        { doc: { "@id": "n" }, reason: "no type" },
      ],
      settings: {
        title: "Site",
        defaultLanguage: "nl",
        languages: ["nl", "en"],
        sameAs: ["https://a.example", "https://b.example"],
        unknownSetting: { en: "x" },
        count: 3,
      },
    };
    expect(importRows(planned, view)).toEqual({
      sections: [
        { heading: "Replaces · 1", rows: [{ label: "New body", detail: "replaces Old body", typeLabel: "Post" }] },
        {
          heading: "New · 2",
          rows: [
            { label: "Fresh", typeLabel: "Post" },
            { label: "Untitled Post", typeLabel: "Post" },
          ],
        },
        {
          heading: "Settings · 6",
          rows: [
            { label: "Site title", detail: "Site" },
            { label: "Default language", detail: "nl" },
            { label: "Languages", detail: "nl, en" },
            { label: "Elsewhere", detail: "https://a.example, https://b.example" },
            { label: "unknownSetting", detail: '{"en":"x"}' },
            { label: "count", detail: "3" },
          ],
        },
        {
          heading: "Skipped · 2",
          rows: [
            { label: "A widget", detail: "unknown type Widget" },
            { label: "Untitled item", detail: "no type" },
          ],
        },
      ],
    });
  });

  it("says when there is nothing to import, and not when only settings are", () => {
    const skippedOnly: ImportPlan = { create: [], replace: [], skipped: [{ doc: { "@type": "Config" }, reason: "site settings" }] };
    expect(importRows(skippedOnly, view).nothing).toBe(NOTHING_TO_IMPORT);
    expect(importRows({ create: [], replace: [], skipped: [] }, view)).toEqual({ sections: [], nothing: NOTHING_TO_IMPORT });
    expect(importRows({ create: [], replace: [], skipped: [], settings: { title: "T" } }, view).nothing).toBeUndefined();
  });

  it("titles documents by their type's fields when they have no naming field", () => {
    const pro = { model: importModel(services), language: "nl", defaultLanguage: "en" };
    const planned: ImportPlan = { create: [{ "@id": "q", "@type": "Testimonial", quote: { en: "Great", nl: "Geweldig" } }], replace: [], skipped: [] };
    expect(importRows(planned, pro).sections[0].rows).toEqual([{ label: "Geweldig", typeLabel: "Testimonial" }]);
  });

  it.each<[string, number, string]>([
    ["48 characters stay whole", 48, "x".repeat(48)],
    ["49 are cut to 47 and an ellipsis", 49, `${"x".repeat(47)}…`],
    ["47 stay whole", 47, "x".repeat(47)],
  ])("%s", (_, length, shown) => {
    expect(cutValue("x".repeat(length))).toBe(shown);
  });

  it("cuts by characters, not code units, and cuts joined lists and JSON alike", () => {
    expect(cutValue("😀".repeat(48))).toBe("😀".repeat(48));
    expect(cutValue("😀".repeat(49))).toBe(`${"😀".repeat(47)}…`);
    expect(settingValueText(Array.from({ length: 10 }, (_, i) => `item-${i}`))).toBe("item-0, item-1, item-2, item-3, item-4, item-5,…");
    expect(settingValueText({ key: "v".repeat(60) })).toBe(`{"key":"${"v".repeat(39)}…`);
  });
});

describe("importedText", () => {
  it.each<[string, { written: number; replaced: number; settings: boolean }, { title: string; description?: string }]>([
    ["one new item", { written: 1, replaced: 0, settings: false }, { title: "Imported 1 item" }],
    ["some replaced", { written: 3, replaced: 2, settings: false }, { title: "Imported 3 items", description: "2 replaced" }],
    ["replaced and settings", { written: 1, replaced: 1, settings: true }, { title: "Imported 1 item", description: "1 replaced · settings updated" }],
    ["settings only", { written: 0, replaced: 0, settings: true }, { title: "Imported 0 items", description: "settings updated" }],
  ])("%s", (_, done, text) => {
    expect(importedText(done)).toEqual(text);
  });
});
