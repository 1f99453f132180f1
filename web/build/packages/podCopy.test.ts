import { afterEach, describe, expect, it, vi } from "vitest";
import { builderNameSlug, publishBuilderPackage } from "./podCopy";

describe("builderNameSlug", () => {
  it.each<[string, string]>([
    ["Microblog", "microblog"],
    ["Professional  Services", "professional-services"],
    ["Élan Pages 2", "elan-pages-2"],
    ["Zürich Café", "zurich-cafe"],
    ["my---builder", "my-builder"],
    // Nothing of a name can climb out of driftmark-builders/ or add a folder.
    ["../../driftmark-data/x", "driftmark-datax"],
    ["a/b\\c", "abc"],
    ["...", ""],
  ])("%j gives %j", (name, slug) => {
    expect(builderNameSlug(name)).toBe(slug);
  });
});

describe("publishBuilderPackage without a signed-in user", () => {
  afterEach(() => vi.restoreAllMocks());

  it("fails before checking or requesting anything", async () => {
    const requests = vi.spyOn(globalThis, "fetch");
    // Not even a sound manifest: signing in comes first.
    await expect(publishBuilderPackage({} as never, new Map())).rejects.toThrow(new Error("Sign in to publish a builder."));
    expect(requests).not.toHaveBeenCalled();
  });
});
