// A builder copied into the user's own pod, not public there: loaded through
// the signed-in request function while signed in, refused once signed out.
// The real Solid server of the run holds it.
import { afterAll, beforeAll, describe, expect, inject, it, vi } from "vitest";
import { fetchWithPodRetry, installBuilderFromUrl, loadPackage } from "..";
import { signOut } from "../../pod";
import { FIXTURE_FILES, integrityOf } from "../../tests/it/builder-packages";
import type { LoopbackHost } from "../../tests/it/loopback-host";
import { authFetch, signInForTest } from "../../tests/it/signed-in";

const pod = inject("pod");
let loopback: LoopbackHost;
let folder: string;
let manifestUrl: string;

async function put(url: string, body: string, type: string): Promise<void> {
  const res = await authFetch(url, { method: "PUT", headers: { "Content-Type": type }, body });
  if (!res.ok) throw new Error(`PUT ${url}: ${res.status}`);
}

beforeAll(async () => {
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: {} });
  loopback = await signInForTest(pod);
  folder = `${pod.pod}driftmark-builders/fixture-${crypto.randomUUID().slice(0, 8)}/0.1.0/`;
  for (const [path, text] of Object.entries(FIXTURE_FILES)) await put(folder + path, text, "text/plain");
  const manifest = {
    manifest: 2,
    name: "Copied",
    version: "0.1.0",
    ontology: "https://vocab.test/microblog#",
    entry: "builder.js",
    files: Object.fromEntries(Object.entries(FIXTURE_FILES).map(([p, t]) => [p, integrityOf(t)])),
  };
  manifestUrl = `${folder}driftmark.builder.json`;
  await put(manifestUrl, JSON.stringify(manifest), "application/json");
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await loopback.close();
});

describe("a builder in a private pod folder", () => {
  it("is refused to anyone and read as the signed-in user", async () => {
    expect((await fetch(manifestUrl, { cache: "no-store" })).status).toBe(401);
    const res = await fetchWithPodRetry(manifestUrl);
    expect(res.status).toBe(200);
    expect(JSON.parse(await res.text()).name).toBe("Copied");
  });

  it("installs and loads while signed in, and is refused with the pod's status once signed out", async () => {
    const record = await installBuilderFromUrl(manifestUrl);
    expect(record).toMatchObject({ id: manifestUrl, name: "Copied", source: "url" });
    expect(new TextDecoder().decode((await loadPackage(record)).files.get("builder.js"))).toBe(FIXTURE_FILES["builder.js"]);

    await signOut();
    expect((await fetchWithPodRetry(manifestUrl)).status).toBe(401);
    await expect(installBuilderFromUrl(manifestUrl)).rejects.toThrow(`GET ${manifestUrl} → 401`);
  });
});
