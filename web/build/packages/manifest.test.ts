import { describe, expect, it } from "vitest";
import { integrityOf } from "../../model";
import { checkManifest, PackageCheckError, verifyPackage, verifyPackageFiles, type BuilderManifest } from "./manifest";

const sound = (files: Record<string, string> = { "builder.js": "sha256-x" }): BuilderManifest => ({
  manifest: 2,
  name: "Microblog",
  version: "0.3.0",
  ontology: "https://vocab.kelvane.app/vocab/microblog#",
  entry: "builder.js",
  files,
});

describe("checkManifest", () => {
  it("finds nothing wrong with a sound manifest", () => {
    expect(checkManifest(sound({ "builder.js": "sha256-x", "assets/a/b.css": "sha256-y" }))).toEqual([]);
  });

  it.each([
    ["a parent segment", "assets/../../etc/passwd"],
    ["a bare parent", ".."],
    ["a leading slash", "/etc/passwd"],
    ["a drive letter", "C:/Windows/win.ini"],
    ["a scheme", "https://example.org/x.js"],
    ["a backslash", "assets\\x.css"],
    ["an empty path", ""],
  ])("refuses %s", (_, path) => {
    expect(checkManifest(sound({ "builder.js": "sha256-x", [path]: "sha256-y" }))).toEqual([`manifest: unsafe path ${path}`]);
  });

  it("keeps names that only look like parents", () => {
    expect(checkManifest(sound({ "builder.js": "s", "a/..b/c..": "s", "./x": "s" }))).toEqual([]);
  });

  it("refuses an entry that isn't among the files", () => {
    expect(checkManifest({ ...sound(), entry: "main.js" })).toEqual(["manifest: entry main.js isn't listed in files"]);
  });

  it("lists every problem, in order", () => {
    expect(checkManifest({ manifest: 1, name: "", version: "1.0.0", files: { "/x": "s" } })).toEqual([
      'manifest: expected "manifest": 2',
      'manifest: missing "name"',
      'manifest: missing "ontology"',
      'manifest: missing "entry"',
      "manifest: unsafe path /x",
    ]);
  });

  it.each([null, "text", 2, []])("takes %j for an empty manifest", (value) => {
    expect(checkManifest(value)).toContain('manifest: missing "files"');
  });
});

describe("verifyPackageFiles", () => {
  const bytes = new TextEncoder().encode("export function build() { return { files: [] }; }");

  it("names missing files and files whose bytes changed, ignoring unlisted ones", async () => {
    const good = await integrityOf(bytes);
    const manifest = sound({ "builder.js": good, "assets/a.css": good, "assets/b.css": good });
    const files = new Map([
      ["builder.js", bytes],
      ["assets/b.css", new TextEncoder().encode("changed")],
      ["extra.js", bytes],
    ]);
    expect(await verifyPackageFiles(manifest, files)).toEqual(["missing file: assets/a.css", "hash mismatch: assets/b.css"]);
  });

  it("raises the manifest's problems before reading any file", async () => {
    const err = await verifyPackage({ ...sound(), entry: "nope.js" }, new Map()).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(PackageCheckError);
    expect((err as PackageCheckError).problems).toEqual(["manifest: entry nope.js isn't listed in files"]);
  });
});
