import { describe, expect, it } from "vitest";
import { memberDocId, resourceUrl } from "./ids";

const C = "https://pod.example/alice/driftmark-data/s/";

describe("resource names of ids that look like dot segments", () => {
  it.each([
    [".", `${C}%24.`],
    ["..", `${C}%24..`],
    ["$.", `${C}%24%24.`],
    ["$$..", `${C}%24%24%24..`],
    ["$", `${C}%24`],
    ["$x", `${C}%24x`],
    ["...", `${C}...`],
    [".a", `${C}.a`],
    ["%2E", `${C}%252E`],
    ["%2e", `${C}%252e`],
    ["%2E%2E", `${C}%252E%252E`],
    [".%2E", `${C}.%252E`],
    ["%2e.", `${C}%252e.`],
    ["../x", `${C}..%2Fx`],
  ])("%s lives at %s, inside the container, and reads back", (id, url) => {
    const name = resourceUrl(C, id);
    expect(name).toBe(url);
    const resolved = new URL(name.slice(C.length), C).toString();
    expect(resolved.startsWith(C) && resolved.length > C.length).toBe(true);
    expect(memberDocId(C, url)).toBe(id);
  });

  it("keeps every id apart", () => {
    const ids = [".", "..", "$.", "$..", "$$.", "%2E", "%2e", "%2E%2E", "$", "$$", "...", "%24.", "%2524."];
    expect(new Set(ids.map((id) => resourceUrl(C, id))).size).toBe(ids.length);
  });

  it.each([[`${C}.`], [`${C}..`], [`${C}%2E`], [`${C}%2e`], [`${C}%2E%2E`], [`${C}.%2e`]])(
    "a member named %s is the container or its parent, not a document",
    (url) => {
      expect(memberDocId(C, url)).toBeUndefined();
    },
  );
});
