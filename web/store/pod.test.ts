import { describe, expect, it } from "vitest";
import { Pod } from "./pod";

describe("the store's storage root", () => {
  it.each([
    ["a refused profile", async () => new Response("no", { status: 404 }), "could not read WebID profile https://a.example/card: 404"],
    [
      "a profile that never answered",
      async (): Promise<Response> => {
        throw new TypeError("fetch failed");
      },
      "could not read WebID profile https://a.example/card: fetch failed",
    ],
  ])("fails on %s with the profile's URL", async (_, request, text) => {
    await expect(new Pod(request).storageRoot("https://a.example/card#me")).rejects.toThrow(text);
  });

  it("resolves a relative storage against the profile", async () => {
    const request = async () =>
      new Response("<#me> <http://www.w3.org/ns/pim/space#storage> <../pod>.", { headers: { "Content-Type": "text/turtle" } });
    expect(await new Pod(request).storageRoot("https://a.example/people/card#me")).toBe("https://a.example/pod/");
  });
});
