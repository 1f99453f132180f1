import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { XSD } from "../lib";
import { fallbackContext, generateContext, modelFileContext, modelVocab } from "./context";
import { compact, expand } from "./processor";

const ORIGIN = "https://vocab.kelvane.app";

function shipped(file: string): { "@graph": Record<string, unknown>[] } {
  return JSON.parse(readFileSync(new URL(`../../assets/ontologies/${file}`, import.meta.url), "utf8"));
}

describe("generateContext", () => {
  it("fails on a graph that is not an array", () => {
    for (const graph of [undefined, null, {}, "[]"]) {
      expect(() => generateContext(graph, "demo", ORIGIN)).toThrow("generateContext: graph must be an array");
    }
  });

  it("starts from the site base, the fragment vocabulary and xsd", () => {
    expect(generateContext([], "demo", ORIGIN)).toEqual({
      "@base": "https://vocab.kelvane.app/vocab/demo/",
      "@vocab": "#",
      xsd: XSD,
    });
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a reverse field has only @reverse", { reverseOf: "category", range: "Service", multiple: true }, { "@reverse": "category" }],
    ["an embedded reverseOf node gives its id", { reverseOf: { "@id": "client", "@type": "Field" } }, { "@reverse": "client" }],
    ["a translatable text", { range: "xsd:string", render: "Text" }, { "@id": "f", "@container": "@language" }],
    [
      "a translatable multiple Tag",
      { range: "xsd:string", render: "Tag", multiple: true, ordered: true },
      { "@id": "f", "@container": ["@language", "@set"] },
    ],
    ["a non-translatable string", { range: "xsd:string", render: "Slug" }, { "@id": "f" }],
    ["a string kept out of languages", { range: "xsd:string", render: "Text", translatable: false }, { "@id": "f" }],
    ["a non-translatable multiple string", { range: "xsd:string", render: "Tag", multiple: true, translatable: false }, { "@id": "f", "@container": "@set" }],
    ["an ordered multiple string", { range: "xsd:string", render: "Text", multiple: true, ordered: true, translatable: false }, { "@id": "f", "@container": "@list" }],
    ["a datatype", { range: "xsd:dateTime", render: "Date" }, { "@id": "f", "@type": "xsd:dateTime" }],
    ["a multiple URI", { range: "xsd:anyURI", render: "Url", multiple: true }, { "@id": "f", "@type": "xsd:anyURI", "@container": "@set" }],
    ["a relation", { range: "Image", render: "Relation" }, { "@id": "f", "@type": "@id" }],
    ["a relation to several types", { range: ["Service", "Event"], multiple: true }, { "@id": "f", "@type": "@id", "@container": "@set" }],
    ["an ordered relation", { range: "Offer", multiple: true, ordered: true }, { "@id": "f", "@type": "@id", "@container": "@list" }],
    ["a type range", { range: "@type", multiple: true }, { "@id": "f", "@type": "@vocab", "@container": "@set" }],
    ["a relative type range", { range: "./@type", render: "Relation" }, { "@id": "f", "@type": "@vocab" }],
    ["no range at all", { render: "Text" }, { "@id": "f", "@type": "@id" }],
    ["ordered without multiple is a single value", { range: "Offer", ordered: true }, { "@id": "f", "@type": "@id" }],
  ])("%s", (_, members, definition) => {
    const context = generateContext([{ "@id": "f", "@type": "Field", ...members }], "demo", ORIGIN);
    expect(context.f).toEqual(definition);
  });

  it("defines only Field nodes, in graph order", () => {
    const context = generateContext(
      [
        { "@id": "demo", "@type": "Ontology" },
        { "@id": "b", "@type": ["Field"], range: "xsd:integer" },
        { "@id": "Post", "@type": "Type", fields: ["a", "b"] },
        { "@id": "a", "@type": "Field", range: "xsd:boolean" },
        { "@type": "Field", range: "xsd:string" },
        { "@id": "@type", "@type": "Field", range: "xsd:string" },
      ],
      "demo",
      ORIGIN,
    );
    expect(Object.keys(context)).toEqual(["@base", "@vocab", "xsd", "b", "a"]);
  });
});

describe("fallbackContext", () => {
  it.each<[string | undefined | null, string]>([
    ["microblog", "https://vocab.kelvane.app/vocab/microblog/"],
    [undefined, "https://vocab.kelvane.app/vocab/site/"],
    [null, "https://vocab.kelvane.app/vocab/site/"],
    ["", "https://vocab.kelvane.app/vocab/site/"],
  ])("for %j has base %s", (id, base) => {
    expect(fallbackContext(id, ORIGIN)).toEqual({ "@base": base, "@vocab": "#" });
  });

  it("uses the vocabulary origin in force when none is given", () => {
    expect(fallbackContext("x")["@base"]).toBe("https://vocab.kelvane.app/vocab/x/");
    expect(modelVocab("microblog")).toBe("https://vocab.kelvane.app/vocab/microblog#");
  });
});

describe("the shipped models' contexts", () => {
  it("microblog gives exactly its documented context", () => {
    const defs = (ids: string[], def: (id: string) => object) => Object.fromEntries(ids.map((id) => [id, def(id)]));
    expect(generateContext(shipped("microblog/1.0.0/ontology.json")["@graph"], "microblog", ORIGIN)).toEqual({
      "@base": "https://vocab.kelvane.app/vocab/microblog/",
      "@vocab": "#",
      xsd: XSD,
      publishedDate: { "@id": "publishedDate", "@type": "xsd:dateTime" },
      ...defs(["body", "title", "description"], (id) => ({ "@id": id, "@container": "@language" })),
      octothorpes: { "@id": "octothorpes", "@container": "@set" },
      icon: { "@id": "icon", "@type": "xsd:anyURI" },
      ...defs(["sameAs", "octothorpesServers"], (id) => ({ "@id": id, "@type": "xsd:anyURI", "@container": "@set" })),
      ...defs(["timeZone", "pushbroomKey"], (id) => ({ "@id": id })),
    });
  });

  it.each(["3.0.0", "3.1.0"])("professional-services %s defines the relations, tags and reverse fields as documented", (version) => {
    const context = generateContext(
      shipped(`professional-services/${version}/ontology.json`)["@graph"],
      "professional-services",
      ORIGIN,
    );
    expect(context["@base"]).toBe("https://vocab.kelvane.app/vocab/professional-services/");
    expect(context.services).toEqual({ "@id": "services", "@type": "@id", "@container": "@list" });
    expect(context.credentials).toEqual({ "@id": "credentials", "@container": ["@language", "@set"] });
    expect(context.provides).toEqual({ "@reverse": "providedBy" });
    expect(context.servicesInCategory).toEqual({ "@reverse": "category" });
    expect(context.projects).toEqual({ "@reverse": "client" });
    expect(context.about).toEqual({ "@id": "about", "@type": "@id", "@container": "@set" });
    expect(context.image).toEqual({ "@id": "image", "@type": "@id" });
    expect(context.collects).toEqual({ "@id": "collects", "@type": "@vocab", "@container": "@set" });
    expect(context.title).toEqual({ "@id": "title", "@container": "@language" });
    expect(context.slug).toEqual({ "@id": "slug" });
    expect(context.variant).toEqual({ "@id": "variant" });
    expect(context.price).toEqual({ "@id": "price", "@type": "xsd:decimal" });
    expect(context.limit).toEqual({ "@id": "limit", "@type": "xsd:integer" });
    expect(context.enquirable).toEqual({ "@id": "enquirable", "@type": "xsd:boolean" });
    expect(context.sentAt).toEqual({ "@id": "sentAt", "@type": "xsd:dateTime" });
    expect(context.sameAs).toEqual({ "@id": "sameAs", "@type": "xsd:anyURI", "@container": "@set" });
  });

  it("professional-services 3.1.0 adds the form fields that 3.0.0 lacks", () => {
    const older = generateContext(shipped("professional-services/3.0.0/ontology.json")["@graph"], "professional-services", ORIGIN);
    const newer = generateContext(shipped("professional-services/3.1.0/ontology.json")["@graph"], "professional-services", ORIGIN);
    expect(Object.keys(newer).filter((k) => !(k in older))).toEqual(
      expect.arrayContaining(["fields", "options", "sourceForm", "render", "required", "successText", "form"]),
    );
    expect(Object.keys(older).filter((k) => !(k in newer))).toEqual([]);
    expect(newer.fields).toEqual({ "@id": "fields", "@type": "@id", "@container": "@list" });
    expect(newer.required).toEqual({ "@id": "required", "@type": "xsd:boolean" });
  });
});

describe("site documents under a generated context", () => {
  const BASE = "https://vocab.kelvane.app/vocab/professional-services/";
  const context = generateContext(
    shipped("professional-services/3.1.0/ontology.json")["@graph"],
    "professional-services",
    ORIGIN,
  );
  const person = "6f1c2a9e-1d0b-4a8e-9d3f-0c7e5b2a1f11";
  const service = "0b7d9f64-3c1e-4f2a-8b5d-2e9a6c4d7f22";
  const category = "9a2e4c6b-8d1f-4e3a-a5c7-1b3d5f7e9a33";
  const offers = ["c1111111-1111-4111-8111-111111111111", "a2222222-2222-4222-8222-222222222222"];

  // Written as a store holds them: short names, a language map, relations as ids.
  const site = {
    "@context": context,
    "@graph": [
      {
        "@id": "acme-3f9a0c",
        "@type": "Config",
        siteName: { en: "Acme", nl: "Acme NL" },
        timeZone: "Europe/Amsterdam",
        sameAs: ["https://social.example/@acme"],
        topNav: "nav-main",
      },
      {
        "@id": person,
        "@type": "Person",
        name: { en: "Ada" },
        credentials: { en: ["PhD", "Chartered"], nl: ["Doctor"] },
      },
      {
        "@id": service,
        "@type": "Service",
        title: { en: "Audits", nl: "Audits NL" },
        slug: "audits",
        offers,
        providedBy: [person],
        category,
        enquirable: true,
        outcomes: { en: ["Clarity"] },
      },
      { "@id": offers[0], "@type": "Offer", price: 120.5, title: { en: "Basic" } },
      { "@id": offers[1], "@type": "Offer", price: 99, priceMax: 300, title: { en: "Full" } },
      { "@id": category, "@type": "Category", title: { en: "Consulting" } },
      { "@id": "feed-block", "@type": "FeedBlock", collects: ["Article", "Event"], limit: 5 },
    ],
  };

  it("expands ids and field names under the site base, with the documented value forms", async () => {
    const expanded = await expand(site);
    const node = (id: string) => expanded.find((n) => n["@id"] === BASE + id) as Record<string, unknown>;
    const svc = node(service);
    expect(svc["@type"]).toEqual([`${BASE}#Service`]);
    expect(svc[`${BASE}#offers`]).toEqual([{ "@list": offers.map((o) => ({ "@id": BASE + o })) }]);
    expect(svc[`${BASE}#title`]).toEqual(
      expect.arrayContaining([
        { "@value": "Audits", "@language": "en" },
        { "@value": "Audits NL", "@language": "nl" },
      ]),
    );
    expect(svc[`${BASE}#slug`]).toEqual([{ "@value": "audits" }]);
    expect(svc[`${BASE}#enquirable`]).toEqual([{ "@value": true, "@type": `${XSD}boolean` }]);
    expect(node(offers[0])[`${BASE}#price`]).toEqual([{ "@value": 120.5, "@type": `${XSD}decimal` }]);
    expect(node(person)[`${BASE}#credentials`]).toHaveLength(3);
    // Type ids meet the items' types once expanded.
    expect(node("feed-block")[`${BASE}#collects`]).toEqual([{ "@id": `${BASE}#Article` }, { "@id": `${BASE}#Event` }]);
    expect(node("feed-block")["@type"]).toEqual([`${BASE}#FeedBlock`]);
    expect(node("acme-3f9a0c")[`${BASE}#sameAs`]).toEqual([{ "@value": "https://social.example/@acme", "@type": `${XSD}anyURI` }]);
  });

  it("survives compact, expand and compact unchanged", async () => {
    const once = await compact(await expand(site), context);
    const twice = await compact(await expand(once), context);
    expect(twice).toEqual(once);
    // The compact form is the documents as written: short names, relative ids, arrays kept.
    expect(once["@graph"]).toEqual(expect.arrayContaining(site["@graph"]));
    expect(once["@graph"]).toHaveLength(site["@graph"].length);
  });

  it("reads a reverse field as the relation it mirrors", async () => {
    // A reverse term carries no coercion, so its values are written as node objects.
    const doc = { "@context": context, "@id": person, "@type": "Person", provides: [{ "@id": service }] };
    const expanded = await expand(doc);
    expect(expanded).toEqual([
      {
        "@id": BASE + person,
        "@type": [`${BASE}#Person`],
        "@reverse": { [`${BASE}#providedBy`]: [{ "@id": BASE + service }] },
      },
    ]);
    // Compaction names the relation by its forward term; that form is stable.
    const once = await compact(expanded, context);
    expect(once["@reverse"]).toEqual({ providedBy: [service] });
    expect(await compact(await expand(once), context)).toEqual(once);
  });

  it("keeps a plain value of a translatable field as a value without language", async () => {
    const doc = { "@context": context, "@id": "x", "@type": "Page", title: "Hello" };
    const once = await compact(await expand(doc), context);
    expect(once.title).toEqual({ "@none": "Hello" });
    expect(await compact(await expand(once), context)).toEqual(once);
  });

  it("the fallback context keeps documents of an unloaded model usable", async () => {
    const fallback = fallbackContext("professional-services", ORIGIN);
    const doc = { "@context": fallback, "@id": service, "@type": "Service", title: "Audits" };
    const expanded = await expand(doc);
    expect(expanded[0]).toEqual({
      "@id": BASE + service,
      "@type": [`${BASE}#Service`],
      [`${BASE}#title`]: [{ "@value": "Audits" }],
    });
    expect(await compact(expanded, fallback)).toEqual(doc);
  });
});

describe("modelFileContext", () => {
  it("is the context the shipped files carry", () => {
    for (const file of ["microblog/1.0.0/ontology.json", "professional-services/3.1.0/ontology.json"]) {
      expect((shipped(file) as Record<string, unknown>)["@context"]).toEqual(modelFileContext(ORIGIN));
    }
  });
});
