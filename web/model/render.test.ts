import { describe, expect, it } from "vitest";
import { humanise } from "./label";
import { allRendersKnown, isTranslatable, RENDER_KINDS, renderKind, type RenderedField } from "./render";

describe("renderKind", () => {
  it.each<[string, RenderedField, string | undefined]>([
    ["each of the thirteen kinds is its own", { render: "RichText", range: "xsd:string" }, "RichText"],
    ["a Picker is a String", { render: "Picker", range: "xsd:string" }, "String"],
    ["an unknown render has no kind", { render: "Gallery", range: "xsd:string" }, undefined],
    ["an unknown render has no kind even with a range that has a default", { render: "Stars", range: "xsd:integer" }, undefined],
    ["render names are case-sensitive", { render: "markdown" }, undefined],
    ["an empty render is unknown", { render: "" }, undefined],
    ["xsd:integer without render is a Number", { range: "xsd:integer" }, "Number"],
    ["xsd:decimal without render is a Number", { range: "xsd:decimal" }, "Number"],
    ["xsd:string without render is a String", { range: "xsd:string" }, "String"],
    ["xsd:dateTime without render is a Date", { range: "xsd:dateTime" }, "Date"],
    ["xsd:date without render is a Date", { range: "xsd:date" }, "Date"],
    ["xsd:boolean without render is a Boolean", { range: "xsd:boolean" }, "Boolean"],
    ["xsd:anyURI without render is a String", { range: "xsd:anyURI" }, "String"],
    ["a relation without render is a String", { range: ["Service", "Event"] }, "String"],
    ["no range and no render is a String", {}, "String"],
    ["an explicit render wins over the range", { render: "Text", range: "xsd:integer" }, "Text"],
  ])("%s", (_, field, kind) => {
    expect(renderKind(field)).toBe(kind);
  });

  it("knows exactly the thirteen kinds", () => {
    expect(RENDER_KINDS).toHaveLength(13);
    for (const kind of RENDER_KINDS) expect(renderKind({ render: kind })).toBe(kind);
  });
});

describe("allRendersKnown", () => {
  it.each<[unknown[], boolean]>([
    [[], true],
    [["Text", "Markdown", "Relation", "Picker"], true],
    [[...RENDER_KINDS], true],
    [["Text", "Gallery"], false],
    [["text"], false],
    [[null], false],
  ])("%j is %s", (renders, known) => {
    expect(allRendersKnown(renders)).toBe(known);
  });
});

describe("isTranslatable", () => {
  it.each<[string, RenderedField, boolean]>([
    ["a Tag on xsd:string", { render: "Tag", range: "xsd:string" }, true],
    ["a Slug on xsd:string", { render: "Slug", range: "xsd:string" }, false],
    ["a Text on xsd:anyURI", { render: "Text", range: "xsd:anyURI" }, false],
    ["a Text on xsd:string", { render: "Text", range: "xsd:string" }, true],
    ["a TextArea on xsd:string", { render: "TextArea", range: "xsd:string" }, true],
    ["a Markdown on xsd:string", { render: "Markdown", range: "xsd:string" }, true],
    ["a plain xsd:string field (String by default)", { range: "xsd:string" }, true],
    ["a Picker on xsd:string (a String)", { render: "Picker", range: "xsd:string" }, true],
    ["a Text marked not translatable", { render: "Text", range: "xsd:string", translatable: false }, false],
    ["a Choice on xsd:string", { render: "Choice", range: "xsd:string" }, false],
    ["a RichText on xsd:string", { render: "RichText", range: "xsd:string" }, false],
    ["a Url on xsd:string", { render: "Url", range: "xsd:string" }, false],
    ["an unknown render on xsd:string", { render: "Gallery", range: "xsd:string" }, false],
    ["a Text without range", { render: "Text" }, false],
    ["a range array holding only xsd:string", { render: "Text", range: ["xsd:string"] }, false],
    ["translatable true does not override the range", { render: "Text", range: "xsd:anyURI", translatable: true }, false],
  ])("%s: %s", (_, field, expected) => {
    expect(isTranslatable(field)).toBe(expected);
  });
});

describe("humanise", () => {
  it.each([
    ["publishedDate", "Published date"],
    ["title", "Title"],
    ["octothorpesServers", "Octothorpes servers"],
    ["top-nav", "Top nav"],
    ["foot__nav--x", "Foot nav x"],
    ["snake_case_id", "Snake case id"],
    ["HeroBlock", "Hero block"],
    ["givenByOrg", "Given by org"],
    ["URLField", "Urlfield"],
    ["-leading", "Leading"],
    ["", ""],
  ])("%j gives %j", (id, label) => {
    expect(humanise(id)).toBe(label);
  });
});
