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
