// The published models served on loopback: the app's way in (catalogue, feed,
// file, checked against its integrity) and the static host's refusals.
import { readFileSync } from "node:fs";
import { request } from "node:http";
import path from "node:path";
import { describe, expect, inject, it } from "vitest";
import { integrityOf } from "../../model";
import { MODEL_HOST_ROOT } from "./model-host";
import { fileFor } from "./static-host";

const origin = inject("modelHost");

/** A request whose target goes out exactly as written: fetch would normalise dot segments first. */
function raw(method: string, target: string): Promise<{ status: number; type: string | undefined; body: Buffer }> {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = request({ method, hostname, port, path: target }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode!, type: res.headers["content-type"], body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end();
  });
}

describe("the model host on loopback", () => {
  it("serves the catalogue, and through it a feed and a model file that matches its integrity", async () => {
    const catalogueUrl = `${origin}/index.json`;
    const res = await fetch(catalogueUrl);
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toBe("application/json");
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
    const bytes = new Uint8Array(await res.arrayBuffer());
    expect(Buffer.from(bytes).equals(readFileSync(path.join(MODEL_HOST_ROOT, "index.json")))).toBe(true);

    const entry = JSON.parse(new TextDecoder().decode(bytes)).ontologies.find((e: { id: string }) => e.id === "professional-services");
    const feedUrl = new URL(entry.versions, catalogueUrl);
    const feed = await (await fetch(feedUrl)).json();
    const first = feed.versions.find((v: { version: string }) => v.version === "1.0.0");
    const fileUrl = new URL(first.url, feedUrl);
    expect(fileUrl.href).toBe(`${origin}/professional-services/1.0.0/ontology.json`);
    const file = new Uint8Array(await (await fetch(fileUrl)).arrayBuffer());
    expect(await integrityOf(file)).toBe(first.integrity);
  });

  it.each<[string, string, number, string | undefined]>([
    ["GET", "/microblog/versions.json?x=1", 200, "application/json"],
    ["HEAD", "/microblog/1.0.0/ontology.json", 200, "application/json"],
    ["GET", "/microblog/9.9.9/ontology.json", 404, "text/plain"],
    ["GET", "/microblog/", 404, "text/plain"],
    ["GET", "/", 400, "text/plain"],
    ["POST", "/index.json", 405, "text/plain"],
    ["PUT", "/index.json", 405, "text/plain"],
  ])("%s %s answers %i", async (method, target, status, type) => {
    const res = await raw(method, target);
    expect(res.status).toBe(status);
    expect(res.type).toBe(type);
    if (method === "HEAD") expect(res.body.length).toBe(0);
  });

  // Each names a file that exists above the served folder.
  it.each([
    "/../../README.md",
    "/microblog/../../../README.md",
    "/%2e%2e/%2e%2e/README.md",
    "/microblog/%2E%2E/%2e./.%2e/README.md",
    "/..%2f..%2fREADME.md",
    "/..%5c..%5cREADME.md",
    "/microblog/%2e%2e%2f%2e%2e%2f..%2fREADME.md",
  ])("refuses %s", async (target) => {
    const res = await raw("GET", target);
    expect(res.status).toBe(400);
    expect(res.body.toString()).not.toContain("Kelvane");
  });

  it.each([
    ["/index.json", "index.json"],
    ["/microblog/1.0.0/ontology.json?v=2#x", "microblog/1.0.0/ontology.json"],
    ["/a%20b/c.json", "a b/c.json"],
    ["/..x/y", "..x/y"],
  ])("maps %s into the folder", (target, rel) => {
    expect(fileFor("/srv/models", target)).toBe(path.join("/srv/models", rel));
  });

  it.each(["", "index.json", "/%zz", "/a/%00/b", "/./index.json"])("maps %j to nothing", (target) => {
    expect(fileFor("/srv/models", target)).toBeUndefined();
  });
});
