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

describe("a write", () => {
  const R = "https://pod.example/s/p";
  // Scripted answers: the PUT's, then the HEAD's when the PUT names no ETag.
  function scripted(put: Response, head: Response = new Response(null, { status: 200 })) {
    const sent: string[] = [];
    const pod = new Pod(async (url, init = {}) => {
      const h = new Headers(init.headers);
      sent.push([init.method, url, h.get("if-match") ?? "-", h.get("if-none-match") ?? "-"].join(" "));
      return init.method === "PUT" ? put : head;
    });
    return { pod, sent };
  }

  it.each([
    ["a new resource", { create: true }, new Response(null, { status: 201, headers: { etag: '"1"' } }), undefined, { kind: "written", etag: '"1"' }, [`PUT ${R} - *`]],
    ["a change to a known ETag", { etag: '"1"' }, new Response(null, { status: 204, headers: { etag: '"2"' } }), undefined, { kind: "written", etag: '"2"' }, [`PUT ${R} "1" -`]],
    ["a change the pod refuses on its precondition", { etag: '"1"' }, new Response("changed", { status: 412 }), undefined, { kind: "conflict" }, [`PUT ${R} "1" -`]],
    [
      "an overwrite whose PUT names no ETag",
      { etag: '"1"', overwrite: true },
      new Response(null, { status: 205 }),
      new Response(null, { status: 200, headers: { etag: '"3"' } }),
      { kind: "written", etag: '"3"' },
      [`PUT ${R} - -`, `HEAD ${R} - -`],
    ],
    ["a pod that never names an ETag", { create: true }, new Response(null, { status: 201 }), undefined, { kind: "written", etag: undefined }, [`PUT ${R} - *`, `HEAD ${R} - -`]],
  ])("%s", async (_, options, put, head, result, requests) => {
    const { pod, sent } = scripted(put, head);
    expect(await pod.write(R, "<a> <b> <c> .\n", options)).toEqual(result);
    expect(sent).toEqual(requests);
  });

  it.each([
    [503, true],
    [403, false],
  ])("answered %i fails, retryable: %s", async (status, retryable) => {
    const { pod } = scripted(new Response("no", { status }));
    await expect(pod.write(R, "", { create: true })).rejects.toMatchObject({ message: `PUT ${R} → ${status} no`, status, retryable });
  });
});
