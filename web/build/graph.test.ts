import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { graphText, projectSite, type GraphNode } from "./graph";

const MICROBLOG = JSON.parse(
  readFileSync(new URL("../../assets/ontologies/microblog/1.0.0/ontology.json", import.meta.url), "utf8"),
) as { "@graph": unknown[] };
const SITE_URL = "https://pod.example/sites/notes/";

const site = (extra: GraphNode = {}): GraphNode => ({
  "@id": "config",
  "@type": "Config",
  title: "Notes",
  ontology: "microblog",
  _rev: "3-c",
  ...extra,
});
const post = (id: string, extra: GraphNode = {}): GraphNode => ({
  "@id": id,
  "@type": "Post",
  body: `Body of ${id}`,
  publishedDate: "2026-01-02T03:04:05Z",
  _rev: `1-${id}`,
  ...extra,
});

function project(documents: GraphNode[], modelGraph: unknown = MICROBLOG["@graph"]) {
  return projectSite({ documents, modelId: "microblog", modelGraph, siteUrl: SITE_URL });
}

const siteNodeOf = (documents: GraphNode[]) => project(documents)["@graph"].find((n) => n["@type"] === "Config")!;

describe("projectSite", () => {
  it("keeps the site node and non-draft items in listed order, each with its revision", () => {
    const graph = project([post("a"), post("b", { draft: true }), site(), post("c", { draft: false }), post("d", { draft: 1 })]);
    expect(graph["@graph"].map((n) => n["@id"])).toEqual(["a", "config", "c"]);
    expect(graph["@graph"].map((n) => n._rev)).toEqual(["1-a", "3-c", "1-c"]);
    expect(graph["@graph"][2].draft).toBe(false);
  });

  it("includes a site document flagged as a draft", () => {
    expect(project([site({ draft: true })])["@graph"]).toHaveLength(1);
  });

  it("includes only documents typed exactly Config as the site", () => {
    const graph = project([site({ "@type": ["Config"], draft: true }), site({ "@id": "other" })]);
    expect(graph["@graph"].map((n) => n["@id"])).toEqual(["other"]);
  });

  it("generates the site context from the model", () => {
    const context = project([site()])["@context"];
    expect(context["@vocab"]).toBe("#");
    expect(context.body).toEqual({ "@id": "body", "@container": "@language" });
    expect(context.octothorpes).toEqual({ "@id": "octothorpes", "@container": "@set" });
  });

  it.each([
    ["no stored languages", {}, "en", ["en"]],
    ["duplicates, no default", { languages: ["nl", "de", "nl"] }, "en", ["en", "de", "nl"]],
    ["a default among the list", { defaultLanguage: "nl", languages: ["nl", "de", "nl"] }, "nl", ["nl", "de"]],
    ["an empty default and empty tags", { defaultLanguage: "", languages: ["", "fr", 3] }, "en", ["en", "fr"]],
  ])("languages with %s", (_, stored, defaultLanguage, languages) => {
    expect(siteNodeOf([site(stored)])).toMatchObject({ defaultLanguage, languages });
  });

  it("carries the site URL it is given over a stored one", () => {
    expect(siteNodeOf([site({ siteUrl: "https://old.example/" })]).siteUrl).toBe(SITE_URL);
  });

  it("gives settings the model's defaults only where the site has no member at all", () => {
    expect(siteNodeOf([site()]).octothorpesServers).toEqual(["https://octothorp.es/"]);
    expect(siteNodeOf([site({ octothorpesServers: null })]).octothorpesServers).toBeNull();
    expect(siteNodeOf([site({ octothorpesServers: [] })]).octothorpesServers).toEqual([]);
    // Fields without a default stay absent.
    expect(siteNodeOf([site()])).not.toHaveProperty("timeZone");
  });

  it("shares no value with the documents or the model", () => {
    const stored = site();
    const node = siteNodeOf([stored]);
    (node.octothorpesServers as string[]).push("https://x.example/");
    expect(stored).not.toHaveProperty("siteUrl");
    expect(siteNodeOf([site()]).octothorpesServers).toEqual(["https://octothorp.es/"]);
  });

  it("cannot project a site whose model is not loaded", () => {
    const unloaded = { documents: [site()], modelId: "microblog", modelGraph: undefined, siteUrl: SITE_URL };
    expect(() => projectSite(unloaded)).toThrow("generateContext: graph must be an array");
  });
});

describe("graphText", () => {
  it("has exactly the context and the graph, indented for the dump", () => {
    const text = graphText(project([site()]), 2);
    expect(Object.keys(JSON.parse(text))).toEqual(["@context", "@graph"]);
    expect(text.split("\n")[1]).toMatch(/^ {2}"@context"/);
  });
});
