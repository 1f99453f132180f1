// Type ids held in a field (a feed block's `collects`) must name the same
// RDF types the items carry, through the pod's N-Quads and back.
import { describe, expect, it } from "vitest";
import model from "../../assets/ontologies/professional-services/3.1.0/ontology.json";
import { generateContext } from "../model";
import { fromRdf, toRdf } from "../store";

const ORIGIN = "https://vocab.example";
const context = generateContext((model as { "@graph": unknown[] })["@graph"], "professional-services", ORIGIN);
const RDF_TYPE = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";

describe("type ids in fields", () => {
  it("expand to the IRIs of the items' types and read back as the short ids", async () => {
    const block = { "@id": "news", "@type": "FeedBlock", collects: ["Article", "Event"], limit: 5 };
    const article = { "@id": "a1", "@type": "Article", title: "Spring" };
    const [blockQuads, articleQuads] = await Promise.all([toRdf(block, context), toRdf(article, context)]);

    const typeOfArticle = new RegExp(`${RDF_TYPE} (<[^>]+>)`).exec(articleQuads)?.[1];
    const collected = [...blockQuads.matchAll(/#collects> (<[^>]+>)/g)].map((m) => m[1]);
    expect(typeOfArticle).toBe(`<${ORIGIN}/vocab/professional-services/#Article>`);
    expect(collected).toContain(typeOfArticle);

    expect(await fromRdf(blockQuads, context)).toEqual([block]);
  });
});
