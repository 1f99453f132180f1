import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetRun, modelTypeIds, pinOf, register, registered, setRegistrationListener, shortVersion, type ModelRecord } from ".";
import { usableEntries } from "./fetching";

function record(id: string, version: string): ModelRecord {
  const doc = {
    "@graph": [
      { "@id": id, "@type": "Ontology", version, vocab: `https://v.test/${id}#`, updates: "https://m.test/f.json", types: ["Post"] },
      { "@id": "Post", "@type": "Type", fields: [] },
      { "@id": "Tag", "@type": ["Type", "Other"], fields: [] },
      { "@id": "title", "@type": "Field" },
    ],
  };
  return { id, version, url: `https://m.test/${id}/${version}.json`, integrity: `sha256-${version}`, doc };
}

let heard: string[];
beforeEach(() => {
  forgetRun();
  heard = [];
  setRegistrationListener((r) => heard.push(r.version));
});
afterEach(() => setRegistrationListener(undefined));

describe("registering a model", () => {
  it.each([
    // registered, new, accepted
    [undefined, "1.0.0", true],
    ["1.3.0", "1.2.0", false],
    ["1.3.0", "1.3.0", true],
    ["1.3.0", "1.3.1", true],
    ["3.1.0", "2.0.0", true],
    ["2.0.0", "3.0.0", true],
    ["1.10.0", "1.9.9", false],
  ])("with %s registered, %s is accepted: %s", (present, next, accepted) => {
    if (present) register(record("m", present));
    heard = [];
    expect(register(record("m", next))).toBe(accepted);
    expect(registered("m")?.version).toBe(accepted ? next : present);
    // Only an accepted registration reopens the stores.
    expect(heard).toEqual(accepted ? [next] : []);
  });

  it("keeps one record per model, each model on its own", () => {
    register(record("a", "2.0.0"));
    register(record("b", "1.0.0"));
    expect(register(record("b", "0.9.0"))).toBe(true);
    expect([registered("a")?.version, registered("b")?.version]).toEqual(["2.0.0", "0.9.0"]);
  });

  it("pins and lists the types of the registered record", () => {
    expect(pinOf("m")).toBeUndefined();
    expect(modelTypeIds("m")).toEqual([]);
    register(record("m", "1.2.3"));
    expect(pinOf("m")).toEqual({
      ontologyVersion: "1.2.3",
      ontologyUrl: "https://m.test/m/1.2.3.json",
      ontologyIntegrity: "sha256-1.2.3",
    });
    expect(modelTypeIds("m")).toEqual(["Post", "Tag"]);
  });
});

describe("the update notification's version", () => {
  it.each([
    ["3.2.0", "3.2"],
    ["3.2.1", "3.2.1"],
    ["3.0.0", "3.0"],
    ["10.0.0", "10.0"],
  ])("%s reads %s", (version, shown) => expect(shortVersion(version)).toBe(shown));
});

describe("a feed's usable entries", () => {
  const feed = "https://m.test/ps/versions.json";
  const full = { version: "1.0.0", url: "1.0.0/ontology.json", integrity: "sha256-x", renders: ["Text"] };

  it.each([
    ["a full entry, its url resolved", full, true],
    ["without renders", { ...full, renders: undefined }, false],
    ["renders not a list", { ...full, renders: "Text" }, false],
    ["without url", { ...full, url: undefined }, false],
    ["without integrity", { ...full, integrity: "" }, false],
    ["without version", { ...full, version: undefined }, false],
    ["not an object", "1.0.0", false],
  ])("%s", (_, entry, usable) => {
    const got = usableEntries([entry], feed);
    expect(got.length).toBe(usable ? 1 : 0);
    if (usable) expect(got[0].url).toBe("https://m.test/ps/1.0.0/ontology.json");
  });

  it("keeps every other member of an entry", () => {
    const [entry] = usableEntries([{ ...full, notes: "Adds forms", added: ["Form"], extra: 1 }], feed);
    expect(entry).toMatchObject({ notes: "Adds forms", added: ["Form"], extra: 1 });
  });
});
