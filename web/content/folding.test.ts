import { afterEach, describe, expect, it, vi } from "vitest";
import { settings } from "../host";
import { fieldOfFullIri, foldFullIriKeys, longKeyMigration } from "./folding";

const origin = settings().vocabularyOrigin;
const long = (field: string, model = "microblog") => `${origin}/vocab/${model}/#${field}`;

describe("fieldOfFullIri", () => {
  it.each<[string, string, string | undefined]>([
    ["a field of the microblog model", long("body"), "body"],
    ["a field of any model", long("siteName", "professional-services"), "siteName"],
    ["the header's vocab form, without the slash", `${origin}/vocab/microblog#body`, undefined],
    ["a model id with a slash", `${origin}/vocab/a/b/#body`, undefined],
    ["no model id", `${origin}/vocab//#body`, undefined],
    ["no field", `${origin}/vocab/microblog/#`, undefined],
    ["another origin", "https://elsewhere.example/vocab/microblog/#body", undefined],
    ["an origin that only starts the same", `${origin}.evil.example/vocab/microblog/#body`, undefined],
    ["a short name", "body", undefined],
    ["the model vocabulary", `${origin}/vocab#label`, undefined],
  ])("%s", (_, key, field) => {
    expect(fieldOfFullIri(key)).toBe(field);
  });

  describe("with the vocabulary origin the host injects", () => {
    afterEach(() => vi.unstubAllGlobals());

    it("reads keys under that origin only", () => {
      vi.stubGlobal("window", { __KELVANE_SETTINGS__: { vocabularyOrigin: "http://127.0.0.1:4000" } });
      expect(fieldOfFullIri("http://127.0.0.1:4000/vocab/microblog/#body")).toBe("body");
      expect(fieldOfFullIri(long("body"))).toBeUndefined();
    });
  });
});

describe("foldFullIriKeys", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a long key becomes the short name", { "@id": "a", [long("body")]: "Text" }, { "@id": "a", body: "Text" }],
    ["the short member keeps its own value", { body: "Mine", [long("body")]: "Theirs" }, { body: "Mine" }],
    ["a null short member takes the long value", { body: null, [long("body")]: "Theirs" }, { body: "Theirs" }],
    ["a null long value is dropped", { body: "Mine", [long("body")]: null }, { body: "Mine" }],
    ["a null long value alone leaves no member", { [long("body")]: null }, {}],
    ["a null short member stays with a null long value", { body: null, [long("body")]: null }, { body: null }],
    ["a map or list moves whole", { [long("tag", "professional-services")]: { en: ["a"], nl: ["b"] } }, { tag: { en: ["a"], nl: ["b"] } }],
    ["false is a value", { [long("enquirable")]: false }, { enquirable: false }],
    ["the first non-null of two models' keys", { [long("body", "a")]: null, [long("body", "b")]: "B", [long("body", "c")]: "C" }, { body: "B" }],
  ])("%s", (_, doc, folded) => {
    expect(foldFullIriKeys(doc)).toEqual(folded);
  });

  it("leaves the document it was given alone", () => {
    const doc = { "@id": "a", [long("body")]: "Text" };
    foldFullIriKeys(doc);
    expect(doc).toEqual({ "@id": "a", [long("body")]: "Text" });
  });
});

describe("longKeyMigration", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["moves the value and clears the long key", { "@id": "a", [long("body")]: "Text" }, { [long("body")]: null, body: "Text" }],
    ["clears the long key under a short value", { body: "Mine", [long("body")]: "Theirs" }, { [long("body")]: null }],
    ["moves into a null short member", { body: null, [long("body")]: "Theirs" }, { [long("body")]: null, body: "Theirs" }],
    ["clears a long key already null", { [long("body")]: null }, { [long("body")]: null }],
    ["writes nothing without long keys", { "@id": "a", body: "Text" }, {}],
    [
      "clears every long key, moving the first value",
      { [long("body", "a")]: "A", [long("body", "b")]: "B" },
      { [long("body", "a")]: null, [long("body", "b")]: null, body: "A" },
    ],
  ])("%s", (_, current, members) => {
    expect(longKeyMigration(current)).toEqual(members);
  });

  it("overlaid with an update and merged over the stored document, reads back folded", () => {
    const current = { "@id": "p", "@type": "Post", [long("body")]: "Old body", [long("publishedDate")]: "2024-01-01" };
    const update = { publishedDate: "2024-02-02" };
    const stored = { ...current, ...longKeyMigration(current), ...update };
    expect(stored).toEqual({
      "@id": "p",
      "@type": "Post",
      [long("body")]: null,
      [long("publishedDate")]: null,
      body: "Old body",
      publishedDate: "2024-02-02",
    });
    expect(foldFullIriKeys(stored)).toEqual({ "@id": "p", "@type": "Post", body: "Old body", publishedDate: "2024-02-02" });
  });
});
