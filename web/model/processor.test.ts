import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { compact, expand, frame } from "./processor";

// A real loopback server serving a valid context, to prove nothing asks it.
let server: Server;
let contextUrl = "";
let requests = 0;

beforeAll(async () => {
  server = createServer((_, res) => {
    requests++;
    res.writeHead(200, { "Content-Type": "application/ld+json" });
    res.end(JSON.stringify({ "@context": { "@vocab": "https://example.org/#" } }));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  contextUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/context.jsonld`;
});

afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
});

function cause(err: unknown): string {
  const e = err as { message?: string; details?: { cause?: { message?: string } } };
  return `${e.message} ${e.details?.cause?.message ?? ""}`;
}

describe("the offline JSON-LD processor", () => {
  it.each([
    ["expand", () => expand({ "@context": contextUrl, name: "x" })],
    ["compact", () => compact({ "https://example.org/#name": "x" }, contextUrl)],
    ["frame", () => frame({ "@context": [contextUrl], "@id": "a" }, { "@context": contextUrl })],
  ])("%s refuses a remote context without requesting it", async (_, run) => {
    const err = await run().then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(err).toBeDefined();
    expect(cause(err)).toContain(`remote JSON-LD documents are not loaded: ${contextUrl}`);
    expect(requests).toBe(0);
  });

  it("works on self-contained documents", async () => {
    const doc = { "@context": { "@vocab": "https://example.org/#" }, "@id": "https://example.org/a", name: "x" };
    const expanded = await expand(doc);
    expect(expanded).toEqual([{ "@id": "https://example.org/a", "https://example.org/#name": [{ "@value": "x" }] }]);
    expect(await compact(expanded, doc["@context"])).toEqual(doc);
  });
});
