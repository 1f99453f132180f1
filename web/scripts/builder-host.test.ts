// hosting/builders, what the builder publisher host serves, and the script that makes it.

import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS } from "../host";
import { writePackage } from "../tests/it/builder-packages";
import { builderHost, planHosting } from "./builder-host.mjs";
import { integrityOf, readTree } from "./model-host.mjs";

const SHIPPED = fileURLToPath(new URL("../../assets/builders/", import.meta.url));
const HOSTING = fileURLToPath(new URL("../../hosting/builders/", import.meta.url));
const SCRIPT = fileURLToPath(new URL("./builder-host.mjs", import.meta.url));
const HOST = DEFAULT_SETTINGS.builderPublisherHost;

type Json = Record<string, any>;

const readJson = (root: string, file: string): Json => JSON.parse(readFileSync(join(root, file), "utf8"));

describe("hosting/builders", () => {
  it("is what the script makes of the shipped packages", () => {
    const result = builderHost({ shippedRoot: SHIPPED, hostingRoot: HOSTING, builderHost: HOST, check: true });
    expect(result.problems).toEqual([]);
    expect(result.differences, "hosting/builders is stale: run node web/scripts/builder-host.mjs").toEqual([]);
  });

  it("publishes every shipped package byte for byte", () => {
    const shipped = readTree(SHIPPED);
    const hosted = readTree(HOSTING);
    const { files } = planHosting({ shipped, hosted, builderHost: HOST });
    // Until the built-in builder is shipped there is nothing to publish.
    if (shipped.has("index.json")) expect([...files.values()].some((f) => f.from === "shipped")).toBe(true);
    for (const [path, { bytes, from }] of files) if (from === "shipped") expect(hosted.get(path)?.equals(bytes), path).toBe(true);
  });
});

describe("the builder host script", () => {
  let dir: string;
  let shippedRoot: string;
  let hostingRoot: string;
  const run = (check: boolean) => builderHost({ shippedRoot, hostingRoot, builderHost: HOST, check });
  const feed = () => readJson(hostingRoot, "microblog/versions.json");
  const ship = (version: string, manifest: Record<string, unknown> = {}) =>
    writePackage(shippedRoot, `microblog/${version}`, {
      manifest: { name: "Microblog", version, updates: `${HOST}/microblog/versions.json`, ...manifest },
    });

  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), "builder-host-"));
    shippedRoot = join(dir, "builders");
    hostingRoot = join(dir, "hosting");
    // Published only: the earlier version, with notes written by hand.
    writePackage(hostingRoot, "microblog/0.2.0", { manifest: { name: "Microblog", version: "0.2.0", ontologyVersion: "^1.0" } });
    ship("0.3.0", { ontologyVersion: "^1.2" });
    writeFileSync(join(shippedRoot, "index.json"), JSON.stringify(["microblog/0.3.0/driftmark.builder.json"]));
    writeFileSync(
      join(hostingRoot, "microblog/versions.json"),
      JSON.stringify({ versions: [{ version: "0.2.0", notes: "The first one", integrity: "stale" }] }),
    );
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it("publishes the shipped package beside the published ones and feeds them all, oldest first", () => {
    expect(run(true)).toEqual({
      problems: [],
      differences: [
        "missing microblog/0.3.0/assets/site.css",
        "missing microblog/0.3.0/builder.js",
        "missing microblog/0.3.0/driftmark.builder.json",
        "stale microblog/versions.json: not as generated",
      ],
      written: false,
    });
    expect(run(false).written).toBe(true);
    const hosted = readTree(hostingRoot);
    for (const [path, bytes] of readTree(shippedRoot)) if (path !== "index.json") expect(hosted.get(path)?.equals(bytes), path).toBe(true);
    expect(hosted.has("index.json")).toBe(false);
    expect(feed()).toEqual({
      name: "Microblog",
      versions: [
        {
          version: "0.2.0",
          manifest: "0.2.0/driftmark.builder.json",
          integrity: integrityOf(hosted.get("microblog/0.2.0/driftmark.builder.json")!),
          ontologyVersion: "^1.0",
          notes: "The first one",
        },
        {
          version: "0.3.0",
          manifest: "0.3.0/driftmark.builder.json",
          integrity: integrityOf(hosted.get("microblog/0.3.0/driftmark.builder.json")!),
          ontologyVersion: "^1.2",
        },
      ],
    });
    expect(run(true)).toEqual({ problems: [], differences: [], written: false });
  });

  it.each<[string, () => void, string[]]>([
    [
      "a published file changed by hand",
      () => writeFileSync(join(hostingRoot, "microblog/0.3.0/builder.js"), "tampered"),
      ["stale microblog/0.3.0/builder.js: not the shipped file's bytes"],
    ],
    [
      "a file no package lists",
      () => writeFileSync(join(hostingRoot, "microblog/0.3.0/notes.txt"), "x"),
      ["extra microblog/0.3.0/notes.txt"],
    ],
    [
      "a feed entry's integrity",
      () => {
        const f = feed();
        f.versions[1].integrity = "sha256-AAAA";
        writeFileSync(join(hostingRoot, "microblog/versions.json"), JSON.stringify(f));
      },
      ["stale microblog/versions.json: not as generated"],
    ],
  ])("reports %s and then puts it right", (_, change, expected) => {
    run(false);
    const before = readTree(hostingRoot);
    change();
    expect(run(true)).toEqual({ problems: [], differences: expected, written: false });
    expect(run(false)).toMatchObject({ problems: [], written: true });
    expect(readTree(hostingRoot)).toEqual(before);
  });

  it("feeds a newer version shipped later by number, and names the builder as its newest manifest does", () => {
    run(false);
    ship("0.10.0", { name: "MicroBlog" });
    writeFileSync(join(shippedRoot, "index.json"), JSON.stringify(["microblog/0.10.0/driftmark.builder.json"]));
    expect(run(false).problems).toEqual([]);
    // 0.3.0 is no longer shipped but stays published.
    expect(feed().name).toBe("MicroBlog");
    expect(feed().versions.map((e: Json) => e.version)).toEqual(["0.2.0", "0.3.0", "0.10.0"]);
    expect(existsSync(join(hostingRoot, "microblog/0.3.0/builder.js"))).toBe(true);
  });

  it.each<[string, () => void, string]>([
    [
      "a shipped file whose bytes are not the listed ones",
      () => writeFileSync(join(shippedRoot, "microblog/0.3.0/builder.js"), "changed"),
      "shipped microblog/0.3.0/driftmark.builder.json: hash mismatch builder.js",
    ],
    [
      "an index listing a manifest that isn't there",
      () => writeFileSync(join(shippedRoot, "index.json"), JSON.stringify(["microblog/9.9.9/driftmark.builder.json"])),
      "shipped microblog/9.9.9/driftmark.builder.json isn't there",
    ],
    [
      "a published package in another builder's folder",
      () => {
        mkdirSync(join(hostingRoot, "journal"));
        cpSync(join(hostingRoot, "microblog/0.2.0"), join(hostingRoot, "journal/0.2.0"), { recursive: true });
      },
      "published journal/0.2.0/driftmark.builder.json is Microblog 0.2.0, which belongs at microblog/0.2.0/",
    ],
    [
      "a package whose updates is another feed",
      () => ship("0.3.0", { updates: "https://example.org/versions.json" }),
      `microblog 0.3.0: its updates is "https://example.org/versions.json", not "${HOST}/microblog/versions.json"`,
    ],
    [
      "a manifest listing an unsafe path",
      () => {
        const m = readJson(shippedRoot, "microblog/0.3.0/driftmark.builder.json");
        m.files["../x.js"] = "sha256-x";
        writeFileSync(join(shippedRoot, "microblog/0.3.0/driftmark.builder.json"), JSON.stringify(m));
      },
      "shipped microblog/0.3.0/driftmark.builder.json: unsafe path ../x.js",
    ],
    [
      "a feed whose notes cannot be read",
      () => writeFileSync(join(hostingRoot, "microblog/versions.json"), "{"),
      "published microblog/versions.json has no versions list, so its notes cannot be kept",
    ],
  ])("refuses to write while %s", (_, change, problem) => {
    change();
    const before = readTree(hostingRoot);
    const result = run(false);
    expect(result.problems).toEqual([problem]);
    expect(result.written).toBe(false);
    expect(readTree(hostingRoot)).toEqual(before);
  });

  it("keeps the published packages when nothing is shipped", () => {
    rmSync(shippedRoot, { recursive: true });
    run(false);
    expect(feed().versions.map((e: Json) => e.version)).toEqual(["0.2.0"]);
    expect(existsSync(join(hostingRoot, "microblog/0.2.0/builder.js"))).toBe(true);
  });

  it("exits 1 from the command line while hosting is stale, and 0 once written", () => {
    const cli = (...args: string[]) => execFileSync(process.execPath, [SCRIPT, "--shipped", shippedRoot, "--hosting", hostingRoot, ...args], { stdio: "pipe" });
    expect(() => cli("--check")).toThrow(/hosting is stale[^\n]*:\n {2}missing microblog\/0\.3\.0\/assets\/site\.css/);
    expect(cli().toString()).toMatch(/^builders: updated/);
    expect(cli("--check").toString()).toBe("builders: hosting is up to date\n");
  });
});
