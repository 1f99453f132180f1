// The model files shipped in assets/ontologies and their index.

import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS } from "../host";
import { asList } from "../lib";
import { modelFileContext } from "./context";
import { frameType } from "./frame";
import { integrityOf } from "./integrity";
import { humanise } from "./label";
import { fieldsOfType, modelHeader, settingsFields, typesOf, validateModel, type ModelDoc } from "./model";
import { graphNodes, hasType, refId } from "./nodes";
import { allRendersKnown, renderKind } from "./render";

const ROOT = fileURLToPath(new URL("../../assets/ontologies/", import.meta.url));
// Published by the model host only, never shipped.
const HOSTING = fileURLToPath(new URL("../../hosting/models/", import.meta.url));
const SCRIPT = fileURLToPath(new URL("../scripts/ontology-integrity.mjs", import.meta.url));
const { vocabularyOrigin: VOCAB, modelHost: MODELS } = DEFAULT_SETTINGS;

type Node = Record<string, unknown>;

function read(file: string, root = ROOT): Buffer {
  return readFileSync(join(root, file));
}

function model(file: string, root = ROOT): ModelDoc & { "@graph": Node[] } {
  return JSON.parse(read(file, root).toString("utf8"));
}

/** Every model file on disk, as "{id}/{version}/ontology.json". */
function modelFiles(): string[] {
  return readdirSync(ROOT, { recursive: true, encoding: "utf8" })
    .map((p) => p.split("\\").join("/"))
    .filter((p) => p.endsWith("/ontology.json"))
    .sort();
}

function node(doc: { "@graph": Node[] }, type: string, id: string): Node {
  const found = doc["@graph"].find((n) => n["@id"] === id && hasType(n, type));
  if (!found) throw new Error(`no ${type} ${id}`);
  return found;
}

const MICROBLOG = "microblog/1.0.0/ontology.json";
const PS30 = "professional-services/3.0.0/ontology.json";
const PS31 = "professional-services/3.1.0/ontology.json";
const PS10 = "professional-services/1.0.0/ontology.json";

/** Every model file the application can meet, shipped or only published, with its folder. */
const MODEL_FILES: [string, string][] = [
  [MICROBLOG, ROOT],
  [PS30, ROOT],
  [PS31, ROOT],
  [PS10, HOSTING],
];

describe("the model files", () => {
  it("shipped are the three in assets/ontologies", () => {
    expect(modelFiles()).toEqual([MICROBLOG, PS30, PS31]);
  });

  it.each(MODEL_FILES)("%s is a valid model of the id, version and addresses its path names", (file, root) => {
    const [id, version] = file.split("/");
    const doc = model(file, root);
    expect(Object.keys(doc)).toEqual(["@context", "@graph"]);
    expect(doc["@context"]).toEqual(modelFileContext(VOCAB));
    expect(validateModel(doc, id)).toEqual([]);
    expect(modelHeader(doc)).toMatchObject({
      "@id": id,
      version,
      vocab: `${VOCAB}/vocab/${id}#`,
      updates: `${MODELS}/${id}/versions.json`,
    });
    for (const n of doc["@graph"]) {
      expect(typeof n["@id"], JSON.stringify(n)).toBe("string");
      expect(["Ontology", "Type", "Field"]).toContain(n["@type"]);
    }
  });

  it.each(MODEL_FILES)("%s refers only to nodes it has, with renders this version knows", (file, root) => {
    const doc = model(file, root);
    const nodes = doc["@graph"];
    const ids = (type: string) => new Set(nodes.filter((n) => hasType(n, type)).map((n) => n["@id"] as string));
    const types = ids("Type");
    const fields = ids("Field");
    const header = modelHeader(doc)!;
    for (const t of asList(header.types)) expect(types, `type ${t}`).toContain(t);
    for (const f of asList(header.config)) expect(fields, `setting ${f}`).toContain(f);
    for (const t of nodes.filter((n) => hasType(n, "Type"))) {
      expect(typeof t.label === "string" && typeof t.pluralLabel === "string", `labels of ${t["@id"]}`).toBe(true);
      for (const f of asList(t.fields)) expect(fields, `${t["@id"]}.${f}`).toContain(f);
    }
    const used = new Set(nodes.flatMap((t) => (hasType(t, "Type") ? asList(t.fields) : [])).concat(asList(header.config)));
    for (const f of nodes.filter((n) => hasType(n, "Field"))) {
      const id = f["@id"] as string;
      expect(used, `field ${id} is used`).toContain(id);
      expect(renderKind(f), `render of ${id}`).toBeDefined();
      expect(f.range, `range of ${id}`).toBeDefined();
      for (const r of asList(f.range) as string[]) {
        if (!r.startsWith("xsd:") && r !== "@type") expect(types, `range of ${id}`).toContain(r);
      }
      if (f.reverseOf !== undefined) expect(fields, `reverseOf of ${id}`).toContain(f.reverseOf);
    }
    expect(allRendersKnown(nodes.flatMap((n) => (hasType(n, "Field") && n.render ? [n.render] : [])))).toBe(true);
  });

  it.each(MODEL_FILES)("%s frames every type with its fields in order", async (file, root) => {
    const doc = model(file, root);
    for (const t of doc["@graph"].filter((n) => hasType(n, "Type"))) {
      const framed = await frameType(doc, t["@id"] as string);
      const fields = fieldsOfType(framed);
      expect(fields.map((f) => f["@id"])).toEqual(t.fields);
      for (const f of fields) {
        const raw = node(doc, "Field", f["@id"]);
        expect(f.label).toBe(typeof raw.label === "string" ? raw.label : humanise(f["@id"]));
        expect(f.range ?? null).toEqual(raw.range === "@type" ? "./@type" : (raw.range ?? null));
        expect(f.render).toBe(raw.render);
      }
    }
  });
});

describe("the index", () => {
  const index = JSON.parse(read("index.json").toString("utf8"));

  it("lists the newest shipped version of each model", () => {
    expect(Object.keys(index)).toEqual(["ontologies"]);
    expect(index.ontologies.map((e: Node) => [e.id, e.version])).toEqual([
      ["microblog", "1.0.0"],
      ["professional-services", "3.1.0"],
    ]);
  });

  it.each([
    [0, MICROBLOG],
    [1, PS31],
  ])("entry %i names %s by its header and the model host", (i, file) => {
    const entry = index.ontologies[i];
    const header = modelHeader(model(file))!;
    expect(Object.keys(entry)).toEqual(["id", "name", "description", "version", "url", "integrity", "file"]);
    expect(entry).toMatchObject({
      id: header["@id"],
      name: header.label,
      version: header.version,
      url: `${MODELS}/${file}`,
      file,
    });
    expect(typeof entry.description === "string" && entry.description !== "").toBe(true);
    expect(validateModel(model(entry.file), entry.id)).toEqual([]);
  });

  it("holds the integrity of each listed file as shipped", async () => {
    for (const entry of index.ontologies) {
      expect(
        entry.integrity,
        `${entry.file} changed without its index entry: run node web/scripts/ontology-integrity.mjs`,
      ).toBe(await integrityOf(new Uint8Array(read(entry.file))));
    }
  });
});

describe("the integrity script", () => {
  it("reports a stale entry, rewrites it, and then finds nothing to do", async () => {
    const dir = mkdtempSync(join(tmpdir(), "ontologies-"));
    try {
      cpSync(ROOT, dir, { recursive: true });
      const changed = read(MICROBLOG).toString("utf8").replace('"Microblog"', '"Micro blog"');
      writeFileSync(join(dir, MICROBLOG), changed);
      const run = (...args: string[]) => execFileSync(process.execPath, [SCRIPT, ...args, dir], { stdio: "pipe" });

      expect(() => run("--check")).toThrow(/stale integrity in index\.json:\n {2}microblog\/1\.0\.0\/ontology\.json: sha256-/);
      run();
      run("--check");
      const rewritten = JSON.parse(readFileSync(join(dir, "index.json"), "utf8"));
      expect(rewritten.ontologies[0].integrity).toBe(await integrityOf(new TextEncoder().encode(changed)));
      expect(rewritten.ontologies[1]).toEqual(JSON.parse(read("index.json").toString("utf8")).ontologies[1]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("integrityOf", () => {
  it.each([
    ["", "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="],
    ["abc", "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="],
  ])("of %j", async (text, expected) => {
    expect(await integrityOf(new TextEncoder().encode(text))).toBe(expected);
  });
});

describe("microblog 1.0.0", () => {
  const doc = model(MICROBLOG);

  it("has the Post type and the settings as documented", () => {
    expect(modelHeader(doc)).toMatchObject({ label: "Microblog", types: ["Post"] });
    expect(typesOf(doc)).toEqual([
      { "@id": "Post", "@type": "Type", label: "Post", pluralLabel: "Posts", fields: ["publishedDate", "body", "octothorpes"] },
    ]);
    const fields = Object.fromEntries(doc["@graph"].filter((n) => hasType(n, "Field")).map((n) => [n["@id"], n]));
    expect(fields.publishedDate).toMatchObject({ label: "Published", range: "xsd:dateTime", render: "Date" });
    expect(fields.body).toMatchObject({ label: "Body", range: "xsd:string", render: "Markdown" });
    expect(fields.octothorpes).toMatchObject({ label: "Tags", range: "xsd:string", render: "Tag", multiple: true, translatable: false });
    expect(settingsFields(doc).map((f) => [f["@id"], f.label, f.render, f.multiple ?? false, f.translatable ?? true])).toEqual([
      ["title", "Site title", "Text", false, true],
      ["description", "Description", "TextArea", false, true],
      ["icon", "Icon", "Url", false, true],
      ["sameAs", "Elsewhere", "Url", true, true],
      ["timeZone", "Time zone", "Text", false, false],
      ["pushbroomKey", "Pushbroom key", "Text", false, false],
      ["octothorpesServers", "Octothorpes servers", "Url", true, true],
    ]);
    expect(fields.icon.range).toBe("xsd:anyURI");
    expect(fields.octothorpesServers.default).toEqual([DEFAULT_SETTINGS.octothorpesServer]);
  });
});

describe("professional-services 3.1.0", () => {
  const doc = model(PS31);
  const field = (id: string) => node(doc, "Field", id);
  const BLOCKS = [
    "HeroBlock",
    "ProseBlock",
    "ServicesBlock",
    "PricingBlock",
    "TestimonialsBlock",
    "EventsBlock",
    "ProcessBlock",
    "QuestionsBlock",
    "PeopleBlock",
    "HighlightsBlock",
    "ActionBlock",
    "EnquiryBlock",
    "FeedBlock",
    "FormBlock",
  ];

  it("lists its sections and settings in order", () => {
    expect(modelHeader(doc)).toMatchObject({
      label: "Professional Services",
      types: ["Person", "Service", "Category", "Offer", "Testimonial", "Event", "Place", "Article", "Project", "Product", "Organization", "Image", "Page", "Form"],
      config: ["siteName", "tagline", "description", "logo", "email", "phone", "location", "sameAs", "currency", "timeZone", "topNav", "footerNav", "pushbroomKey", "octothorpesServers"],
    });
  });

  it.each([
    ["Person", "Person", "People", ["slug", "name", "role", "summary", "body", "image", "credentials", "sameAs", "provides"]],
    ["Category", "Category", "Categories", ["slug", "title", "summary", "icon", "servicesInCategory"]],
    ["Nav", "Navigation", "Navigations", ["slug", "links"]],
    ["Link", "Link", "Links", ["label", "to", "anchor", "service", "url"]],
    ["ActionBlock", "Call to action block", "Call to action blocks", ["title", "intro", "anchor", "variant", "body", "actions"]],
    ["EnquiryBlock", "Enquiry form block", "Enquiry form blocks", ["title", "intro", "anchor", "variant", "services", "events", "consentText"]],
    ["FeedBlock", "Feed block", "Feed blocks", ["title", "intro", "anchor", "variant", "collects", "limit", "actions"]],
    ["Enquiry", "Enquiry", "Enquiries", ["name", "email", "phone", "message", "regarding", "preferredTimes", "sourcePage", "consent", "sentAt", "receivedAt", "status", "note"]],
    ["Field", "Field", "Fields", ["label", "render", "required", "options"]],
  ])("type %s is %s / %s with its fields", (id, label, pluralLabel, fields) => {
    expect(node(doc, "Type", id)).toEqual({ "@id": id, "@type": "Type", label, pluralLabel, fields });
  });

  it("has the fourteen block types, each with a final-s plural", () => {
    for (const id of BLOCKS) {
      const t = node(doc, "Type", id);
      expect(t.pluralLabel).toBe(`${t.label}s`);
      expect((t.fields as string[]).slice(0, 4)).toEqual(["title", "intro", "anchor", "variant"]);
    }
    expect(field("blocks")).toMatchObject({ range: BLOCKS.slice(0, 13), multiple: true, ordered: true });
  });

  it.each<[string, string[]]>([
    ["Text", ["title", "label", "name", "siteName", "tagline", "role", "givenBy", "givenByRole", "givenByOrg", "priceUnit", "priceNote", "scheduleNote", "caption", "credit", "alt"]],
    ["TextArea", ["description", "summary", "postalAddress", "message", "preferredTimes", "note", "successText"]],
    ["Markdown", ["body", "intro", "audience", "quote", "answer", "consentText"]],
    ["Tag", ["credentials", "outcomes", "includes", "tag"]],
  ])("translatable %s fields", (kind, ids) => {
    for (const id of ids) {
      expect(field(id), id).toMatchObject({ range: "xsd:string", render: kind });
      expect(field(id).translatable, id).toBeUndefined();
    }
  });

  it.each<[string, string, string[]]>([
    ["Slug", "xsd:string", ["slug", "anchor"]],
    ["Choice", "xsd:string", ["variant"]],
    ["Text", "xsd:string", ["icon", "email", "phone", "currency", "timeZone", "pushbroomKey", "status", "options"]],
    ["Boolean", "xsd:boolean", ["required"]],
  ])("%s fields kept out of languages", (kind, range, ids) => {
    for (const id of ids) expect(field(id), id).toMatchObject({ range, render: kind, translatable: false });
  });

  it.each<[string, string, string[]]>([
    ["Number", "xsd:decimal", ["price", "priceMax"]],
    ["Number", "xsd:integer", ["limit"]],
    ["Boolean", "xsd:boolean", ["enquirable", "consent"]],
    ["Date", "xsd:dateTime", ["startsAt", "endsAt", "publishedDate", "editedDate", "completedDate", "sentAt", "receivedAt"]],
    ["Url", "xsd:anyURI", ["file", "mapUrl", "registrationUrl", "url", "sourcePage"]],
  ])("%s fields on %s", (kind, range, ids) => {
    for (const id of ids) expect(field(id), id).toMatchObject({ range, render: kind });
  });

  it.each<[string, unknown, Node]>([
    ["image", "Image", {}],
    ["logo", "Image", {}],
    ["location", "Place", {}],
    ["category", "Category", {}],
    ["client", "Organization", {}],
    ["service", "Service", {}],
    ["topNav", "Nav", {}],
    ["footerNav", "Nav", {}],
    ["to", ["Page", "Service", "Category", "Event", "Person", "Article", "Project", "Product", "Organization"], {}],
    ["sourceForm", "Form", { translatable: false }],
    ["form", "Form", { translatable: false }],
    ["providedBy", "Person", { multiple: true }],
    ["author", "Person", { multiple: true }],
    ["related", "Service", { multiple: true }],
    ["about", ["Service", "Event", "Person", "Project", "Product"], { multiple: true }],
    ["regarding", ["Service", "Event"], { multiple: true }],
    ["services", ["Service", "Category"], { multiple: true, ordered: true }],
    ["offers", "Offer", { multiple: true, ordered: true }],
    ["questions", "Question", { multiple: true, ordered: true }],
    ["testimonials", "Testimonial", { multiple: true, ordered: true }],
    ["events", "Event", { multiple: true, ordered: true }],
    ["steps", "Step", { multiple: true, ordered: true }],
    ["people", "Person", { multiple: true, ordered: true }],
    ["highlights", "Highlight", { multiple: true, ordered: true }],
    ["actions", "Link", { multiple: true, ordered: true }],
    ["links", ["Link", "Nav"], { multiple: true, ordered: true }],
    ["fields", "Field", { multiple: true, ordered: true, translatable: false }],
    ["collects", "@type", { label: "Collects", multiple: true }],
    ["servicesInCategory", "Service", { reverseOf: "category", multiple: true }],
    ["provides", "Service", { reverseOf: "providedBy", multiple: true }],
    ["projects", "Project", { reverseOf: "client", multiple: true }],
  ])("relation %s", (id, range, members) => {
    const f = field(id);
    expect(f).toMatchObject({ range, render: "Relation", ...members });
    if (!("multiple" in members)) expect(f.multiple).toBeUndefined();
    if (!("ordered" in members)) expect(f.ordered).toBeUndefined();
  });

  it.each<[string, Node]>([
    ["alt", { label: "Alt text", required: true }],
    ["price", { label: "Price" }],
    ["priceMax", { label: "Up to" }],
    ["enquirable", { label: "Takes enquiries" }],
    ["file", { label: "File URL" }],
    ["render", { label: "Input type", render: "Choice", options: ["Text", "TextArea", "Choice"] }],
    ["sameAs", { render: "Url", multiple: true }],
    ["octothorpesServers", { render: "Url", multiple: true, default: [DEFAULT_SETTINGS.octothorpesServer] }],
    ["options", { render: "Text", multiple: true }],
  ])("field %s as documented", (id, members) => {
    expect(field(id)).toMatchObject(members);
  });
});

describe("professional-services 3.0.0", () => {
  it("is 3.1.0 without forms", () => {
    const older = model(PS30);
    const newer = model(PS31);
    const dropped = ["Form", "Field", "Submission", "FormBlock", "fields", "options", "sourceForm", "render", "required", "successText", "form"];
    const derived = graphNodes(newer)
      .filter((n) => !dropped.includes(refId(n["@id"])!) || hasType(n, "Ontology"))
      .map((n) => {
        if (hasType(n, "Ontology")) return { ...n, version: "3.0.0", types: asList(n.types).filter((t) => t !== "Form") };
        if (hasType(n, "Type")) return { ...n, fields: asList(n.fields).filter((f) => !dropped.includes(f as string)) };
        return n;
      });
    expect(older["@graph"]).toEqual(derived);
    expect(older["@context"]).toEqual(newer["@context"]);
  });
});

describe("professional-services 1.0.0", () => {
  const first = model(PS10, HOSTING);
  const later = model(PS30);
  const TYPES = ["Person", "Service", "Offer", "Testimonial", "Article", "Image", "Page"];
  const HELPERS = ["Nav", "Link", "HeroBlock", "ProseBlock", "ServicesBlock", "PricingBlock", "TestimonialsBlock", "PeopleBlock", "ActionBlock"];

  it("is published only, with the sections and settings of the first release", () => {
    expect(modelFiles()).not.toContain(PS10);
    const { version, types, config, ...rest } = modelHeader(first)!;
    const { version: _, types: __, config: laterConfig, ...laterRest } = modelHeader(later)!;
    expect(version).toBe("1.0.0");
    expect(rest).toEqual(laterRest);
    expect(types).toEqual(TYPES);
    expect(config).toEqual(asList(laterConfig).filter((f) => f !== "location"));
    expect(first["@context"]).toEqual(later["@context"]);
    expect(graphNodes(first).filter((n) => hasType(n, "Type")).map((n) => n["@id"])).toEqual([...TYPES, ...HELPERS]);
  });

  // A later version only adds: the first release's types and fields are
  // 3.0.0's, with fewer fields and relations to the types it already had.
  it("is a subset of 3.0.0, in its order", () => {
    const laterIds = graphNodes(later).map((n) => n["@id"]);
    const ids = graphNodes(first).map((n) => n["@id"]);
    expect(ids.map((id) => laterIds.indexOf(id))).toEqual(ids.map((id) => laterIds.indexOf(id)).sort((a, b) => a - b));
    for (const n of first["@graph"]) {
      if (hasType(n, "Ontology")) continue;
      const type = hasType(n, "Type") ? "Type" : "Field";
      const { fields, range, ...rest } = n;
      const { fields: laterFields, range: laterRange, ...laterRest } = node(later, type, n["@id"] as string);
      expect(rest, String(n["@id"])).toEqual(laterRest);
      const kept = asList(laterFields).filter((f) => asList(fields).includes(f));
      expect(asList(fields), String(n["@id"])).toEqual(kept);
      expect(asList(laterRange), String(n["@id"])).toEqual(expect.arrayContaining(asList(range)));
    }
  });

  it.each<[string, unknown]>([
    ["blocks", ["HeroBlock", "ProseBlock", "ServicesBlock", "PricingBlock", "TestimonialsBlock", "PeopleBlock", "ActionBlock"]],
    ["about", ["Service", "Person"]],
    ["to", ["Page", "Service", "Person", "Article"]],
    ["services", "Service"],
  ])("relation %s reaches only the types it has", (id, range) => {
    expect(node(first, "Field", id).range).toEqual(range);
  });
});
