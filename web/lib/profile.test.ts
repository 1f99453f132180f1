// Storage-root discovery with answers the real pod server would not give
// (failures, redirects); the walk-up itself is tested against the real server.
import { describe, expect, it } from "vitest";
import { containersAbove, findStorageRoot } from "./profile";

describe("containersAbove", () => {
  it.each([
    ["https://a.example/alice/profile/card#me", ["https://a.example/alice/profile/", "https://a.example/alice/", "https://a.example/"]],
    ["https://a.example/alice/", ["https://a.example/alice/", "https://a.example/"]],
    ["https://a.example/card", ["https://a.example/"]],
    ["https://a.example", ["https://a.example/"]],
  ])("%s: %j", (url, want) => {
    expect(containersAbove(url)).toEqual(want);
  });
});

describe("findStorageRoot", () => {
  it("asks for the profile document without the fragment and reports its status", async () => {
    const asked: string[] = [];
    const found = await findStorageRoot("https://a.example/p/card#me", async (url) => {
      asked.push(url);
      return new Response("", { status: 403 });
    });
    expect(found).toEqual({ ok: false, url: "https://a.example/p/card", status: 403 });
    expect(asked).toEqual(["https://a.example/p/card"]);
  });

  it("reports a request that never answered", async () => {
    const found = await findStorageRoot("https://a.example/p/card#me", async () => {
      throw new TypeError("fetch failed");
    });
    expect(found).toMatchObject({ ok: false, url: "https://a.example/p/card", error: { message: "fetch failed" } });
  });

  it("takes the first container typed pim:Storage on the way up, nearest first", async () => {
    const heads: string[] = [];
    const found = await findStorageRoot("https://a.example/u/alice/profile/card#me", async (url, init) => {
      if (init?.method !== "HEAD") return new Response("<#me> a <http://xmlns.com/foaf/0.1/Person> .", { headers: { "Content-Type": "text/turtle" } });
      heads.push(url);
      const storage = url === "https://a.example/u/alice/" || url === "https://a.example/";
      return new Response(null, {
        headers: storage ? { Link: '<http://www.w3.org/ns/ldp#Container>; rel="type", <http://www.w3.org/ns/pim/space#Storage>; rel="type"' } : {},
      });
    });
    expect(found).toEqual({ ok: true, root: "https://a.example/u/alice/" });
    expect(heads).toEqual(["https://a.example/u/alice/profile/", "https://a.example/u/alice/"]);
  });

  it("does not take a pim:Storage link with another relation", async () => {
    const found = await findStorageRoot("https://a.example/alice/card", async () =>
      new Response("", { headers: { Link: '<http://www.w3.org/ns/pim/space#Storage>; rel="describedby"' } }),
    );
    expect(found).toEqual({ ok: true, root: "https://a.example/" });
  });
});
