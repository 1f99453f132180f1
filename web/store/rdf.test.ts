import { describe, expect, it } from "vitest";
import { XSD } from "../lib";
import { decimalText, fromRdf, isomorphic, rewriteLongEscapes, toRdf } from "./rdf";

const BASE = "https://vocab.example/vocab/blog/";
const context = {
  "@base": BASE,
  "@vocab": "#",
  xsd: XSD,
  price: { "@id": "price", "@type": "xsd:decimal" },
  weight: { "@id": "weight", "@type": `${XSD}double` },
  count: { "@id": "count", "@type": "xsd:integer" },
  draft: { "@id": "draft", "@type": "xsd:boolean" },
  title: { "@id": "title", "@container": "@language" },
  author: { "@id": "author", "@type": "@id" },
  tags: { "@id": "tags", "@container": "@set" },
  provides: { "@reverse": "providedBy" },
};

describe("decimal text", () => {
  it.each([
    [12, "12.0"],
    [0.5, "0.5"],
    [1.5e-7, "0.00000015"],
    [1e21, "1000000000000000000000.0"],
    [-3.25, "-3.25"],
    [1.25e22, "12500000000000000000000.0"],
  ])("%s → %s", (n, text) => expect(decimalText(n)).toBe(text));
});

describe("RDF form", () => {
  it.each([
    [{ price: 12 }, `<${BASE}#price> "12.0"^^<${XSD}decimal>`],
    [{ price: 1.5e-7 }, `"0.00000015"^^<${XSD}decimal>`],
    [{ draft: true }, `<${BASE}#draft> "true"^^<${XSD}boolean>`],
    [{ title: { en: "Hello", nl: "Hallo" } }, `<${BASE}#title> "Hallo"@nl`],
    [{ count: 3 }, `"3"^^<${XSD}integer>`],
  ])("%j contains %s", async (members, quad) => {
    const text = await toRdf({ "@id": "a1", "@type": "Post", _rev: "1-x", ...members }, context);
    expect(text).toContain(`<${BASE}a1>`);
    expect(text).toContain(quad);
    expect(text).not.toContain("_rev");
  });

  it.each([
    ["a plain string", "svc-1"],
    ["a list of strings", ["svc-1", "svc-2"]],
    ["a node", { "@id": "svc-1" }],
  ])("leaves out a reverse field given as %s, and keeps the rest", async (_name, provides) => {
    const text = await toRdf({ "@id": "p1", "@type": "Person", provides, tags: ["a"], nested: { provides } }, context);
    expect(text).not.toContain("providedBy");
    expect(text).not.toContain("svc-");
    expect(text).toContain(`<${BASE}p1> <${BASE}#tags> "a" .`);
  });

  it("is empty for an id that is no usable IRI", async () => {
    expect(await toRdf({ "@id": "http://a b", "@type": "Post", count: 1 }, context)).toBe("");
  });

  it("takes the id from _id when @id is missing", async () => {
    expect(await toRdf({ _id: "x9", "@type": "Post" }, context)).toContain(`<${BASE}x9>`);
  });

  it("leaves non-finite numbers alone", async () => {
    await expect(toRdf({ "@id": "a", price: Number.NaN }, context)).resolves.toBeTypeOf("string");
  });
});

describe("document form", () => {
  it.each([
    [`"12.0"^^<${XSD}decimal>`, "price", 12],
    [`"1"^^<${XSD}boolean>`, "draft", true],
    [`"0"^^<${XSD}boolean>`, "draft", false],
    [`"2.5E0"^^<${XSD}double>`, "weight", 2.5],
    [`"7"^^<${XSD}integer>`, "count", 7],
    [`"99999999999999999999"^^<${XSD}integer>`, "count", "99999999999999999999"],
    [`"abc"^^<${XSD}integer>`, "count", "abc"],
    [`"42"^^<${XSD}int>`, "other", 42],
    [`"true"^^<${XSD}boolean>`, "other", true],
    [`" "^^<${XSD}integer>`, "other", { "@value": " ", "@type": "xsd:integer" }],
  ])("%s under %s reads back as %j", async (literal, field, value) => {
    const [doc] = await fromRdf(`<${BASE}a1> <${BASE}#${field}> ${literal} .\n`, context);
    expect(doc[field]).toEqual(value);
  });

  it("round-trips a document with a language map, ids and a nested node", async () => {
    const doc = {
      "@id": "a1",
      "@type": "Post",
      title: { en: "Hello", nl: "Hallo" },
      price: 12,
      draft: false,
      author: "people/1",
      tags: ["x", "y"],
      place: { name: "Here", geo: { lat: "1" } },
    };
    const text = await toRdf(doc, context);
    expect(await fromRdf(text, context)).toEqual([doc]);
  });

  it("rewrites long escapes above and below U+FFFF", async () => {
    expect(rewriteLongEscapes('"\\U0001F600 \\U00000041 \\\\U00000041"')).toBe('"😀 \\u0041 \\\\U00000041"');
    const [doc] = await fromRdf(`<${BASE}a1> <${BASE}#note> "smile \\U0001F600" .\n`, context);
    expect(doc.note).toBe("smile 😀");
  });

  it("stops folding at a cycle of blank nodes", async () => {
    const text = `<${BASE}a1> <${BASE}#next> _:x .\n_:x <${BASE}#next> _:y .\n_:y <${BASE}#next> _:x .\n`;
    const docs = await fromRdf(text, context);
    expect(docs).toHaveLength(1);
    const next = (docs[0].next as Record<string, Record<string, unknown>>).next;
    expect(next.next).toEqual({ "@id": expect.stringMatching(/^_:/) });
  });
});

describe("isomorphism", () => {
  it("holds for two serialisations of one document, blank labels and order aside", async () => {
    const a = `<${BASE}a1> <${BASE}#p> _:one .\n_:one <${BASE}#name> "n" .\n`;
    const b = `_:zz <${BASE}#name> "n" .\n<${BASE}a1> <${BASE}#p> _:zz .\n`;
    expect(await isomorphic(a, b)).toBe(true);
  });

  it("holds after the escape rewrite", async () => {
    expect(await isomorphic(`<${BASE}a> <${BASE}#p> "\\U00000041" .\n`, `<${BASE}a> <${BASE}#p> "A" .\n`)).toBe(true);
  });

  it.each([
    [`<${BASE}a> <${BASE}#p> "1" .\n`, `<${BASE}a> <${BASE}#p> "2" .\n`],
    [`<${BASE}a> <${BASE}#p> "1" .\n`, "not n-quads"],
  ])("fails for different or broken texts", async (a, b) => {
    expect(await isomorphic(a, b)).toBe(false);
  });

  it("holds between a document's RDF and the RDF of its document form", async () => {
    const doc = { "@id": "a1", "@type": "Post", price: 0.1, place: { name: "x" } };
    const text = await toRdf(doc, context);
    const back = await fromRdf(text, context);
    expect(await isomorphic(text, await toRdf(back[0], context))).toBe(true);
  });
});
