// The choosing and checking around a build. The sandbox and the host are
// stand-ins here: the real sandbox needs a browser's frames and workers and is
// run by the page and application tests; the host's commands are its own tests'.
import { describe, expect, it, vi } from "vitest";
import { integrityOf } from "../../model";
import { PackageCheckError, type PackageFiles } from "../packages/manifest";
import { buildWithBuilder, type BuildingBuilder, type Invoke, type LoadedPackage } from "./buildWithBuilder";
import { BuilderRunError, type RunBuilderSandbox } from "./run";

const utf8 = (text: string) => new TextEncoder().encode(text);
const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));

const ENTRY = 'export function build() { return { files: [] }; } // “quoted” ✓';
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);

/** A sound package: entry, two assets (in this order) and a file outside assets/. */
async function soundPackage(): Promise<LoadedPackage> {
  const files: PackageFiles = new Map([
    ["builder.js", utf8(ENTRY)],
    ["assets/z.css", utf8("body{}")],
    ["assets/img/a.png", PNG],
    ["README.md", utf8("# readme")],
  ]);
  const listed: Record<string, string> = {};
  for (const [path, bytes] of files) listed[path] = await integrityOf(bytes as Uint8Array<ArrayBuffer>);
  return {
    manifest: { manifest: 2, name: "t", version: "1.0.0", ontology: "microblog", entry: "builder.js", files: listed },
    files,
  };
}

const v2Local: BuildingBuilder = { id: "file:///b", source: "local", v2: { version: "1.0.0" } };
const v1Local: BuildingBuilder = { id: "github:o/r", source: "local" };
const urlBuilder: BuildingBuilder = { id: "https://b.example/driftmark.builder.json", source: "url", v2: { version: "1.0.0" } };

/** Answers host commands from a table and records them. */
function hostStandIn(answers: Record<string, unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke: Invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    if (!(cmd in answers)) throw new Error(`no such command: ${cmd}`);
    return answers[cmd];
  };
  return { invoke, calls };
}

const returning = (result: unknown) => vi.fn<RunBuilderSandbox>(async () => result);

describe("buildWithBuilder, sandboxed", () => {
  it("runs the verified entry on a JSON copy of the graph and appends the assets unchanged", async () => {
    const pkg = await soundPackage();
    const sandbox = returning({
      files: [
        { path: "index.html", body: "<h1>Hi</h1>", extra: 1 },
        { path: "i.bin", body: new Uint8Array([1, 2, 3]) },
      ],
      other: "ignored",
    });
    const doc = { "@graph": [{ when: new Date("2026-01-02T03:04:05Z"), gone: undefined, fn: () => 1 }] };
    const { invoke, calls } = hostStandIn({});
    const result = await buildWithBuilder({ builder: v2Local, doc, invoke, sandbox, loadPackage: async () => pkg });

    expect(sandbox).toHaveBeenCalledTimes(1);
    const run = sandbox.mock.calls[0][0];
    expect(run.source).toBe(ENTRY);
    expect(run.doc).toEqual({ "@graph": [{ when: "2026-01-02T03:04:05.000Z" }] });
    expect(run.doc).not.toBe(doc);
    expect(result.dir).toBeNull();
    expect(result.files).toEqual([
      { path: "index.html", body: "<h1>Hi</h1>" },
      { path: "i.bin", body: new Uint8Array([1, 2, 3]) },
      { path: "assets/z.css", body: utf8("body{}") },
      { path: "assets/img/a.png", body: PNG },
    ]);
    // Nothing went to the host: the package came from the given loader.
    expect(calls).toEqual([]);
  });

  it.each([
    ["a wrong hash", (p: LoadedPackage) => p.files.set("assets/z.css", utf8("body{color:red}")), "hash mismatch: assets/z.css"],
    ["a missing file", (p: LoadedPackage) => p.files.delete("builder.js"), "missing file: builder.js"],
    ["a version-1 manifest", (p: LoadedPackage) => ((p.manifest as { manifest: number }).manifest = 1), 'manifest: expected "manifest": 2'],
    ["an unsafe path", (p: LoadedPackage) => ((p.manifest as { files: Record<string, string> }).files["../x"] = "sha256-x"), "manifest: unsafe path ../x"],
  ])("never runs a package with %s", async (_name, spoil, problem) => {
    const pkg = await soundPackage();
    spoil(pkg);
    const sandbox = returning({ files: [] });
    const built = buildWithBuilder({ builder: v2Local, doc: {}, invoke: hostStandIn({}).invoke, sandbox, loadPackage: async () => pkg });
    await expect(built).rejects.toBeInstanceOf(PackageCheckError);
    await expect(built).rejects.toMatchObject({ problems: expect.arrayContaining([problem]) });
    expect(sandbox).not.toHaveBeenCalled();
  });

  it("verifies a URL builder's package too", async () => {
    const pkg = await soundPackage();
    pkg.files.set("builder.js", utf8("export const build = () => fetch('http://127.0.0.1:1/')"));
    const sandbox = returning({ files: [] });
    await expect(
      buildWithBuilder({ builder: urlBuilder, doc: {}, invoke: hostStandIn({}).invoke, sandbox, loadPackage: async () => pkg }),
    ).rejects.toThrow("hash mismatch: builder.js");
    expect(sandbox).not.toHaveBeenCalled();
  });

  it("hands on each path as the host writes it, and each body as exactly its own bytes", async () => {
    const pkg = await soundPackage();
    const arena = new Uint8Array(1 << 20).fill(9);
    const whole = new Uint8Array([4, 5]);
    const sandbox = returning({
      files: [
        { path: "./index.html", body: "home" },
        { path: "p//q/./index.html", body: arena.subarray(10, 12) },
        { path: "x/.", body: arena.subarray(0, 1) },
        { path: "w.bin", body: whole },
      ],
    });
    const { files } = await buildWithBuilder({ builder: v2Local, doc: {}, invoke: hostStandIn({}).invoke, sandbox, loadPackage: async () => pkg });
    expect(files.slice(0, 4)).toEqual([
      { path: "index.html", body: "home" },
      { path: "p/q/index.html", body: new Uint8Array([9, 9]) },
      { path: "x", body: new Uint8Array([9]) },
      { path: "w.bin", body: whole },
    ]);
    // A small view of a large buffer would keep it, and send it on, whole.
    expect((files[1].body as Uint8Array).buffer.byteLength).toBe(2);
    expect((files[2].body as Uint8Array).buffer.byteLength).toBe(1);
    expect(files[3].body).toBe(whole);
  });

  it("raises every problem of the output as one PackageCheckError", async () => {
    const pkg = await soundPackage();
    const sandbox = returning({ files: [{ path: "assets/z.css", body: "x" }, { path: "n", body: 1 }] });
    const built = buildWithBuilder({ builder: v2Local, doc: {}, invoke: hostStandIn({}).invoke, sandbox, loadPackage: async () => pkg });
    await expect(built).rejects.toMatchObject({
      name: "PackageCheckError",
      problems: ["collides with asset: assets/z.css", "body not string/Uint8Array: n"],
    });
  });

  it("passes the sandbox's failure on as it is", async () => {
    const pkg = await soundPackage();
    const sandbox = vi.fn<RunBuilderSandbox>(async () => {
      throw new BuilderRunError("build timed out after 10s");
    });
    await expect(
      buildWithBuilder({ builder: v2Local, doc: {}, invoke: hostStandIn({}).invoke, sandbox, loadPackage: async () => pkg }),
    ).rejects.toThrow(new BuilderRunError("build timed out after 10s"));
  });

  it("reads the package from the host by default", async () => {
    const pkg = await soundPackage();
    const { invoke, calls } = hostStandIn({
      read_builder_package: {
        manifest: pkg.manifest,
        files: [...pkg.files].map(([relPath, bytes]) => ({ relPath, base64: base64(bytes) })),
      },
    });
    const sandbox = returning({ files: [{ path: "index.html", body: "x" }] });
    const result = await buildWithBuilder({ builder: v2Local, doc: {}, invoke, sandbox });
    expect(calls).toEqual([["read_builder_package", { builderId: "file:///b" }]]);
    expect(sandbox.mock.calls[0][0].source).toBe(ENTRY);
    expect(result.files.map((f) => f.path)).toEqual(["index.html", "assets/z.css", "assets/img/a.png"]);
    expect(result.files[2].body).toEqual(PNG);
  });
});

describe("buildWithBuilder, package build", () => {
  const output = [
    { relPath: "index.html", base64: base64(utf8("<p>é</p>")) },
    { relPath: "img/a.png", base64: base64(PNG) },
  ];

  it.each([
    ["a local builder without v2 in mode auto", v1Local, "auto"],
    ["a local builder without v2 in mode v1", v1Local, "v1"],
    ["a v2 local builder in mode v1", v2Local, "v1"],
  ] as const)("%s builds through the host", async (_name, builder, mode) => {
    const { invoke, calls } = hostStandIn({ build_site: "/data/builders/o/r/dist", read_build_output: output });
    const sandbox = returning({ files: [] });
    const loadPackage = vi.fn();
    const doc = { "@graph": [{ n: 1, gone: undefined }] };
    const result = await buildWithBuilder({ builder, doc, invoke, sandbox, mode, loadPackage });
    expect(calls).toEqual([
      ["build_site", { builderId: builder.id, payload: '{"@graph":[{"n":1}]}' }],
      ["read_build_output", { builderId: builder.id }],
    ]);
    expect(result).toEqual({
      dir: "/data/builders/o/r/dist",
      files: [
        { path: "index.html", body: utf8("<p>é</p>") },
        { path: "img/a.png", body: PNG },
      ],
    });
    expect(sandbox).not.toHaveBeenCalled();
    expect(loadPackage).not.toHaveBeenCalled();
  });

  it.each([
    ["in mode v1", urlBuilder],
    ["without v2", { id: "https://b.example/m.json", source: "url" } as BuildingBuilder],
  ])("refuses a URL builder %s", async (_name, builder) => {
    const { invoke, calls } = hostStandIn({ build_site: "/x", read_build_output: [] });
    await expect(buildWithBuilder({ builder, doc: {}, invoke, mode: "v1" })).rejects.toThrow(
      "A builder installed by URL has no npm build.",
    );
    expect(calls).toEqual([]);
  });

  it("fails with the host's text", async () => {
    const { invoke } = hostStandIn({});
    await expect(buildWithBuilder({ builder: v1Local, doc: {}, invoke })).rejects.toThrow("no such command: build_site");
  });
});
