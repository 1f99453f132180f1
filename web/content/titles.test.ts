import { describe, expect, it } from "vitest";
import type { Field } from "../model";
import { displayTitle, itemTitle, textOfValue } from "./titles";

const field = (id: string, members: Partial<Field> = {}): Field => ({ "@id": id, label: id, ...members });

const postFields = [
  field("publishedDate", { range: "xsd:dateTime", render: "Date" }),
  field("body", { range: "xsd:string", render: "Markdown" }),
  field("octothorpes", { range: "xsd:string", render: "Tag", multiple: true, translatable: false }),
];
const serviceFields = [
  field("slug", { range: "xsd:string", render: "Slug", translatable: false }),
  field("image", { range: "Image", render: "Relation" }),
  field("summary", { range: "xsd:string", render: "TextArea" }),
  field("body", { range: "xsd:string", render: "Markdown" }),
];

describe("textOfValue", () => {
  it.each<[string, unknown, string | undefined]>([
    ["a heading with bold text", "## **Spring** sale\nAll week long", "Spring sale"],
    ["the first line with text", "\n   \n  First\nSecond", "First"],
    ["Windows line ends", "First\r\nSecond", "First"],
    ["a quote", "> Wise words", "Wise words"],
    ["a list item", "- Milk", "Milk"],
    ["a starred list item", "* Eggs", "Eggs"],
    ["a plus list item", "+ Bread", "Bread"],
    ["a numbered list item", "12. Twelfth", "Twelfth"],
    ["only one marker goes", "> - nested", "- nested"],
    ["a marker needs a space after it", "#hashtag", "#hashtag"],
    ["seven hashes are no heading", "####### Seven", "####### Seven"],
    ["a number without a dot stays", "2024 review", "2024 review"],
    ["emphasis and code marks go", "Use `npm` _now_ **please**", "Use npm now please"],
    ["a line of marks only is no text", "***\nBelow", undefined],
    ["an empty heading is no text", "## \nBelow", undefined],
    ["blank text", "  \n\t", undefined],
    ["the empty string", "", undefined],
    ["a list's first element", ["First tag", "Second"], "First tag"],
    ["a value object", { "@value": "From RDF", "@language": "en" }, "From RDF"],
    ["a number", 42, undefined],
    ["a node reference", { "@id": "x" }, undefined],
    ["null", null, undefined],
  ])("%s", (_, value, text) => {
    expect(textOfValue(value, "en", "en")).toBe(text);
  });

  it.each<[string, unknown, string | undefined]>([
    ["the editing language", { en: "Hello", nl: "Hallo" }, "Hallo"],
    ["falling back to the default", { en: "Hello", fr: "Bonjour" }, "Hello"],
    ["falling back to any language", { fr: "Bonjour" }, "Bonjour"],
  ])("reads a map in %s", (_, value, text) => {
    expect(textOfValue(value, "nl", "en")).toBe(text);
  });
});

describe("itemTitle", () => {
  it.each<[string, Record<string, unknown>, Field[], string | undefined]>([
    ["title first", { title: "The title", name: "The name" }, [], "The title"],
    ["name when the title has no text", { title: "  ", name: "The name" }, [], "The name"],
    ["label before alt", { label: "Label", alt: "Alt" }, [], "Label"],
    ["alt of an image", { alt: "A cat on a mat", file: "https://x.example/cat.jpg" }, [], "A cat on a mat"],
    ["the first text field of the type", { publishedDate: "2024-05-01", body: "# Hello\nmore" }, postFields, "Hello"],
    ["past dates, relations and slugs", { slug: "my-service", image: "img-1", body: "The body" }, serviceFields, "The body"],
    ["the first text field that has text", { summary: "", body: "The body" }, serviceFields, "The body"],
    ["the slug when nothing else has text", { slug: "my-service", image: "img-1" }, serviceFields, "my-service"],
    ["tags are no title", { octothorpes: ["tag"] }, postFields, undefined],
    ["only the type's fields count", { caption: "Not in the type" }, postFields, undefined],
    ["nothing", {}, postFields, undefined],
  ])("%s", (_, doc, fields, title) => {
    expect(itemTitle(doc, fields, "en", "en")).toBe(title);
  });

  it.each<[string, Partial<Field>, boolean]>([
    ["a Text", { render: "Text", range: "xsd:string" }, true],
    ["an unknown render", { render: "Gallery" }, true],
    ["a Choice", { render: "Choice" }, true],
    ["a Url", { render: "Url" }, true],
    ["a Select", { render: "Select" }, false],
    ["a Picker", { render: "Picker" }, false],
    ["a picker", { render: "picker" }, false],
    ["a RichText", { render: "RichText" }, false],
    ["a Boolean", { render: "Boolean" }, false],
    ["a date by its range alone", { range: "xsd:dateTime" }, false],
  ])("whether %s field gives a title", (_, members, gives) => {
    const doc = { x: "Some text" };
    expect(itemTitle(doc, [field("x", members)], "en", "en")).toBe(gives ? "Some text" : undefined);
  });

  it("keeps a title of 80 characters and cuts a longer one to 79 and an ellipsis", () => {
    const eighty = "x".repeat(80);
    expect(itemTitle({ title: eighty }, [], "en", "en")).toBe(eighty);
    expect(itemTitle({ title: `${eighty}y` }, [], "en", "en")).toBe(`${"x".repeat(79)}…`);
  });

  it("counts characters, not halves of them, when it cuts", () => {
    const title = "🌷".repeat(81);
    const cut = itemTitle({ title }, [], "en", "en");
    expect(cut).toBe(`${"🌷".repeat(79)}…`);
  });

  it("cuts after the Markdown marks went", () => {
    const text = `**${"x".repeat(80)}**`;
    expect(itemTitle({ body: text }, postFields, "en", "en")).toBe("x".repeat(80));
  });

  it("reads the editing language", () => {
    expect(itemTitle({ title: { en: "Hello", nl: "Hallo" } }, [], "nl", "en")).toBe("Hallo");
  });
});

describe("displayTitle", () => {
  const post = { "@id": "Post", label: "Post" };

  it.each<[string, Record<string, unknown> | undefined, { "@id": string; label?: string } | undefined, string]>([
    ["a missing document", undefined, post, "Missing item"],
    ["an item with a title", { "@type": "Post", body: "Hello" }, post, "Hello"],
    ["a Post without any text", { "@type": "Post", publishedDate: "2024-05-01" }, post, "Untitled Post"],
    ["a type without a label", { "@type": "HeroBlock" }, { "@id": "HeroBlock" }, "Untitled HeroBlock"],
    ["a type with an empty label", { "@type": "Step" }, { "@id": "Step", label: "" }, "Untitled Step"],
    ["no type given", { "@type": "Post" }, undefined, "Untitled Post"],
    ["no type anywhere", {}, undefined, "Untitled item"],
  ])("%s", (_, doc, type, title) => {
    expect(displayTitle(doc, type, postFields, "en", "en")).toBe(title);
  });
});
