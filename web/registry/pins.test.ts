// The built-in pins name files we publish: each must be on the model host,
// byte for byte what its integrity says.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { builtInPin } from ".";
import { integrityOf, modelHeader } from "../model";

const HOSTING = new URL("../../hosting/models/", import.meta.url);
const PUBLISHED = "https://models.kelvane.app";

describe("the built-in pins", () => {
  it.each(["microblog", "professional-services"])("of %s name a published file by its bytes", async (id) => {
    const pin = builtInPin(id)!;
    expect(pin.ontologyUrl).toBe(`${PUBLISHED}/${id}/1.0.0/ontology.json`);
    const bytes = readFileSync(new URL(pin.ontologyUrl.slice(PUBLISHED.length + 1), HOSTING));
    expect(pin.ontologyIntegrity).toBe(await integrityOf(bytes));
    expect(modelHeader(JSON.parse(bytes.toString("utf8")))).toMatchObject({ "@id": id, version: pin.ontologyVersion });
  });

  it("exist only for those two models", () => {
    expect(builtInPin("toString")).toBeUndefined();
    expect(builtInPin("blog")).toBeUndefined();
  });
});
