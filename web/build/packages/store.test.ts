// The device package store on fake-indexeddb: what is kept, what removing an
// installed URL leaves, and that no operation leaves the database open.
import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it } from "vitest";
import { removeInstalledBuilder, storePackage } from "..";
import type { BuilderManifest } from "./manifest";
import { installedBuilders, storedPackage } from "./store";

const manifest = (version: string): BuilderManifest => ({
  manifest: 2,
  name: "Fixture",
  version,
  ontology: "https://vocab.test/x#",
  entry: "b.js",
  files: { "b.js": "sha256-b", "assets/a.css": "sha256-a" },
});

function pkg(url: string, integrity: string, version = "1.0.0") {
  return {
    url,
    integrity,
    manifest: manifest(version),
    files: new Map([
      ["b.js", new Uint8Array([1, 2, 3])],
      ["assets/a.css", new Uint8Array([0, 255])],
    ]),
  };
}

/** Deleting succeeds only while no connection is open: a left-open one blocks it. */
function deleteStore(): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase("driftmark-builders");
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error("driftmark-builders was left open"));
  });
}

beforeEach(() => deleteStore());

describe("the device package store", () => {
  it("keeps a package's files as pairs and its URL with the time it was installed", async () => {
    const before = new Date().toISOString();
    await storePackage(pkg("https://b.test/z.json", "sha256-one"));
    await storePackage(pkg("https://b.test/a.json", "sha256-two", "2.0.0"));
    const kept = await storedPackage("sha256-one");
    expect(kept).toEqual({ integrity: "sha256-one", manifest: manifest("1.0.0"), files: [["b.js", new Uint8Array([1, 2, 3])], ["assets/a.css", new Uint8Array([0, 255])]] });
    const installed = await installedBuilders();
    expect(installed.map((r) => [r.url, r.integrity, r.manifest.version])).toEqual([
      ["https://b.test/a.json", "sha256-two", "2.0.0"],
      ["https://b.test/z.json", "sha256-one", "1.0.0"],
    ]);
    for (const r of installed) expect(r.installedAt >= before && r.installedAt.endsWith("Z")).toBe(true);
    await deleteStore();
  });

  it("replaces what a URL was installed as when it is installed again", async () => {
    await storePackage(pkg("https://b.test/m.json", "sha256-one"));
    await storePackage(pkg("https://b.test/m.json", "sha256-two", "2.0.0"));
    expect((await installedBuilders()).map((r) => r.integrity)).toEqual(["sha256-two"]);
  });

  it.each<[string, string[], string, string[], boolean]>([
    // installed (url=integrity), removed, left installed, package left
    ["the only URL of a package", ["a=p"], "a", [], false],
    ["one of two URLs sharing a package", ["a=p", "b=p"], "a", ["b"], true],
    ["a URL with a package of its own", ["a=p", "b=q"], "a", ["b"], false],
    ["a URL never installed", ["a=p"], "c", ["a"], true],
  ])("removing %s", async (_, installs, removed, left, packageLeft) => {
    for (const i of installs) {
      const [url, integrity] = i.split("=");
      await storePackage(pkg(url, integrity));
    }
    await removeInstalledBuilder(removed);
    expect((await installedBuilders()).map((r) => r.url)).toEqual(left);
    expect((await storedPackage("p")) !== undefined).toBe(packageLeft);
    await deleteStore();
  });
});
