// hosting/models, what the model host serves, and the script that makes it.

import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS } from "../host";
import { allRendersKnown, compareVersions, integrityOf, modelHeader, validateModel } from "../model";
import { modelHost, planHosting, readTree } from "./model-host.mjs";

const SHIPPED = fileURLToPath(new URL("../../assets/ontologies/", import.meta.url));
const HOSTING = fileURLToPath(new URL("../../hosting/models/", import.meta.url));
const SCRIPT = fileURLToPath(new URL("./model-host.mjs", import.meta.url));
const MODELS = DEFAULT_SETTINGS.modelHost;

type Json = Record<string, any>;

function readJson(root: string, file: string): Json {
  return JSON.parse(readFileSync(join(root, file), "utf8"));
}

describe("hosting/models", () => {
  const shipped = readTree(SHIPPED);
  const hosted = readTree(HOSTING);

  it("is what the script makes of the shipped files", () => {
    const { files, problems } = planHosting({ shipped, hosted, modelHost: MODELS });
    expect(problems).toEqual([]);
    const stale = [...new Set([...files.keys(), ...hosted.keys()])].filter((p) => !files.get(p)?.bytes.equals(hosted.get(p) ?? Buffer.alloc(0)));
    expect(stale, "hosting/models is stale: run node web/scripts/model-host.mjs").toEqual([]);
  });

  it("publishes every shipped model file byte for byte", () => {
    const models = [...shipped.keys()].filter((p) => p.endsWith("/ontology.json"));
    expect(models.length).toBeGreaterThan(0);
    for (const p of models) expect(hosted.get(p)?.equals(shipped.get(p)!), p).toBe(true);
  });

  it("lists in its catalogue every published model, with its shipped name and description", () => {
    const catalogue = readJson(HOSTING, "index.json");
    const index = readJson(SHIPPED, "index.json");
    expect(catalogue).toEqual({
      ontologies: index.ontologies.map((e: Json) => ({ id: e.id, name: e.name, description: e.description, versions: `${e.id}/versions.json` })),
    });
    const published = new Set([...hosted.keys()].filter((p) => p.endsWith("/ontology.json")).map((p) => p.split("/")[0]));
    expect([...published].sort()).toEqual(catalogue.ontologies.map((e: Json) => e.id).sort());
  });

  it.each(["microblog", "professional-services"])("feeds every published version of %s, oldest first, pinned and usable", async (id) => {
    const feedUrl = new URL(`${MODELS}/${id}/versions.json`);
    const { versions } = readJson(HOSTING, `${id}/versions.json`);
    const onDisk = [...hosted.keys()].filter((p) => p.startsWith(`${id}/`) && p.endsWith("/ontology.json"));
    expect(versions.map((e: Json) => `${id}/${e.version}/ontology.json`).sort()).toEqual(onDisk.sort());
    expect(versions.map((e: Json) => e.version)).toEqual(versions.map((e: Json) => e.version).sort(compareVersions));
    for (const e of versions) {
      const file = new URL(e.url, feedUrl);
      expect(file.href).toBe(`${MODELS}/${id}/${e.version}/ontology.json`);
      const bytes = hosted.get(`${id}/${e.version}/ontology.json`)!;
      expect(e.integrity).toBe(await integrityOf(new Uint8Array(bytes)));
      const doc = JSON.parse(bytes.toString("utf8"));
      expect(validateModel(doc, id)).toEqual([]);
      expect(modelHeader(doc)).toMatchObject({ version: e.version, updates: feedUrl.href });
      expect(allRendersKnown(e.renders)).toBe(true);
    }
  });

  it("says what each professional-services release adds", () => {
    const { versions } = readJson(HOSTING, "professional-services/versions.json");
    expect(versions.map((e: Json) => [e.version, e.notes, e.added?.length])).toEqual([
      ["1.0.0", undefined, undefined],
      ["3.0.0", expect.any(String), 16],
      ["3.1.0", "Adds forms", 4],
    ]);
    expect(versions[2].added).toEqual(["FormBlock", "Form", "Field", "Submission"]);
  });

  it("pins the shipped index to the published files", () => {
    for (const e of readJson(SHIPPED, "index.json").ontologies) {
      expect(e.url).toBe(`${MODELS}/${e.id}/${e.version}/ontology.json`);
      expect(hosted.has(`${e.id}/${e.version}/ontology.json`), e.url).toBe(true);
    }
  });
});

describe("the model host script", () => {
  let dir: string;
  let shippedRoot: string;
  let hostingRoot: string;
  const run = (check: boolean) => modelHost({ shippedRoot, hostingRoot, modelHost: MODELS, check });
  const edit = (root: string, file: string, change: (doc: Json) => void) => {
    const doc = readJson(root, file);
    change(doc);
    writeFileSync(join(root, file), JSON.stringify(doc, null, 2) + "\n");
  };
  const ps = (version: string) => `professional-services/${version}/ontology.json`;

  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), "model-host-"));
    shippedRoot = join(dir, "ontologies");
    hostingRoot = join(dir, "models");
    cpSync(SHIPPED, shippedRoot, { recursive: true });
    cpSync(HOSTING, hostingRoot, { recursive: true });
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it("finds nothing to do in a current copy", () => {
    expect(run(true)).toEqual({ problems: [], differences: [], written: false });
    expect(run(false)).toEqual({ problems: [], differences: [], written: false });
  });

  it.each<[string, () => void, string[]]>([
    [
      "a feed entry's integrity",
      () => edit(hostingRoot, "microblog/versions.json", (f) => (f.versions[0].integrity = "sha256-AAAA")),
      ["stale microblog/versions.json: not as generated"],
    ],
    [
      "a published copy removed",
      () => rmSync(join(hostingRoot, ps("3.0.0"))),
      [`missing ${ps("3.0.0")}`],
    ],
    [
      "an unlisted file, and a catalogue entry renamed",
      () => {
        mkdirSync(join(hostingRoot, "drafts"));
        writeFileSync(join(hostingRoot, "drafts/notes.txt"), "x");
        edit(hostingRoot, "index.json", (c) => (c.ontologies[0].name = "Micro"));
      },
      ["extra drafts/notes.txt", "stale index.json: not as generated"],
    ],
    [
      "a shipped file that is not in the index changed",
      () => edit(shippedRoot, ps("3.0.0"), (d) => (d["@graph"][1].label = "Practitioner")),
      [`stale ${ps("3.0.0")}: not the shipped file's bytes`, "stale professional-services/versions.json: not as generated"],
    ],
  ])("reports %s and then puts it right", (_, change, expected) => {
    const before = readTree(hostingRoot);
    change();
    expect(run(true)).toEqual({ problems: [], differences: expected, written: false });
    expect(run(false)).toMatchObject({ problems: [], differences: expected, written: true });
    expect(run(true)).toEqual({ problems: [], differences: [], written: false });
    const after = readTree(hostingRoot);
    expect(existsSync(join(hostingRoot, "drafts"))).toBe(false);
    for (const [p, bytes] of readTree(shippedRoot)) if (p.endsWith("/ontology.json")) expect(after.get(p)?.equals(bytes), p).toBe(true);
    if (!expected.some((d) => d.includes("shipped"))) expect(after).toEqual(before);
  });

  it("keeps hand-written notes while it rewrites the rest of a feed", () => {
    edit(hostingRoot, "professional-services/versions.json", (f) => {
      f.versions[2].notes = "Adds forms, and answers to them";
      f.versions[2].renders = ["Gallery"];
      delete f.versions[1].notes;
      f.versions[0].notes = "The first release";
    });
    expect(run(false)).toMatchObject({ problems: [], written: true });
    const { versions } = readJson(hostingRoot, "professional-services/versions.json");
    expect(versions.map((e: Json) => e.notes)).toEqual(["The first release", undefined, "Adds forms, and answers to them"]);
    expect(versions[2].renders).toEqual(readJson(HOSTING, "professional-services/versions.json").versions[2].renders);
  });

  it("feeds a new published version in version order, with the types it adds", () => {
    for (const version of ["3.10.0", "3.2.0"]) {
      mkdirSync(join(hostingRoot, `professional-services/${version}`));
      cpSync(join(hostingRoot, ps("3.1.0")), join(hostingRoot, ps(version)));
      edit(hostingRoot, ps(version), (d) => {
        d["@graph"][0].version = version;
        d["@graph"].push({ "@id": `Booking${version.split(".")[1]}`, "@type": "Type", label: "Booking", pluralLabel: "Bookings", fields: [] });
        d["@graph"].push({ "@id": "gallery", "@type": "Field", range: "Image", render: "Gallery" });
      });
    }
    expect(run(true).differences).toEqual(["stale professional-services/versions.json: not as generated"]);
    run(false);
    const { versions } = readJson(hostingRoot, "professional-services/versions.json");
    expect(versions.map((e: Json) => [e.version, e.added])).toEqual([
      ["1.0.0", undefined],
      ["3.0.0", expect.any(Array)],
      ["3.1.0", expect.any(Array)],
      ["3.2.0", ["Booking2"]],
      ["3.10.0", ["Booking10"]],
    ]);
    expect(versions[4]).toMatchObject({ url: "3.10.0/ontology.json", renders: expect.arrayContaining(["Gallery", "Relation"]) });
    expect(versions[4].renders).toEqual([...versions[4].renders].sort());
  });

  it.each<[string, () => void, string]>([
    [
      "a shipped file in the index changed without its index entry",
      () => edit(shippedRoot, "microblog/1.0.0/ontology.json", (d) => (d["@graph"][0].label = "Micro blog")),
      "the shipped index pins microblog/1.0.0/ontology.json to sha256-",
    ],
    [
      "an index entry that points elsewhere",
      () => edit(shippedRoot, "index.json", (i) => (i.ontologies[1].url = "https://example.org/ps.json")),
      `the shipped index lists professional-services at "https://example.org/ps.json", not ${MODELS}/${ps("3.1.0")}`,
    ],
    [
      "a published file whose header names another version",
      () => edit(hostingRoot, ps("1.0.0"), (d) => (d["@graph"][0].version = "1.0.1")),
      `published ${ps("1.0.0")}: its header's version is "1.0.1", not "1.0.0"`,
    ],
    [
      "a published file whose updates is another feed",
      () => edit(hostingRoot, ps("1.0.0"), (d) => (d["@graph"][0].updates = "https://example.org/versions.json")),
      `published ${ps("1.0.0")}: its updates is "https://example.org/versions.json", not "${MODELS}/professional-services/versions.json"`,
    ],
    [
      "a feed whose notes cannot be read",
      () => writeFileSync(join(hostingRoot, "microblog/versions.json"), "{"),
      "published microblog/versions.json has no versions list, so its notes cannot be kept",
    ],
    [
      "a published model that no index describes",
      () => {
        mkdirSync(join(hostingRoot, "journal/1.0.0"), { recursive: true });
        cpSync(join(shippedRoot, "microblog/1.0.0/ontology.json"), join(hostingRoot, "journal/1.0.0/ontology.json"));
        edit(hostingRoot, "journal/1.0.0/ontology.json", (d) => Object.assign(d["@graph"][0], { "@id": "journal", updates: `${MODELS}/journal/versions.json` }));
      },
      "journal has no name and description: list it in the shipped index or the published index.json",
    ],
  ])("refuses to write while %s", (_, change, problem) => {
    change();
    const before = readTree(hostingRoot);
    const result = run(false);
    expect(result.problems).toEqual([expect.stringContaining(problem)]);
    expect(result.written).toBe(false);
    expect(readTree(hostingRoot)).toEqual(before);
  });

  it("takes a published model's name and description from the published catalogue", () => {
    mkdirSync(join(hostingRoot, "journal/1.0.0"), { recursive: true });
    cpSync(join(shippedRoot, "microblog/1.0.0/ontology.json"), join(hostingRoot, "journal/1.0.0/ontology.json"));
    edit(hostingRoot, "journal/1.0.0/ontology.json", (d) => Object.assign(d["@graph"][0], { "@id": "journal", updates: `${MODELS}/journal/versions.json` }));
    edit(hostingRoot, "index.json", (c) => c.ontologies.push({ id: "journal", name: "Journal", description: "Long posts." }));
    expect(run(false)).toMatchObject({ problems: [], written: true });
    expect(readJson(hostingRoot, "index.json").ontologies.map((e: Json) => [e.id, e.name, e.versions])).toEqual([
      ["microblog", "Microblog", "microblog/versions.json"],
      ["professional-services", "Professional Services", "professional-services/versions.json"],
      ["journal", "Journal", "journal/versions.json"],
    ]);
    expect(readJson(hostingRoot, "journal/versions.json").versions.map((e: Json) => e.version)).toEqual(["1.0.0"]);
  });

  it("exits 1 from the command line while hosting is stale, and 0 once written", () => {
    rmSync(join(hostingRoot, "microblog"), { recursive: true });
    const cli = (...args: string[]) => execFileSync(process.execPath, [SCRIPT, "--shipped", shippedRoot, "--hosting", hostingRoot, ...args], { stdio: "pipe" });
    expect(() => cli("--check")).toThrow(/hosting is stale[^\n]*:\n {2}missing microblog\/1\.0\.0\/ontology\.json\n {2}missing microblog\/versions\.json/);
    expect(cli().toString()).toMatch(/^models: updated/);
    expect(cli("--check").toString()).toBe("models: hosting is up to date\n");
  });
});
