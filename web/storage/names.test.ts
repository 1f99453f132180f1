import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { archivePathOf, containerOf, SETTINGS_GRAPH, settingsDatabaseName, siteDatabaseName, siteGraph, storeName } from "./names";

const hex40 = (text: string) => createHash("sha256").update(text, "utf8").digest("hex").slice(0, 40);

const WEBIDS = [
  "https://alice.pod.example/profile/card#me",
  // Not ASCII: the digest is over UTF-8, not UTF-16 code units or Latin-1.
  "https://pod.example/zoë/プロフィール#me",
  "http://127.0.0.1:3000/a/profile/card#me",
];

describe("sync server database names", () => {
  it.each(WEBIDS)("names the settings and the site databases of %s", async (webId) => {
    const settings = await settingsDatabaseName(webId);
    expect(settings).toMatch(/^u-[0-9a-f]{40}$/);
    expect(settings).toBe(`u-${hex40(webId)}`);
    expect(await siteDatabaseName(webId, "blog")).toBe(`s-${hex40(`${webId}\nblog`)}`);
  });

  it("keeps accounts and sites apart", async () => {
    const names = await Promise.all([
      siteDatabaseName("https://a.example/#me", "blog"),
      siteDatabaseName("https://a.example/#me", "blog-2"),
      siteDatabaseName("https://b.example/#me", "blog"),
      // Without a separator these two pairs would hash the same text.
      siteDatabaseName("https://a.example/#mex", "y"),
      siteDatabaseName("https://a.example/#me", "xy"),
    ]);
    expect(new Set(names).size).toBe(names.length);
  });
});

describe("store names", () => {
  it.each([
    [SETTINGS_GRAPH, "settings", "driftmark-data/settings/", "driftmark-archive/settings-0.2.nq"],
    [siteGraph("blog-1a2b3c"), "blog-1a2b3c", "driftmark-data/blog-1a2b3c/", "driftmark-archive/blog-1a2b3c-0.2.nq"],
  ])("%s is the store %s with its pod paths", (graph, name, container, archive) => {
    expect(storeName(graph)).toBe(name);
    expect(containerOf(storeName(graph))).toBe(container);
    expect(archivePathOf(storeName(graph))).toBe(archive);
  });

  it("makes a site's graph under driftmark/", () => {
    expect(siteGraph("blog")).toBe("driftmark/blog");
  });
});
