import { describe, expect, it } from "vitest";
import type { Doc } from "../../store";
import { buildMatches, type LastBuild } from "./lastBuild";

const config: Doc = { "@id": "blog", "@type": "Config" };
const post: Doc = { "@id": "p1", "@type": "Post", _rev: "2-b" };
const other: Doc = { "@id": "p2", "@type": "Post" };
const made = (docs: Doc[]): LastBuild => ({
  builderId: "https://b.example/driftmark.builder.json",
  integrity: "sha256-a",
  siteUrl: "https://pod.example/blog/",
  docs,
  dir: "/out",
  files: [],
});

describe("buildMatches", () => {
  const docs = [config, post, other];
  const want = { builderId: "https://b.example/driftmark.builder.json", integrity: "sha256-a", docs };
  it.each([
    ["the same builder, pin and objects", want, true],
    ["the same, for the same site URL", { ...want, siteUrl: "https://pod.example/blog/" }, true],
    ["another site URL", { ...want, siteUrl: "https://notes.example/" }, false],
    ["another builder", { ...want, builderId: "local:x" }, false],
    ["another pin", { ...want, integrity: "sha256-b" }, false],
    ["the same item read again at its revision", { ...want, docs: [config, { ...post }, other] }, true],
    ["the item at a newer revision", { ...want, docs: [config, { ...post, _rev: "3-c" }, other] }, false],
    ["another item at the same revision", { ...want, docs: [config, { ...post, "@id": "p9" }, other] }, false],
    ["an equal copy of an item without a revision", { ...want, docs: [config, post, { ...other }] }, false],
    ["a reloaded site document (a stamp was written)", { ...want, docs: [{ ...config, builtAt: "now" }, post, other] }, false],
    ["an item more", { ...want, docs: [...docs, { "@id": "p3" }] }, false],
    ["the same items in another order", { ...want, docs: [config, other, post] }, false],
  ])("%s: %s", (_, asked, expected) => {
    expect(buildMatches(made(docs), asked)).toBe(expected);
  });
  it("never matches when nothing was built", () => {
    expect(buildMatches(undefined, want)).toBe(false);
  });
});
