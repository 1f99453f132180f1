import { describe, expect, it, vi } from "vitest";
import {
  editingLanguage,
  keepEditingLanguage,
  LANGUAGE_TAG,
  notALanguageTag,
  planLanguages,
  setEditingLanguage,
  siteLanguages,
  subscribeEditingLanguage,
} from "./languages";

describe("siteLanguages", () => {
  it.each<[string, Record<string, unknown> | null | undefined, string, string[]]>([
    ["a new site", { defaultLanguage: "en", languages: ["en"] }, "en", ["en"]],
    ["default first, the others sorted", { defaultLanguage: "nl", languages: ["fr", "en", "nl", "de"] }, "nl", ["nl", "de", "en", "fr"]],
    ["a default missing from the list", { defaultLanguage: "de", languages: ["en"] }, "de", ["de", "en"]],
    ["tags are read lower-case", { defaultLanguage: "EN-GB", languages: ["en-GB", "NL"] }, "en-gb", ["en-gb", "nl"]],
    ["duplicates and empty tags dropped", { defaultLanguage: "en", languages: ["nl", "nl", "", " ", null, 3] }, "en", ["en", "nl"]],
    ["an empty default is en", { defaultLanguage: "", languages: ["nl"] }, "en", ["en", "nl"]],
    ["a site without languages", { "@id": "s" }, "en", ["en"]],
    ["languages that are not a list", { defaultLanguage: "nl", languages: "en" }, "nl", ["nl"]],
    ["no site document", undefined, "en", ["en"]],
    ["a null site document", null, "en", ["en"]],
  ])("%s", (_, site, defaultLanguage, languages) => {
    expect(siteLanguages(site)).toEqual({ defaultLanguage, languages });
  });
});

describe("LANGUAGE_TAG", () => {
  it.each<[string, boolean]>([
    ["en", true],
    ["nl", true],
    ["fil", true],
    ["en-GB", true],
    ["zh-Hant-TW", true],
    ["sl-rozaj-biske", true],
    ["english", false],
    ["e", false],
    ["en-", false],
    ["en_GB", false],
    ["en-toolongsub", false],
    ["12", false],
    ["", false],
  ])("%s is %s", (tag, matches) => {
    expect(LANGUAGE_TAG.test(tag)).toBe(matches);
  });
});

describe("planLanguages", () => {
  it.each<[string, string[], string, string, { defaultLanguage: string; languages: string[] }]>([
    ["a typed tag is stored lower-case", ["en"], "en", "en-GB", { defaultLanguage: "en", languages: ["en", "en-gb"] }],
    ["a typed tag is trimmed", ["en"], "en", "  NL ", { defaultLanguage: "en", languages: ["en", "nl"] }],
    ["a new one goes last, the others sorted", ["en", "nl", "de"], "en", "fr", { defaultLanguage: "en", languages: ["en", "de", "nl", "fr"] }],
    ["a tag already shown is not added twice", ["en", "nl"], "en", "NL", { defaultLanguage: "en", languages: ["en", "nl"] }],
    ["nothing typed", ["en", "nl"], "nl", "", { defaultLanguage: "nl", languages: ["nl", "en"] }],
    ["a removed default gives way to the first shown", ["nl", "de"], "en", "", { defaultLanguage: "nl", languages: ["nl", "de"] }],
    ["the new tag may be the default", ["en", "nl"], "fr", "fr", { defaultLanguage: "fr", languages: ["fr", "en", "nl"] }],
  ])("%s", (_, shown, chosen, typed, expected) => {
    expect(planLanguages(shown, chosen, typed)).toEqual(expected);
  });

  it.each<[string, string]>([
    ["english", "english"],
    ["English", "english"],
    ["en_GB", "en_gb"],
    ["e", "e"],
  ])("refuses %j", (typed, shownAs) => {
    expect(planLanguages(["en"], "en", typed)).toEqual({ error: notALanguageTag(shownAs) });
  });

  it("words the refusal for the user", () => {
    expect(notALanguageTag("english")).toBe('"english" doesn\'t look like a language tag (like en, nl or en-GB).');
  });
});

describe("the editing language", () => {
  it("is the default until the user switches, per site", () => {
    expect(editingLanguage("site-a", "en")).toBe("en");
    setEditingLanguage("site-a", "nl");
    expect(editingLanguage("site-a", "en")).toBe("nl");
    expect(editingLanguage("site-b", "en")).toBe("en");
  });

  it("tells its listeners of a switch, once, until they unsubscribe", () => {
    const listener = vi.fn();
    const unsubscribe = subscribeEditingLanguage(listener);
    setEditingLanguage("site-c", "fr");
    setEditingLanguage("site-c", "fr");
    expect(listener.mock.calls).toEqual([["site-c", "fr"]]);
    unsubscribe();
    setEditingLanguage("site-c", "de");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("returns to the default when its language was removed, and only then", () => {
    const listener = vi.fn();
    const unsubscribe = subscribeEditingLanguage(listener);
    setEditingLanguage("site-d", "nl");
    listener.mockClear();
    expect(keepEditingLanguage("site-d", ["en", "nl", "fr"], "en")).toBe("nl");
    expect(listener).not.toHaveBeenCalled();
    expect(keepEditingLanguage("site-d", ["de", "en"], "de")).toBe("de");
    expect(editingLanguage("site-d", "de")).toBe("de");
    expect(listener.mock.calls).toEqual([["site-d", "de"]]);
    // Once back on the default it follows a later default too.
    expect(editingLanguage("site-d", "en")).toBe("en");
    unsubscribe();
  });
});
