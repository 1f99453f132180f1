// The profile forms a real pod server would not serve us (it converts Turtle
// to JSON-LD on request), given as fixed answers to the request function.
import { describe, expect, it } from "vitest";
import { podStorageRoot } from "./storageRoot";

const WEBID = "https://alice.example/profile/card#me";

function answer(body: string, type: string, status = 200) {
  return async () => new Response(body, { status, headers: { "Content-Type": type } });
}

describe("podStorageRoot", () => {
  it.each([
    [
      "JSON-LD with a storage node",
      answer(
        JSON.stringify({ "@id": WEBID, "http://www.w3.org/ns/pim/space#storage": { "@id": "https://alice.example/pod" } }),
        "application/ld+json",
      ),
      "https://alice.example/pod/",
    ],
    [
      "JSON-LD nested in @graph, sent as text/plain",
      answer(
        JSON.stringify({
          "@context": { pim: "http://www.w3.org/ns/pim/space#" },
          "@graph": [{ "@id": WEBID, "pim:storage": { "@id": "/store/" } }],
        }),
        "text/plain",
      ),
      "https://alice.example/store/",
    ],
    [
      "Turtle with the pim: prefix",
      answer("@prefix pim: <http://www.w3.org/ns/pim/space#>.\n<#me> pim:storage <https://store.example/alice/> .", "text/turtle"),
      "https://store.example/alice/",
    ],
    [
      "Turtle with the space: prefix and a relative IRI",
      answer("@prefix space: <http://www.w3.org/ns/pim/space#>.\n<#me> space:storage\n   <../data> .", "text/turtle"),
      "https://alice.example/data/",
    ],
    [
      "Turtle with the full IRI",
      answer("<#me> <http://www.w3.org/ns/pim/space#storage> <https://s.example/> .", "text/turtle"),
      "https://s.example/",
    ],
    ["a profile without a storage statement", answer("<#me> a <http://xmlns.com/foaf/0.1/Person> .", "text/turtle"), "https://alice.example/"],
    ["JSON that is not JSON-LD", answer("{ not json", "application/ld+json"), "https://alice.example/"],
    ["a failed request in normal mode", answer("gone", "text/plain", 410), "https://alice.example/"],
  ])("%s", async (_name, fetch, want) => {
    expect(await podStorageRoot(WEBID, { fetch })).toBe(want);
  });

  it("fails in strict mode with the profile status", async () => {
    await expect(podStorageRoot(WEBID, { strict: true, fetch: answer("", "text/plain", 403) })).rejects.toThrow(
      "couldn't read your WebID profile (403)",
    );
  });

  it("passes other errors on in strict mode", async () => {
    const fetch = async () => {
      throw new Error("network down");
    };
    await expect(podStorageRoot(WEBID, { strict: true, fetch })).rejects.toThrow("network down");
  });

  it("asks for JSON-LD first, Turtle second", async () => {
    let accept: string | null | undefined;
    const fetch = async (_url: string, init?: RequestInit) => {
      // The profile request comes first; the walk-up's HEADs follow.
      accept ??= new Headers(init?.headers).get("accept");
      return new Response("", { status: 200 });
    };
    await podStorageRoot(WEBID, { fetch });
    expect(accept).toBe("application/ld+json, text/turtle;q=0.8");
  });
});
