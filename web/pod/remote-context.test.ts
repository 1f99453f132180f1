// Profiles and container listings come from outside; a remote "@context" in
// them must not make the application request anything.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contextServer, type ContextServer } from "../tests/context-server";
import { Pod } from "../store";
import { listContainerTree } from "./containerTree";
import { podStorageRoot } from "./storageRoot";

let ctx: ContextServer;
beforeAll(async () => {
  ctx = await contextServer();
});
afterAll(async () => {
  await ctx.close();
});

const WEBID = "https://alice.example/profile/card#me";
const C = "https://alice.example/site/";

function serving(body: unknown) {
  return async () => new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/ld+json" } });
}

describe("remote contexts in pod documents", () => {
  it.each([
    ["the pod's storage root", () => podStorageRoot(WEBID, { fetch: serving({ "@context": ctx.url, "@id": WEBID, storage: "/x/" }) })],
    ["the store's storage root", () => new Pod(serving({ "@context": [ctx.url], "@id": WEBID })).storageRoot(WEBID)],
    ["a container listing", () => listContainerTree(C, serving({ "@context": ctx.url, "@id": C, contains: `${C}a.html` }))],
  ])("reading %s requests no context", async (_, read) => {
    const before = ctx.requests();
    await read();
    expect(ctx.requests() - before).toBe(0);
  });
});
