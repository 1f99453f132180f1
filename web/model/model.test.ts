import { describe, expect, it } from "vitest";
import { frameType } from "./frame";
import { fieldsOfType, isTypeRange, modelHeader, settingsFields, typesOf, validateModel, type ModelDoc } from "./model";
import { modelFileContext } from "./context";

const HEADER = {
  "@id": "demo",
  "@type": "Ontology",
  label: "Demo",
  types: ["Post", "Ghost"],
  config: ["title", "unknownSetting"],
  version: "1.0.0",
  vocab: "https://vocab.example/vocab/demo#",
  updates: "https://models.example/demo/versions.json",
};

function doc(graph: unknown[]): ModelDoc {
  return { "@context": modelFileContext("https://vocab.example"), "@graph": graph };
}

const DEMO = doc([
  HEADER,
  { "@id": "Post", "@type": "Type", label: "Post", pluralLabel: "Posts", fields: ["title", "publishedDate", "image", "noNode"] },
  { "@id": "Image", "@type": "Type", label: "Image", pluralLabel: "Images", fields: ["alt", "usedBy"] },
  { "@id": "Aside", "@type": "Type", label: "Aside", fields: "title" },
  { "@id": "title", "@type": "Field", label: "Title", range: "xsd:string", render: "Text" },
  { "@id": "publishedDate", "@type": ["Field"], range: "xsd:dateTime", render: "Date" },
  { "@id": "image", "@type": "Field", range: "Image", render: "Relation" },
  { "@id": "alt", "@type": "Field", label: "Alt text", range: "xsd:string", required: true },
  { "@id": "usedBy", "@type": "Field", range: "Post", render: "Relation", multiple: true, reverseOf: "image" },
]);

describe("validateModel", () => {
  const header = (changes: Record<string, unknown>) => {
    const h: Record<string, unknown> = { ...HEADER, ...changes };
    for (const [k, v] of Object.entries(changes)) if (v === undefined) delete h[k];
    return h;
  };

  it.each<[string, unknown, string | undefined, string[]]>([
    ["a complete header", doc([header({})]), "demo", []],
    ["a complete header without an expected id", doc([header({})]), undefined, []],
    ["no graph at all", { "@context": {} }, undefined, ["no Ontology node in @graph"]],
    ["a graph that is not an array", { "@graph": { "@type": "Ontology" } }, undefined, ["no Ontology node in @graph"]],
    ["not an object", "text", "demo", ["no Ontology node in @graph"]],
    [
      "a graph without an Ontology node, whatever else is wrong",
      doc([{ "@id": "Post", "@type": "Type" }]),
      "other",
      ["no Ontology node in @graph"],
    ],
    [
      "a header lacking vocab and updates",
      doc([header({ vocab: undefined, updates: undefined })]),
      "demo",
      ["the Ontology node has no vocab", "the Ontology node has no updates"],
    ],
    [
      "a header lacking everything",
      doc([{ "@type": "Ontology" }]),
      "demo",
      [
        "the Ontology node has no @id",
        "the Ontology node has no version",
        "the Ontology node has no vocab",
        "the Ontology node has no updates",
      ],
    ],
    [
      "another model than expected, with an empty version",
      doc([header({ "@id": "microblog", version: "" })]),
      "demo",
      [`the package's ontology is "microblog", isn't "demo"`, "the Ontology node has no version"],
    ],
    ["a version that is not text", doc([header({ version: 1 })]), "demo", ["the Ontology node has no version"]],
    ["a header typed with an array", doc([header({ "@type": ["Ontology"] })]), "demo", []],
    [
      "the first Ontology node is the header",
      doc([{ "@id": "Post", "@type": "Type" }, header({ updates: "" }), header({})]),
      "demo",
      ["the Ontology node has no updates"],
    ],
  ])("%s", (_, file, expected, problems) => {
    expect(validateModel(file, expected)).toEqual(problems);
  });
});

describe("types and fields", () => {
  it("lists the header's types in order, a type without a node labelled by its id", () => {
    const types = typesOf(DEMO);
    expect(types.map((t) => t["@id"])).toEqual(["Post", "Ghost"]);
    expect(types[0]).toMatchObject({ label: "Post", pluralLabel: "Posts" });
    expect(types[1]).toEqual({ "@id": "Ghost", "@type": "Type", label: "Ghost", pluralLabel: "Ghost" });
  });

  it("has no types for a model that is not loaded or has no header", () => {
    expect(typesOf(undefined)).toEqual([]);
    expect(typesOf(null)).toEqual([]);
    expect(typesOf(doc([{ "@id": "Post", "@type": "Type" }]))).toEqual([]);
  });

  it("makes bare field ids into Fields with their humanised label", () => {
    const post = typesOf(DEMO)[0];
    expect(fieldsOfType(post)).toEqual([
      { "@id": "title", label: "Title" },
      { "@id": "publishedDate", label: "Published date" },
      { "@id": "image", label: "Image" },
      { "@id": "noNode", label: "No node" },
    ]);
  });

  it("reads a single field given without an array", () => {
    expect(fieldsOfType({ "@id": "Aside", fields: "title" })).toEqual([{ "@id": "title", label: "Title" }]);
    expect(fieldsOfType({ "@id": "Empty" })).toEqual([]);
  });

  it("keeps every member of a Field object and labels only those without one", () => {
    const fields = fieldsOfType({
      "@id": "X",
      fields: [
        { "@id": "alt", "@type": "Field", label: "Alt text", required: true, placeholder: "Describe it" },
        { "@id": "publishedDate", "@type": "Field", range: "xsd:dateTime", render: "Date", custom: 7 },
        { "@id": "blank", label: "" },
        { label: "no id, so not a field" },
      ],
    });
    expect(fields).toEqual([
      { "@id": "alt", "@type": "Field", label: "Alt text", required: true, placeholder: "Describe it" },
      { "@id": "publishedDate", "@type": "Field", label: "Published date", range: "xsd:dateTime", render: "Date", custom: 7 },
      { "@id": "blank", label: "Blank" },
    ]);
  });

  it("gives the settings fields in order, a missing one labelled by its id", () => {
    expect(settingsFields(DEMO)).toEqual([
      { "@id": "title", "@type": "Field", label: "Title", range: "xsd:string", render: "Text" },
      { "@id": "unknownSetting", label: "unknownSetting" },
    ]);
    expect(settingsFields(undefined)).toEqual([]);
  });

  it("finds the header", () => {
    expect(modelHeader(DEMO)?.["@id"]).toBe("demo");
    expect(modelHeader({ "@graph": [] })).toBeUndefined();
  });

  it.each([
    [{ range: "@type" }, true],
    [{ range: "./@type" }, true],
    [{ range: { "@id": "./@type" } }, true],
    [{ range: "Type" }, false],
    [{}, false],
  ])("isTypeRange(%j) is %s", (field, expected) => {
    expect(isTypeRange(field)).toBe(expected);
  });
});

describe("frameType", () => {
  it("embeds the type's Field nodes in order, through the JSON-LD processor", async () => {
    const post = await frameType(DEMO, "Post");
    expect(post["@id"]).toBe("Post");
    expect(post.label).toBe("Post");
    const fields = fieldsOfType(post);
    expect(fields.map((f) => f["@id"])).toEqual(["title", "publishedDate", "image", "noNode"]);
    expect(fields[0]).toEqual({ "@id": "title", "@type": "Field", label: "Title", range: "xsd:string", render: "Text" });
    expect(fields[1]).toMatchObject({ label: "Published date", range: "xsd:dateTime", render: "Date" });
    // The embedded range node is read back as its id.
    expect(fields[2]).toMatchObject({ "@id": "image", label: "Image", range: "Image", render: "Relation" });
    expect(fields[3]).toEqual({ "@id": "noNode", label: "No node" });
  });

  it("reads an embedded reverseOf back as the field id", async () => {
    const image = await frameType(DEMO, "Image");
    const usedBy = fieldsOfType(image).find((f) => f["@id"] === "usedBy");
    expect(usedBy).toMatchObject({ reverseOf: "image", range: "Post", multiple: true });
  });

  it("stands a type without a node in for itself", async () => {
    expect(await frameType(DEMO, "Ghost")).toEqual({
      "@id": "Ghost",
      "@type": "Type",
      label: "Ghost",
      pluralLabel: "Ghost",
      fields: [],
    });
  });

  it("never fetches a remote context", async () => {
    const remote = { "@context": "https://example.org/context.jsonld", "@graph": [] };
    await expect(frameType(remote, "Post")).rejects.toThrow();
  });
});
