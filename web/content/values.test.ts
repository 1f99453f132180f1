import { describe, expect, it } from "vitest";
import type { Field } from "../model";
import {
  exactValue,
  formValueToStored,
  isEmptyValue,
  isLanguageMap,
  missingRequired,
  pickValue,
  relationIds,
  storedValue,
  type FormInput,
} from "./values";

const field = (id: string, members: Partial<Field> = {}): Field => ({ "@id": id, label: id, ...members });

// Fields as the shipped models declare them.
const title = field("title", { range: "xsd:string", render: "Text" });
const body = field("body", { range: "xsd:string", render: "Markdown" });
const tags = field("tag", { range: "xsd:string", render: "Tag", multiple: true });
const octothorpes = field("octothorpes", { range: "xsd:string", render: "Tag", multiple: true, translatable: false });
const slug = field("slug", { range: "xsd:string", render: "Slug", translatable: false });
const variant = field("variant", { range: "xsd:string", render: "Choice", translatable: false });
const timeZone = field("timeZone", { range: "xsd:string", render: "Text", translatable: false });
const rich = field("body", { range: "xsd:string", render: "RichText" });
const price = field("price", { range: "xsd:decimal" });
const limit = field("limit", { range: "xsd:integer", render: "Number" });
const enquirable = field("enquirable", { range: "xsd:boolean", render: "Boolean" });
const textSwitch = field("consent", { range: "xsd:string", render: "Boolean" });
const startsAt = field("startsAt", { range: "xsd:dateTime", render: "Date" });
const icon = field("icon", { range: "xsd:anyURI", render: "Url" });
const sameAs = field("sameAs", { range: "xsd:anyURI", render: "Url", multiple: true });
const image = field("image", { range: "Image", render: "Relation" });
const offers = field("offers", { range: "Offer", render: "Relation", multiple: true, ordered: true });
const collects = field("collects", { range: "@type", render: "Relation", multiple: true });
const gallery = field("photos", { range: "xsd:string", render: "Gallery" });

describe("isLanguageMap", () => {
  it.each<[string, unknown, boolean]>([
    ["tags and @none", { en: "Hi", "en-gb": "Hi", "@none": "Hey" }, true],
    ["a tag with a region in capitals", { "en-GB": "Hi" }, true],
    ["a node reference", { "@id": "abc" }, false],
    ["a value object", { "@value": "Hi", "@language": "en" }, false],
    ["a map mixed with @id", { en: "Hi", "@id": "x" }, false],
    ["an object with a field name", { street: "Main" }, false],
    ["an array", ["en"], false],
    ["a string", "en", false],
    ["null", null, false],
    ["a date", new Date(0), false],
  ])("%s: %s", (_, value, expected) => {
    expect(isLanguageMap(value)).toBe(expected);
  });
});

describe("isEmptyValue", () => {
  it.each<[unknown, boolean]>([
    [undefined, true],
    [null, true],
    ["", true],
    [[], true],
    [" ", false],
    [0, false],
    [false, false],
    [[""], false],
    [{}, false],
  ])("%j is %s", (value, expected) => {
    expect(isEmptyValue(value)).toBe(expected);
  });
});

describe("pickValue", () => {
  it.each<[string, unknown, string, unknown]>([
    ["the editing language first", { en: "Hello", nl: "Hallo" }, "nl", "Hallo"],
    ["then the default", { en: "Hello", fr: "Bonjour" }, "nl", "Hello"],
    ["the default before @none", { "@none": "Hi", en: "Hello" }, "nl", "Hello"],
    ["then @none", { "@none": "Hi", fr: "Salut" }, "nl", "Hi"],
    ["then the other languages sorted", { fr: "Bonjour", de: "Hallo" }, "nl", "Hallo"],
    ["empty entries are passed over", { nl: "", en: null, "@none": [], de: "Hallo" }, "nl", "Hallo"],
    ["a map with nothing in it is none", { nl: "", en: null }, "nl", undefined],
    ["the empty map is none", {}, "en", undefined],
    ["a plain value in any language", "Hello", "nl", "Hello"],
    ["a plain list", ["a", "b"], "nl", ["a", "b"]],
    ["a plain empty string is shown as it is", "", "nl", ""],
    ["a multiple field's list", { en: ["a"], nl: ["b"] }, "nl", ["b"]],
    ["null is none", null, "en", undefined],
    ["a missing value is none", undefined, "en", undefined],
    ["a node reference is a plain value", { "@id": "x" }, "en", { "@id": "x" }],
  ])("%s", (_, value, language, expected) => {
    expect(pickValue(value, language, "en")).toEqual(expected);
  });
});

describe("exactValue", () => {
  it.each<[string, unknown, string, unknown]>([
    ["a map's own entry", { en: "Hello", nl: "Hallo" }, "nl", "Hallo"],
    ["no fallback to the default in another language", { en: "Hello" }, "nl", undefined],
    ["no fallback to @none in another language", { "@none": "Hi" }, "nl", undefined],
    ["@none stands for the default", { "@none": "Hi" }, "en", "Hi"],
    ["the default's own entry before @none", { en: "Hello", "@none": "Hi" }, "en", "Hello"],
    ["a null entry falls to @none in the default", { en: null, "@none": "Hi" }, "en", "Hi"],
    ["a null entry is none in another language", { nl: null }, "nl", undefined],
    ["an empty entry is edited as empty", { nl: "" }, "nl", ""],
    ["a plain value belongs to the default", "Hello", "en", "Hello"],
    ["a plain value is not in another language", "Hello", "nl", undefined],
    ["null is none", null, "en", undefined],
  ])("%s", (_, value, language, expected) => {
    expect(exactValue(value, language, "en")).toEqual(expected);
  });
});

describe("storedValue", () => {
  it.each<[string, Field, FormInput, unknown]>([
    ["a decimal", price, "12.50", 12.5],
    ["an integer", limit, "7", 7],
    ["a negative number with spaces around", limit, " -3 ", -3],
    ["a number in exponent form", price, "1e3", 1000],
    ["text that is no number stays text", price, "abc", "abc"],
    ["hexadecimal is not read as a number", price, "0x1f", "0x1f"],
    ["Infinity is not read as a number", price, "Infinity", "Infinity"],
    ["an emptied number", price, "", null],
    ["a blank number", price, "  ", null],
    ["no number", price, undefined, null],
    ["a switch turned on", enquirable, "true", true],
    ["a switch turned off", enquirable, "false", false],
    ["an untouched switch", enquirable, undefined, false],
    ["a text switch turned on", textSwitch, "true", "true"],
    ["an untouched text switch", textSwitch, undefined, "false"],
    ["a date", startsAt, "2024-05-01", "2024-05-01"],
    ["a date with a time of day", startsAt, "2024-05-01T09:30", "2024-05-01"],
    ["a date with a time and zone", startsAt, "2024-05-01T23:30:00.000Z", "2024-05-01"],
    ["no date", startsAt, undefined, ""],
    ["an emptied date", startsAt, "", ""],
    ["tags without the empty inputs", octothorpes, ["a", "", "b"], ["a", "b"]],
    ["no tags", octothorpes, [], []],
    ["no tag inputs at all", octothorpes, undefined, []],
    ["one tag given as text", octothorpes, "a", ["a"]],
    ["a url", icon, "https://example.org/i.png", "https://example.org/i.png"],
    ["urls in order", sameAs, ["https://b.example", "", "https://a.example"], ["https://b.example", "https://a.example"]],
    ["a relation", image, ["", "abc"], "abc"],
    ["a relation given as text", image, "abc", "abc"],
    ["nothing related", image, [], null],
    ["nothing related, no input", image, undefined, null],
    ["related items in the user's order", offers, ["o2", "", "o1"], ["o2", "o1"]],
    ["no related items", offers, [], []],
    ["type ids of a type relation", collects, ["Enquiry"], ["Enquiry"]],
    ["a choice", variant, "wide", "wide"],
    ["the empty choice", variant, "", ""],
    ["a slug as typed", slug, "My Slug", "My Slug"],
    ["a text kept in one language", timeZone, " Europe/Amsterdam ", " Europe/Amsterdam "],
    ["rich text", rich, '<p>See <a data-ref="x">X</a></p>', '<p>See <a data-ref="x">X</a></p>'],
    ["an emptied text", timeZone, "", ""],
    ["a text with no input", timeZone, undefined, ""],
  ])("%s", (_, f, input, expected) => {
    expect(storedValue(f, input, "old")).toEqual(expected);
  });

  it("leaves a field it cannot edit exactly as stored", () => {
    const old = { photos: [{ src: "a.jpg" }] };
    expect(storedValue(gallery, "anything", old)).toBe(old);
    expect(storedValue(gallery, undefined, undefined)).toBeUndefined();
  });
});

describe("formValueToStored", () => {
  it.each<[string, Field, unknown, FormInput, string, unknown]>([
    ["a second language makes a map", title, "Hello", "Hallo", "nl", { en: "Hello", nl: "Hallo" }],
    ["clearing it again stores the plain value", title, { en: "Hello", nl: "Hallo" }, "", "nl", "Hello"],
    ["clearing the only value stores null", title, "Hello", "", "en", null],
    ["no input clears the language", title, { en: "Hello", nl: "Hallo" }, undefined, "nl", "Hello"],
    ["@none edited in the default becomes plain", title, { "@none": "Hi" }, "Hey", "en", "Hey"],
    ["@none is the default's value beside another language", title, { "@none": "Hi" }, "Hallo", "nl", { en: "Hi", nl: "Hallo" }],
    ["an explicit default entry wins over @none", title, { en: "Hello", "@none": "Hi" }, "Hallo", "nl", { en: "Hello", nl: "Hallo" }],
    ["a null default entry gives way to @none", title, { en: null, "@none": "Hi" }, "Hallo", "nl", { en: "Hi", nl: "Hallo" }],
    ["a map with only another language stays a map", title, { nl: "Hallo" }, "Hallo!", "nl", { nl: "Hallo!" }],
    ["clearing the default keeps the other language", title, { en: "Hello", nl: "Hallo" }, "", "en", { nl: "Hallo" }],
    ["empty entries are dropped", title, { en: "Hello", fr: "", de: null }, "Hi", "en", "Hi"],
    ["the first value of an empty field", title, null, "Hello", "en", "Hello"],
    ["a first value in another language", title, undefined, "Hallo", "nl", { nl: "Hallo" }],
    ["editing the default keeps a translation", body, { en: "# A", nl: "# B" }, "# C", "en", { en: "# C", nl: "# B" }],
    ["translated tags drop empty inputs", tags, ["a"], ["b", ""], "nl", { en: ["a"], nl: ["b"] }],
    ["tags with only empty inputs clear the language", tags, { en: ["a"], nl: ["b"] }, [""], "nl", ["a"]],
    ["tags in the default only are a plain list", tags, undefined, ["a", "b"], "en", ["a", "b"]],
    ["text kept in one language ignores the editing language", timeZone, "UTC", "Europe/Amsterdam", "nl", "Europe/Amsterdam"],
    ["a number", price, 10, "12.50", "nl", 12.5],
    ["an emptied number", price, 10, "", "en", null],
    ["text that is no number", price, 10, "abc", "en", "abc"],
    ["a switch", enquirable, true, undefined, "en", false],
    ["a single relation with nothing chosen", image, "abc", [], "en", null],
    ["a multiple relation with nothing chosen", offers, ["o1"], [], "en", []],
    ["untranslated tags", octothorpes, ["a"], ["a", "", "c"], "nl", ["a", "c"]],
    ["a slug is never per language", slug, "old", "new", "nl", "new"],
  ])("%s", (_, f, old, input, language, expected) => {
    expect(formValueToStored(old, f, input, language, "en")).toEqual(expected);
  });

  it("does not change the old value it was given", () => {
    const old = { "@none": "Hi", nl: "Hallo" };
    formValueToStored(old, title, "", "nl", "en");
    expect(old).toEqual({ "@none": "Hi", nl: "Hallo" });
  });

  it("keeps an unknown field exactly as stored", () => {
    const old = [{ src: "a.jpg" }];
    expect(formValueToStored(old, gallery, "x", "en", "en")).toBe(old);
  });
});

describe("relationIds", () => {
  it.each<[string, unknown, string[]]>([
    ["one id", "abc", ["abc"]],
    ["ids in order", ["b", "a"], ["b", "a"]],
    ["objects with @id or url", [{ "@id": "a" }, { url: "https://x.example/" }, "c"], ["a", "https://x.example/", "c"]],
    ["@id before url", [{ "@id": "a", url: "b" }], ["a"]],
    ["one object", { "@id": "a" }, ["a"]],
    ["nothing usable", [null, "", 3, {}, { "@id": 4 }], []],
    ["null", null, []],
    ["no value", undefined, []],
  ])("%s", (_, value, expected) => {
    expect(relationIds(value)).toEqual(expected);
  });
});

describe("missingRequired", () => {
  const required = (f: Field): Field => ({ ...f, required: true });
  const fields = [
    required(title),
    required(tags),
    required(sameAs),
    required(field("alt", { range: "xsd:string", render: "Text" })),
    required(enquirable),
    required(slug),
    required(image),
    body,
  ];

  it("lists every required field without a value, in order", () => {
    expect(missingRequired(fields, { body: "only the optional one" }, "en")).toEqual([
      "title",
      "tag",
      "sameAs",
      "alt",
      "enquirable",
      "slug",
      "image",
    ]);
  });

  it("takes a value in any language, a non-empty entry and false as given", () => {
    const values = {
      title: { nl: "Hallo" },
      tag: { fr: ["x"] },
      sameAs: ["", "https://a.example"],
      alt: { "@none": "A cat" },
      enquirable: false,
      slug: "s",
      image: "img",
    };
    expect(missingRequired(fields, values, "en")).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["a map of empty entries", { title: { en: "", nl: null } }, ["title"]],
    ["translated tags that are all empty", { tag: { en: [""], nl: [] } }, ["tag"]],
    ["a list of empty urls", { sameAs: ["", null] }, ["sameAs"]],
    ["a null relation", { image: null }, ["image"]],
    ["an empty slug", { slug: "" }, ["slug"]],
  ])("counts %s as missing", (_, values, expected) => {
    const filledIn = { title: "T", tag: ["t"], sameAs: ["u"], alt: "A", enquirable: true, slug: "s", image: "i" };
    expect(missingRequired(fields, { ...filledIn, ...values }, "en")).toEqual(expected);
  });
});
