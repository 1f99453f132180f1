// The shipped package is exactly what builders/microblog builds to, and its
// manifest pins its files.

import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { INDEX, PACKAGE, planPackage, ROOT, staleFiles } from "../../../builders/microblog/build.mjs";
import { checkManifest, verifyPackageFiles, type BuilderManifest } from "../packages/manifest";
import { buildSite, config, htmlFiles, parseHtml, post } from "./fixtures";

const planned = await planPackage();
const manifest = JSON.parse(readFileSync(join(ROOT, PACKAGE, "driftmark.builder.json"), "utf8")) as BuilderManifest;

describe("the shipped microblog package", () => {
  it("is what the source builds to (node builders/microblog/build.mjs rewrites it)", () => {
    expect(staleFiles(planned)).toEqual([]);
  });

  it("builds the same bytes every time", async () => {
    const again = await planPackage();
    expect([...again.keys()]).toEqual([...planned.keys()]);
    for (const [path, bytes] of again) expect(bytes.equals(planned.get(path)!), path).toBe(true);
  });

  it("has a manifest that the application accepts, pinning every file's bytes", async () => {
    expect(checkManifest(manifest)).toEqual([]);
    expect(manifest).toMatchObject({
      manifest: 2,
      name: "Microblog",
      description: "Short posts with tags, indexed by Octothorpes.",
      version: "0.4.0",
      ontology: "https://vocab.kelvane.app/vocab/microblog#",
      ontologyVersion: "^1.0",
      updates: "https://builders.kelvane.app/microblog/versions.json",
      entry: "builder.js",
    });
    expect(Object.keys(manifest.files).sort()).toEqual(
      ["builder.js", "assets/_app/immutable/assets/_layout.BEilgKGH.css", "assets/_app/immutable/assets/_page._xrOZLpi.css", "assets/icon.svg"].sort(),
    );
    const files = new Map(Object.keys(manifest.files).map((p) => [p, new Uint8Array(readFileSync(join(ROOT, PACKAGE, p)))]));
    expect(await verifyPackageFiles(manifest, files)).toEqual([]);
    const tampered = new Map(files);
    tampered.set("assets/icon.svg", new TextEncoder().encode("<svg/>"));
    expect(await verifyPackageFiles(manifest, tampered)).toEqual(["hash mismatch: assets/icon.svg"]);
  });

  it("carries the licence notice of every library bundled into it", () => {
    const bundle = readFileSync(join(ROOT, PACKAGE, "builder.js"), "utf8");
    const notices = bundle.slice(0, bundle.search(/^[^/ ]/m));
    for (const name of ["marked", "xss", "cssfilter"]) {
      const { version } = JSON.parse(readFileSync(join(ROOT, "web/node_modules", name, "package.json"), "utf8")) as { version: string };
      expect(notices, name).toContain(`${name} v${version}`);
    }
    expect(notices.match(/MIT License/g)?.length).toBeGreaterThanOrEqual(3);
    expect(notices.match(/Permission is hereby granted/g)?.length).toBe(2);
  });

  it("is listed by the builders' index", () => {
    expect(JSON.parse(readFileSync(join(ROOT, INDEX), "utf8"))).toEqual(["microblog/0.4.0/driftmark.builder.json"]);
  });

  it("has pages whose links and assets all lead to files of the build or of the package", () => {
    const site = buildSite([config({ siteUrl: "https://example.org/", languages: ["en", "nl"] }), post("a", { octothorpes: ["x"] })]);
    const used = new Set<string>();
    for (const [path, html] of htmlFiles(site)) {
      const doc = parseHtml(html);
      for (const el of doc.querySelectorAll("link[rel~=stylesheet], link[rel~=icon], link[rel~=alternate], a[href], script[src]")) {
        const ref = el.getAttribute("href") ?? el.getAttribute("src")!;
        if (/^[a-z]+:/i.test(ref) || ref.startsWith("#")) continue;
        const resolved = decodeURIComponent(new URL(ref, "https://site.invalid/" + path.replace(/index\.html$/, "")).pathname.slice(1));
        if (resolved.startsWith("assets/")) used.add(resolved);
        else expect(site.has(resolved.endsWith("/") || resolved === "" ? resolved + "index.html" : resolved), `${path} → ${ref}`).toBe(true);
      }
    }
    expect(used.size).toBeGreaterThan(0);
    for (const asset of used) expect(Object.keys(manifest.files)).toContain(asset);
    for (const [path] of site) expect(path.startsWith("assets/"), path).toBe(false);
  });
});

describe("the package check", () => {
  const root = mkdtempSync(join(tmpdir(), "microblog-check-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("names stale, missing and extra files", () => {
    cpSync(join(ROOT, "assets/builders"), join(root, "assets/builders"), { recursive: true });
    expect(staleFiles(planned, root)).toEqual([]);
    writeFileSync(join(root, PACKAGE, "builder.js"), readFileSync(join(root, PACKAGE, "builder.js"), "utf8") + "\n");
    rmSync(join(root, INDEX));
    writeFileSync(join(root, PACKAGE, "assets/left-over.css"), "");
    // One version is shipped: an earlier one's files are left over too.
    mkdirSync(join(root, "assets/builders/microblog/0.1.0"));
    writeFileSync(join(root, "assets/builders/microblog/0.1.0/builder.js"), "");
    expect(staleFiles(planned, root).sort()).toEqual(
      [`stale: ${PACKAGE}/builder.js`, `missing: ${INDEX}`, `extra: ${PACKAGE}/assets/left-over.css`, "extra: assets/builders/microblog/0.1.0/builder.js"].sort(),
    );
  });
});
