// The pure parts of builder loading: records, labels, pasted URLs, feed
// entries, update offers and the publisher host in force.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  builderFloor,
  builderLabel,
  isPackageUrl,
  KNOWN_FEEDS,
  onPublisherHost,
  pickBuilderUpdate,
  updateFeedFor,
  urlBuilderInfo,
  type BuilderManifest,
  type BuilderRecord,
} from "..";
import { integrityOf } from "../../model";
import { feedVersions, newestFirst } from "./resolve";

const manifest: BuilderManifest = {
  manifest: 2,
  name: "Microblog",
  version: "0.3.0",
  ontology: "https://vocab.test/microblog#",
  entry: "builder.js",
  files: { "builder.js": "sha256-x" },
};

describe("a fetched package's record", () => {
  it("is named by its URL and carries the manifest's members", () => {
    expect(urlBuilderInfo({ url: "https://b.test/m.json", integrity: "sha256-m", manifest })).toEqual({
      id: "https://b.test/m.json",
      name: "Microblog",
      description: "",
      version: "0.3.0",
      ontology: "https://vocab.test/microblog#",
      source: "url",
      integrity: "sha256-m",
      v2: { version: "0.3.0", url: "https://b.test/m.json" },
    });
    expect(urlBuilderInfo({ url: "u", integrity: "i", manifest: { ...manifest, description: "Posts" } }).description).toBe("Posts");
  });
});

describe("the builder label", () => {
  const base = { name: "Microblog", version: "0.2.0", source: "url" } as const;
  it.each<[string, Pick<BuilderRecord, "name" | "version" | "source" | "v2">, string]>([
    ["the v2 version before the record's", { ...base, v2: { version: "0.3.0" } }, "Microblog 0.3.0 · published"],
    ["the record's version without v2", { ...base, source: "builtin" }, "Microblog 0.2.0 · built-in"],
    ["the record's version when v2 has none", { ...base, source: "local", v2: { version: "" } }, "Microblog 0.2.0 · local"],
    ["no version at all", { name: "Folder", version: "", source: "local", v2: null }, "Folder · local"],
    ["no name", { name: "", version: "1.0.0", source: "url" }, "1.0.0 · published"],
  ])("shows %s", (_, record, label) => expect(builderLabel(record)).toBe(label));
});

describe("a pasted URL", () => {
  it.each([
    ["https://b.test/x/driftmark.builder.json", true],
    ["  https://b.test/x/versions.JSON\n", true],
    ["HTTPS://b.test/x.json", true],
    ["http://b.test/x.json", false],
    ["https://b.test/x.json?v=1", false],
    ["https://b.test/my builder.json", false],
    ["github:owner/repo", false],
    ["https://b.test/x", false],
    ["", false],
  ])("%j is a package URL: %s", (text, expected) => expect(isPackageUrl(text)).toBe(expected));
});

describe("a feed's entries", () => {
  it("keep only those naming a version, a manifest and an integrity", () => {
    const full = { version: "1.0.0", manifest: "m.json", integrity: "sha256-x" };
    const entries = [full, { ...full, version: "" }, { ...full, manifest: undefined }, { ...full, integrity: 3 }, null, "1.0.0", { ...full, version: "2.0.0" }];
    expect(feedVersions(entries).map((e) => e.version)).toEqual(["1.0.0", "2.0.0"]);
  });

  it("order newest first by number, not by text", () => {
    const versions = ["0.9.0", "0.10.0", "1.0.0", "0.9.10"].map((version) => ({ version }));
    expect(newestFirst(versions).map((e) => e.version)).toEqual(["1.0.0", "0.10.0", "0.9.10", "0.9.0"]);
  });

  it.each(["1.0", "v1.0.0", "01.0.0"])("fail on the version %j", (version) => {
    expect(() => newestFirst([{ version: "1.0.0" }, { version }])).toThrow(`"${version}" isn't a version like 1.2.3`);
  });
});

describe("the update feed of a package", () => {
  const pinned = Object.keys(KNOWN_FEEDS)[0];
  it.each<[string, Partial<BuilderManifest> | undefined, string | undefined, string | undefined]>([
    ["the manifest's own", { updates: "https://b.test/own.json" }, pinned, "https://b.test/own.json"],
    ["the known one for the pin when the manifest names none", {}, pinned, KNOWN_FEEDS[pinned]],
    ["the known one when the manifest's is empty", { updates: "" }, pinned, KNOWN_FEEDS[pinned]],
    ["none for an unknown pin", {}, "sha256-other", undefined],
    ["none without a pin", {}, undefined, undefined],
  ])("is %s", (_, m, pin, feed) => expect(updateFeedFor(m, pin)).toBe(feed));

  it("is known for the earlier microblog package, published without a feed of its own, and that feed lists it", async () => {
    const hosting = new URL("../../../hosting/builders/", import.meta.url);
    const bytes = readFileSync(new URL("microblog/0.2.0/driftmark.builder.json", hosting));
    const feed = JSON.parse(readFileSync(new URL("microblog/versions.json", hosting), "utf8"));
    expect(JSON.parse(bytes.toString()).updates).toBeUndefined();
    expect(KNOWN_FEEDS).toEqual({ [await integrityOf(bytes)]: "https://builders.kelvane.app/microblog/versions.json" });
    expect(feed.versions).toContainEqual(expect.objectContaining({ version: "0.2.0", integrity: await integrityOf(bytes) }));
  });
});

describe("an update offer", () => {
  const entry = (version: string, ontologyVersion?: string) => ({ version, manifest: `${version}.json`, integrity: "sha256-x", ontologyVersion });
  const feed = [entry("0.4.0"), entry("0.6.0", "^2.0"), entry("0.5.0", "^1.2"), entry("0.3.0"), entry("bad")];
  it.each([
    // model version, current version, offered
    ["1.4.0", "0.3.0", "0.5.0"],
    ["1.1.0", "0.3.0", "0.4.0"],
    ["2.0.0", "0.3.0", "0.6.0"],
    ["2.0.0", "0.6.0", undefined],
    ["1.4.0", "0.5.0", undefined],
    ["3.0.0", "0.1.0", undefined],
  ])("at model %s over %s is %s", (model, current, offered) => {
    expect(pickBuilderUpdate(feed, model, current)?.version).toBe(offered);
  });

  it("skips entries whose range does not parse", () => {
    expect(pickBuilderUpdate([entry("0.9.0", "1.0"), entry("0.8.0")], "1.0.0", "0.1.0")?.version).toBe("0.8.0");
  });
});

describe("the builder floor", () => {
  it.each<[string | undefined, string | undefined]>([
    [undefined, "1.0.0"],
    ["^1.2", "1.2.0"],
    ["^3.1.4", "3.1.4"],
    [">=1.0", undefined],
    ["^1", undefined],
  ])("of %s is %s", (range, floor) => expect(builderFloor({ ontologyVersion: range })).toBe(floor));
});

describe("the publisher host", () => {
  afterEach(() => vi.unstubAllGlobals());
  const moved = (host: string) => vi.stubGlobal("window", { __KELVANE_SETTINGS__: { builderPublisherHost: host } });

  it.each([
    ["https://builders.kelvane.app/microblog/versions.json", "http://127.0.0.1:9/microblog/versions.json"],
    ["https://builders.kelvane.app/", "http://127.0.0.1:9/"],
    ["https://builders.kelvane.app.evil.test/x.json", "https://builders.kelvane.app.evil.test/x.json"],
    ["https://pod.test/builders.kelvane.app/x.json", "https://pod.test/builders.kelvane.app/x.json"],
  ])("sends %s to %s when the setting points at loopback", (url, sent) => {
    moved("http://127.0.0.1:9/");
    expect(onPublisherHost(url)).toBe(sent);
  });

  it("leaves addresses alone under the published host", () => {
    const url = "https://builders.kelvane.app/microblog/versions.json";
    expect(onPublisherHost(url)).toBe(url);
    moved("https://builders.kelvane.app");
    expect(onPublisherHost(url)).toBe(url);
  });
});
