import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contextServer, type ContextServer } from "../tests/context-server";
import { canonize, compact, expand, flatten, frame, fromRDF, toRDF } from "./jsonld";

let ctx: ContextServer;
beforeAll(async () => {
  ctx = await contextServer();
});
afterAll(async () => {
  await ctx.close();
});

function messages(err: unknown): string {
  const e = err as { message?: string; details?: { cause?: { message?: string } } };
  return `${e.message} ${e.details?.cause?.message ?? ""}`;
}

describe("the never-fetching processor", () => {
  const remote = () => ({ "@context": ctx.url, "@id": "https://example.org/a", name: "x" });
  it.each([
    ["expand", () => expand(remote())],
    ["compact", () => compact({ "https://example.org/#name": "x" }, ctx.url)],
    ["flatten", () => flatten(remote())],
    ["frame", () => frame(remote(), { "@context": ctx.url })],
    ["toRDF", () => toRDF(remote(), { format: "application/n-quads" })],
    ["canonize", () => canonize(remote(), { format: "application/n-quads", algorithm: "RDFC-1.0" })],
    // A caller's own loader is replaced, never used.
    ["expand with a caller's loader", () => expand(remote(), { documentLoader: () => Promise.resolve({ document: {} }) })],
  ])("%s refuses a remote context without requesting it", async (_, run) => {
    const err = await run().then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(messages(err)).toContain(`remote JSON-LD documents are not loaded: ${ctx.url}`);
    expect(ctx.requests()).toBe(0);
  });

  it("works on self-contained documents, there and back through N-Quads", async () => {
    const doc = { "@context": { "@vocab": "https://example.org/#" }, "@id": "https://example.org/a", name: "x" };
    const nquads = (await toRDF(doc, { format: "application/n-quads" })) as string;
    expect(nquads).toBe('<https://example.org/a> <https://example.org/#name> "x" .\n');
    expect(await canonize(nquads, { inputFormat: "application/n-quads", format: "application/n-quads", algorithm: "RDFC-1.0" })).toBe(nquads);
    const back = await fromRDF(nquads, { format: "application/n-quads" });
    expect(await compact(back, doc["@context"])).toEqual(doc);
    expect(await flatten(doc)).toEqual(await expand(doc));
  });
});

// Everything outside web/lib reaches the processor through web/lib/jsonld,
// so no code path can forget the refusing loader.
const DIRECT_IMPORT =
  /\bfrom\s*["']jsonld(?:\/[^"']*)?["']|\bimport\s*\(\s*["']jsonld(?:\/[^"']*)?["']|\brequire\s*\(\s*["']jsonld(?:\/[^"']*)?["']|\bimport\s*["']jsonld(?:\/[^"']*)?["']/;

function sources(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (["node_modules", "dist", "lib"].includes(entry.name) && dir === WEB) continue;
    if (entry.name === "node_modules" || entry.name.startsWith(".")) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sources(path));
    else if (/\.(?:[cm]?[jt]s|tsx|jsx)$/.test(entry.name)) out.push(path);
  }
  return out;
}
const WEB = fileURLToPath(new URL("..", import.meta.url));

describe("direct imports of the JSON-LD library", () => {
  it.each([
    ['import jsonld from "jsonld";', true],
    ["import type { Frame } from 'jsonld/jsonld-spec';", true],
    ['const j = await import("jsonld");', true],
    ['const j = require("jsonld");', true],
    ['import "jsonld";', true],
    ['import { expand } from "../lib/jsonld";', false],
    ['import { x } from "jsonld-streaming";', false],
  ])("the check reads %s as direct: %s", (line, direct) => {
    expect(DIRECT_IMPORT.test(line)).toBe(direct);
  });

  it("happen only in web/lib", () => {
    const files = sources(WEB);
    expect(files.length).toBeGreaterThan(20);
    const offenders = files.filter((f) => DIRECT_IMPORT.test(readFileSync(f, "utf8"))).map((f) => relative(WEB, f));
    expect(offenders).toEqual([]);
  });
});
