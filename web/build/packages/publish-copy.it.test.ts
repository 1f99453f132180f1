// Publishing a builder copy into the real Solid server of the run: written once,
// public, installed on this device; the same bytes again write nothing, other
// bytes under the same version are refused.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it, vi } from "vitest";
import { builderNameSlug, loadPackage, publishBuilderPackage, type BuilderManifest, type PackageFiles } from "..";
import { signOut } from "../../pod";
import { FIXTURE_FILES, integrityOf } from "../../tests/it/builder-packages";
import type { LoopbackHost } from "../../tests/it/loopback-host";
import { authFetch, signInForTest } from "../../tests/it/signed-in";

const pod = inject("pod");
const run = crypto.randomUUID().slice(0, 8);
let loopback: LoopbackHost;

const encoder = new TextEncoder();
const FILES: PackageFiles = new Map(Object.entries(FIXTURE_FILES).map(([path, text]) => [path, encoder.encode(text)]));

function manifestNamed(name: string, version: string, extra: Partial<BuilderManifest> = {}): BuilderManifest {
  return {
    manifest: 2,
    name,
    version,
    ontology: "https://vocab.test/microblog#",
    entry: "builder.js",
    files: Object.fromEntries(Object.entries(FIXTURE_FILES).map(([path, text]) => [path, integrityOf(text)])),
    ...extra,
  };
}

const folderOf = (name: string, version: string) => `${pod.pod}driftmark-builders/${builderNameSlug(name)}/${version}/`;
const isWrite = (request: string) => /^(?:PUT|PATCH|POST|DELETE) /.test(request);
const anonymous = (url: string) => fetch(url, { cache: "no-store", credentials: "omit" });

/** Every request the page sends while `work` runs, as "METHOD url". */
async function requestsDuring(work: () => Promise<unknown>): Promise<string[]> {
  const spy = vi.spyOn(globalThis, "fetch");
  try {
    await work();
    return spy.mock.calls.map(([input, init]) => `${init?.method ?? "GET"} ${String(input)}`);
  } finally {
    spy.mockRestore();
  }
}

beforeAll(async () => {
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: {} });
  loopback = await signInForTest(pod);
});
afterEach(() => vi.restoreAllMocks());
afterAll(async () => {
  vi.unstubAllGlobals();
  await loopback.close();
});

describe("publishBuilderPackage", () => {
  const name = `Pod Copy ${run}`;
  const manifest = manifestNamed(name, "0.1.0", { description: "A copy for tests" });
  const folder = folderOf(name, "0.1.0");
  const manifestUrl = `${folder}driftmark.builder.json`;
  const bytes = `${JSON.stringify(manifest, null, 2)}\n`;
  const copyRecord = () => ({
    id: manifestUrl,
    name,
    description: "A copy for tests",
    version: "0.1.0",
    ontology: manifest.ontology,
    source: "url",
    integrity: integrityOf(bytes),
    v2: { version: "0.1.0", url: manifestUrl },
  });

  it("writes the files and the manifest into the builder's folder, public, and installs the copy", async () => {
    expect(folder).toBe(`${pod.pod}driftmark-builders/pod-copy-${run}/0.1.0/`);
    const record = await publishBuilderPackage(manifest, FILES);
    expect(record).toEqual({ ...copyRecord(), isPublic: true });

    const published = await anonymous(manifestUrl);
    expect(published.headers.get("content-type")).toMatch(/^application\/json/);
    expect(await published.text()).toBe(bytes);
    const script = await anonymous(`${folder}builder.js`);
    expect(script.headers.get("content-type")).toMatch(/^text\/javascript/);
    expect(await script.text()).toBe(FIXTURE_FILES["builder.js"]);
    const css = await anonymous(`${folder}assets/site.css`);
    expect(css.headers.get("content-type")).toMatch(/^text\/css/);
    expect(await css.text()).toBe(FIXTURE_FILES["assets/site.css"]);

    // Kept on this device: loading it asks the pod nothing.
    const load = await requestsDuring(async () => {
      const pkg = await loadPackage(record);
      expect(new TextDecoder().decode(pkg.files.get("builder.js"))).toBe(FIXTURE_FILES["builder.js"]);
    });
    expect(load).toEqual([]);
  });

  it("writes nothing when the same bytes are published again, and answers the same record", async () => {
    const modified = (await authFetch(manifestUrl, { method: "HEAD" })).headers.get("last-modified");
    let record: unknown;
    const requests = await requestsDuring(async () => {
      record = await publishBuilderPackage(manifestNamed(name, "0.1.0", { description: "A copy for tests" }), FILES);
    });
    expect(requests.filter(isWrite)).toEqual([]);
    expect(requests.filter((r) => r.startsWith("GET ") && r.includes("driftmark-builders"))).toEqual([`GET ${manifestUrl}`]);
    expect(record).toEqual(copyRecord());
    expect((await authFetch(manifestUrl, { method: "HEAD" })).headers.get("last-modified")).toBe(modified);
  });

  it("refuses other bytes under a published version, naming it, and leaves the copy as it was", async () => {
    const changed = manifestNamed(name, "0.1.0", { description: "Something else" });
    const requests = await requestsDuring(() =>
      expect(publishBuilderPackage(changed, FILES)).rejects.toThrow(
        new Error(`A different ${name} 0.1.0 is already published. Bump "version" and package it again to publish a new one.`),
      ),
    );
    expect(requests.filter(isWrite)).toEqual([]);
    expect(await (await anonymous(manifestUrl)).text()).toBe(bytes);
  });

  it("publishes the manifest bytes it is given, as a built-in package keeps them", async () => {
    const shipped = manifestNamed(name, "0.2.0");
    const shippedBytes = encoder.encode(JSON.stringify(shipped));
    const record = await publishBuilderPackage(shipped, FILES, shippedBytes);
    const url = `${folderOf(name, "0.2.0")}driftmark.builder.json`;
    expect(record).toMatchObject({ id: url, integrity: integrityOf(JSON.stringify(shipped)), isPublic: true });
    expect(new Uint8Array(await (await anonymous(url)).arrayBuffer())).toEqual(shippedBytes);

    // The same manifest indented is other bytes.
    await expect(publishBuilderPackage(shipped, FILES)).rejects.toThrow(`A different ${name} 0.2.0 is already published.`);
  });
});

describe("a package that is not published", () => {
  it.each<[string, () => { manifest: BuilderManifest; files: PackageFiles }, string]>([
    [
      "a file whose bytes differ from the manifest's",
      () => ({ manifest: manifestNamed(`Bad ${run}`, "1.0.0"), files: new Map([...FILES, ["builder.js", encoder.encode("changed")]]) }),
      "hash mismatch: builder.js",
    ],
    [
      "a file the manifest lists but the package lacks",
      () => ({ manifest: manifestNamed(`Bad ${run}`, "1.0.0"), files: new Map([...FILES].filter(([p]) => p !== "assets/site.css")) }),
      "missing file: assets/site.css",
    ],
    [
      "a manifest without an entry",
      () => ({ manifest: manifestNamed(`Bad ${run}`, "1.0.0", { entry: "" }), files: FILES }),
      'manifest: missing "entry"',
    ],
    [
      "a version that is no version",
      () => ({ manifest: manifestNamed(`Bad ${run}`, "../../x"), files: FILES }),
      'manifest: "../../x" isn\'t a version like 1.2.3',
    ],
    [
      "a name that gives no folder",
      () => ({ manifest: manifestNamed("../..", "1.0.0"), files: FILES }),
      'manifest: name "../.." has no letters or digits to name a folder',
    ],
  ])("%s asks the pod nothing", async (_, make, problem) => {
    const { manifest, files } = make();
    let failure: unknown;
    const requests = await requestsDuring(async () => {
      failure = await publishBuilderPackage(manifest, files).catch((err: unknown) => err);
    });
    expect(failure).toMatchObject({ name: "PackageCheckError", problems: [problem] });
    expect(requests).toEqual([]);
  });

  it("fails naming the file the pod refused and its answer", async () => {
    // "assets" is written as a file first, so nothing can be put below it.
    const name = `Refused ${run}`;
    const files: PackageFiles = new Map([...FILES, ["assets", encoder.encode("a file")]]);
    const listed = { assets: integrityOf("a file"), ...manifestNamed(name, "1.0.0").files };
    const folder = folderOf(name, "1.0.0");
    const failure = await publishBuilderPackage(manifestNamed(name, "1.0.0", { files: listed }), files).catch((err: Error) => err);
    const message = (failure as Error).message;
    const prefix = `PUT ${folder}assets/site.css → 403 — `;
    expect(message.startsWith(prefix)).toBe(true);
    expect(message.length).toBeGreaterThan(prefix.length);
    expect(message.length).toBeLessThanOrEqual(prefix.length + 200);
    // No manifest: the copy is not there for anyone to load, and can be published again once fixed.
    expect((await authFetch(`${folder}driftmark.builder.json`)).status).toBe(404);
  });

  it("needs someone signed in", async () => {
    await signOut();
    await expect(publishBuilderPackage(manifestNamed(`Late ${run}`, "1.0.0"), FILES)).rejects.toThrow(
      new Error("Sign in to publish a builder."),
    );
  });
});
