// @vitest-environment happy-dom
// Local builders through the host's commands (a fake relay: the native host
// cannot run in the unit layer) beside this device's installed URLs.
import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it } from "vitest";
import { configureBuilders, forgetBuiltIns, listAvailableBuilders, loadPackage, storePackage, type BuilderRecord } from "..";
import { fakeHost } from "../../tests/fake-host";

const manifest = { manifest: 2, name: "Folder", version: "1.0.0", ontology: "o", entry: "b.js", files: { "b.js": "sha256-b" } };
const local: BuilderRecord = {
  id: "github:me/folder",
  name: "Folder",
  description: "",
  version: "1.0.0",
  ontology: "o",
  source: "local",
  path: "/data/builders/github/me/folder",
  v2: { manifestPath: "/data/builders/github/me/folder/dist/driftmark.builder.json", version: "1.0.0", modifiedAt: 1700000000 },
};

beforeEach(async () => {
  forgetBuiltIns();
  // No built-in builders in these runs.
  configureBuilders({ fetch: async () => new Response("", { status: 404 }), builtInBase: () => "http://127.0.0.1:9/builders/" });
  await new Promise((resolve) => (indexedDB.deleteDatabase("driftmark-builders").onsuccess = resolve));
});

describe("listing", () => {
  it("puts the host's builders first, marked local and otherwise as the host gave them", async () => {
    fakeHost((call, host) => {
      if (call.cmd === "list_builders") host.ok(call.id, [{ ...local, source: undefined }]);
    });
    await storePackage({ url: "https://b.test/m.json", integrity: "sha256-m", manifest, files: new Map() });
    const list = await listAvailableBuilders();
    expect(list.map((r) => [r.id, r.source])).toEqual([
      ["github:me/folder", "local"],
      ["https://b.test/m.json", "url"],
    ]);
    expect(list[0]).toEqual(local);
  });

  it("lists no local builders when the host's list fails", async () => {
    fakeHost((call, host) => host.fail(call.id, "builders: unreadable"));
    expect(await listAvailableBuilders()).toEqual([]);
  });
});

describe("loading a local builder", () => {
  it("reads its package from the host and decodes every file", async () => {
    const host = fakeHost((call, h) => {
      if (call.cmd === "read_builder_package") {
        h.ok(call.id, { manifest, files: [{ relPath: "b.js", base64: "AAH/" }, { relPath: "assets/a.css", base64: "" }] });
      }
    });
    const pkg = await loadPackage(local);
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([["read_builder_package", { builderId: "github:me/folder" }]]);
    expect(pkg.manifest).toEqual(manifest);
    expect([...pkg.files]).toEqual([
      ["b.js", new Uint8Array([0, 1, 255])],
      ["assets/a.css", new Uint8Array([])],
    ]);
    expect(pkg.manifestBytes).toBeUndefined();
  });

  it("asks the host for a built-in builder this version no longer ships", async () => {
    const host = fakeHost((call, h) => h.ok(call.id, { manifest, files: [] }));
    await loadPackage({ ...local, id: "builtin:Microblog@0.1.0", source: "builtin", integrity: "sha256-gone" });
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([["read_builder_package", { builderId: "builtin:Microblog@0.1.0" }]]);
  });

  it("fails with the host's text", async () => {
    fakeHost((call, h) => h.fail(call.id, "unknown builder: github:me/folder"));
    await expect(loadPackage(local)).rejects.toThrow("unknown builder: github:me/folder");
  });
});
