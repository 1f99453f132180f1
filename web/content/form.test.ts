// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Field, TypeNode } from "../model";
import { choicesOf, formColumns, localDate, typeListSubtitle, valuesFromForm } from "./form";
import { referenceMarkup } from "./richText";

const f = (id: string, more: Partial<Field> = {}): Field => ({ "@id": id, label: id, ...more });

const title = f("title", { range: "xsd:string", render: "Text" });
const tags = f("tags", { range: "xsd:string", render: "Tag", multiple: true });
const slug = f("slug", { range: "xsd:string", render: "Slug" });
const about = f("about", { range: ["Service", "Event"], render: "Relation", multiple: true });
const body = f("body", { render: "RichText", liftsRefsTo: "about" });
const gallery = f("gallery", { render: "Gallery" });
const provides = f("provides", { reverseOf: "providedBy", render: "Relation", range: "Service" });
const FIELDS = [title, tags, slug, about, body, gallery, provides];

const doc = (entries: [string, string][]) => entries;

describe("formColumns", () => {
  it("gives the framed Type's fields without the reverse ones, in order", () => {
    const type: TypeNode = { "@id": "Person", "@type": "Type", fields: [title, provides, "slug"] };
    expect(formColumns(type).map((c) => c["@id"])).toEqual(["title", "slug"]);
  });
});

describe("valuesFromForm", () => {
  it("takes every input of a multiple field and the first of any other; @type and @id pass as given", () => {
    const entries = doc([
      ["@type", "Page"],
      ["@id", "p1"],
      ["title", "First"],
      ["tags", "a"],
      ["title", "Second"],
      ["tags", ""],
      ["tags", "b"],
      ["slug", "one"],
      ["slug", "two"],
    ]);
    expect(valuesFromForm(entries, FIELDS, undefined, "en", "en")).toEqual({
      "@type": "Page",
      "@id": "p1",
      title: "First",
      tags: ["a", "b"],
      slug: "one",
    });
  });

  it("in a second language keeps the default language's values beside the new ones", () => {
    const stored = { "@id": "p1", "@type": "Page", title: "Hello", tags: { en: ["red"], nl: ["rood"] } };
    const entries = doc([
      ["title", "Hallo"],
      ["tags", "groen"],
      ["tags", "blauw"],
    ]);
    expect(valuesFromForm(entries, FIELDS, stored, "nl", "en")).toEqual({
      title: { en: "Hello", nl: "Hallo" },
      tags: { en: ["red"], nl: ["groen", "blauw"] },
    });
  });

  it("submits nothing for fields it cannot edit, computed fields and names of no field", () => {
    const stored = { "@id": "p1", "@type": "Page", gallery: { frames: 3 } };
    const entries = doc([
      ["gallery", "typed anyway"],
      ["provides", "s1"],
      ["search", "picker text"],
      ["title", "T"],
    ]);
    expect(valuesFromForm(entries, FIELDS, stored, "en", "en")).toEqual({ title: "T" });
  });

  describe("a rich text lifting its references into a relation", () => {
    const html = `<p>${referenceMarkup("x", "X")} and ${referenceMarkup("y", "Y")}, again ${referenceMarkup("x", "X")}</p>`;

    it.each<[string, [string, string][], Record<string, unknown> | undefined, string[]]>([
      ["appends each referred item once, after the entries given", doc([["about", "a"], ["about", "x"], ["body", html]]), undefined, ["a", "x", "y"]],
      ["with nothing selected gives just the references", doc([["about", ""], ["body", html]]), undefined, ["x", "y"]],
      [
        "adds to the stored list when the relation is not in the form, without its empty entries",
        doc([["body", html]]),
        { about: ["a", "", { "@id": "y" }] },
        ["a", "y", "x"],
      ],
    ])("%s", (_, entries, stored, ids) => {
      expect(valuesFromForm(entries, FIELDS, stored, "en", "en").about).toEqual(ids);
    });

    it("leaves the relation as chosen when the text refers to nothing", () => {
      expect(valuesFromForm(doc([["about", "a"], ["body", "<p>plain</p>"]]), FIELDS, undefined, "en", "en").about).toEqual(["a"]);
    });
  });
});

describe("localDate", () => {
  let zone: string | undefined;
  beforeEach(() => {
    zone = process.env.TZ;
    // West of UTC, a calendar date read as UTC midnight falls on the day before.
    process.env.TZ = "America/New_York";
  });
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each<[string, string]>([
    ["2024-05-01", "01/05/2024"],
    ["2024-05-01T15:00:00Z", "01/05/2024"],
    ["2024-05-01T02:00:00Z", "30/04/2024"],
    ["soon", "soon"],
    ["2024-02-30", "2024-02-30"],
  ])("%s", (value, shown) => {
    expect(localDate(value, "en-GB")).toBe(shown);
  });
});

describe("typeListSubtitle", () => {
  const published = f("publishedDate", { range: "xsd:dateTime", render: "Date" });
  const edited = f("editedDate", { range: "xsd:dateTime" });
  const summary = f("summary", { range: "xsd:string", render: "TextArea" });
  const note = f("note", { range: "xsd:string", render: "TextArea", translatable: false });
  const text = f("text", { render: "RichText" });
  const columns = [title, published, edited, summary, note, text];
  const subtitle = (d: Record<string, unknown>, language = "en") => typeListSubtitle(d, columns, language, "en", "en-GB");

  it.each<[string, Record<string, unknown>, string, string | undefined]>([
    ["the first dated column with a value", { publishedDate: "2024-05-01", editedDate: "2024-06-01", summary: "S" }, "en", "01/05/2024"],
    ["an empty first date gives the next dated column", { publishedDate: "", editedDate: "2024-06-01", summary: "S" }, "en", "01/06/2024"],
    ["no date: the summary's text", { publishedDate: "", summary: "Spring sale", text: "<p>rich</p>" }, "en", "Spring sale"],
    ["the summary picked in the editing language", { summary: { en: "Hello", nl: "Hallo" } }, "nl", "Hallo"],
    ["the summary in another language when the editing one has none", { summary: { en: "Hello" } }, "fr", "Hello"],
    ["an emptied text area gives way to the next", { summary: "", note: "Kept in one language" }, "en", "Kept in one language"],
    ["a text area holding no string gives way", { summary: ["odd"], text: "<h2>Rich</h2><p>text &amp; more</p>" }, "en", "Rich text & more"],
    ["the title is never the subtitle", { title: "Only a title" }, "en", undefined],
  ])("%s", (_, d, language, shown) => {
    expect(subtitle(d, language)).toBe(shown);
  });
});

describe("choicesOf", () => {
  const variant = f("variant", { render: "Choice", translatable: false });
  const render = f("render", { render: "Choice", options: ["Text", "TextArea", "Choice"] });
  const variants = { HeroBlock: ["split", "centered"], ProseBlock: [] };

  it.each<[string, Field, string, Record<string, string[]> | undefined, string[] | undefined]>([
    ["the builder's variants for the form's type", variant, "HeroBlock", variants, ["split", "centered"]],
    ["the variants win over the field's options", render, "HeroBlock", variants, ["split", "centered"]],
    ["no variants for this type: the field's options", render, "ProseBlock", variants, ["Text", "TextArea", "Choice"]],
    ["a site without variants: the options", render, "Field", undefined, ["Text", "TextArea", "Choice"]],
    ["neither: none, so a free text input", variant, "ProseBlock", variants, undefined],
    ["a type named like an object member has no variants", variant, "constructor", variants, undefined],
  ])("%s", (_, field, typeId, given, choices) => {
    expect(choicesOf(field, typeId, given)).toEqual(choices);
  });

  it("gives options as strings", () => {
    expect(choicesOf(f("size", { render: "Choice", options: [1, "two", { "@value": 3 }] as unknown as string[] }), "T", undefined)).toEqual([
      "1",
      "two",
      "3",
    ]);
  });
});
