import { describe, expect, it } from "vitest";
import { checkBuildOutput, normalPath, OUTPUT_CAP_BYTES, utf8Length } from "./output";

const manifest = { files: { "index.js": "sha256-x", "assets/style.css": "sha256-y", "assets/img/logo.png": "sha256-z" } };
const text = (path: string, body: unknown = "<p>hi</p>") => ({ path, body });

describe("checkBuildOutput", () => {
  it.each([
    ["a sound output", { files: [text("index.html"), text("p/abc/index.html"), text("img.png", new Uint8Array([1, 2]))] }, []],
    ["no files at all", { files: [] }, []],
    ["files not a list", { files: { "index.html": "x" } }, ["build() did not return { files: [...] }"]],
    ["no object", undefined, ["build() did not return { files: [...] }"]],
    ["a bare list", [text("index.html")], ["build() did not return { files: [...] }"]],
    ["a file at an asset's path", { files: [text("assets/style.css")] }, ["collides with asset: assets/style.css"]],
    ["a nested asset's path", { files: [text("assets/img/logo.png")] }, ["collides with asset: assets/img/logo.png"]],
    // Only "assets/" keys are reserved: the entry itself may be overwritten by a page of that name.
    ["the entry's path", { files: [text("index.js")] }, []],
    [
      "a path three times",
      { files: [text("a.html"), text("a.html"), text("b.html"), text("a.html")] },
      ["duplicate path: a.html", "duplicate path: a.html"],
    ],
    ["a .. segment", { files: [text("p/../../etc/passwd")] }, ['".." in path: p/../../etc/passwd']],
    ["dots inside a name", { files: [text("p/..hidden/a..b.html")] }, []],
    ["a leading slash", { files: [text("/index.html")] }, ["absolute path: /index.html"]],
    ["a scheme", { files: [text("https://example.org/x")] }, ["absolute path: https://example.org/x"]],
    ["a drive letter", { files: [text("C:/x")] }, ["absolute path: C:/x"]],
    // The first rule that applies is the only one reported for a path.
    ["absolute and ..", { files: [text("/../x")] }, ["absolute path: /../x"]],
    ["a number body", { files: [text("n.txt", 42)] }, ["body not string/Uint8Array: n.txt"]],
    ["an ArrayBuffer body", { files: [text("b.bin", new ArrayBuffer(2))] }, ["body not string/Uint8Array: b.bin"]],
    ["a missing body", { files: [{ path: "x.html" }] }, ["body not string/Uint8Array: x.html"]],
    ["a path problem and a body problem", { files: [text("/x", null)] }, ["absolute path: /x", "body not string/Uint8Array: /x"]],
    ["a file without path", { files: [{ body: "x" }, text("ok.html")] }, ["file without path"]],
    ["an empty path", { files: [text("")] }, ["file without path"]],
    ["a numeric path", { files: [{ path: 7, body: "x" }] }, ["file without path"]],
    ["a null file", { files: [null] }, ["file without path"]],
    // The host writes "./a.html" and "a//b.html" where "a.html" and "a/b.html" go.
    ["a leading . segment, then the path", { files: [text("./index.html"), text("index.html")] }, ["duplicate path: index.html"]],
    ["the path, then a leading . segment", { files: [text("index.html"), text("./index.html")] }, ["duplicate path: ./index.html"]],
    ["an empty segment", { files: [text("a/b.html"), text("a//b.html")] }, ["duplicate path: a//b.html"]],
    ["a trailing . segment", { files: [text("x"), text("x/.")] }, ["duplicate path: x/."]],
    ["a trailing slash", { files: [text("x"), text("x/")] }, ["duplicate path: x/"]],
    ["an asset spelled with . segments", { files: [text("./assets//style.css")] }, ["collides with asset: ./assets//style.css"]],
    ["only . segments", { files: [text("."), text("./"), text("././")] }, ["file without path", "file without path", "file without path"]],
    ["two sound spellings of two files", { files: [text("./a.html"), text("b/./c.html")] }, []],
  ])("%s", (_name, result, expected) => {
    expect(checkBuildOutput(result, manifest)).toEqual(expected);
  });

  it("remembers a bad path, so its repeat is a duplicate", () => {
    expect(checkBuildOutput({ files: [text("/x"), text("/x")] }, manifest)).toEqual(["absolute path: /x", "absolute path: /x"]);
    expect(checkBuildOutput({ files: [text("assets/style.css"), text("assets/style.css")] }, manifest)).toEqual([
      "collides with asset: assets/style.css",
      "collides with asset: assets/style.css",
    ]);
  });

  describe("the 50 MiB cap", () => {
    const bytes = (n: number) => new Uint8Array(n);
    it.each([
      ["exactly the cap in bytes", [bytes(OUTPUT_CAP_BYTES)], []],
      ["one byte more", [bytes(OUTPUT_CAP_BYTES), bytes(1)], ["output is 52.4 MB (cap 52.4288 MB)"]],
      ["the cap as text", ["a".repeat(OUTPUT_CAP_BYTES)], []],
      // "é" is two bytes in UTF-8: half the characters reach the cap.
      ["text counted in UTF-8 bytes", ["é".repeat(OUTPUT_CAP_BYTES / 2), "x"], ["output is 52.4 MB (cap 52.4288 MB)"]],
      ["a rounded size", [bytes(60_050_000)], ["output is 60.0 MB (cap 52.4288 MB)"]],
    ])("%s", (_name, bodies, expected) => {
      const files = bodies.map((body, i) => ({ path: `f${i}`, body }));
      expect(checkBuildOutput({ files }, manifest)).toEqual(expected);
    });

    it("does not count a body of the wrong kind", () => {
      const files = [{ path: "a", body: new Uint8Array(OUTPUT_CAP_BYTES) }, { path: "b", body: 1e9 }];
      expect(checkBuildOutput({ files }, manifest)).toEqual(["body not string/Uint8Array: b"]);
    });
  });
});

describe("utf8Length", () => {
  it.each([
    ["empty", ""],
    ["ASCII", "<p>hi</p>"],
    ["two-byte letters", "Ĳsselmeer ß"],
    ["three-byte signs", "€ · ✓"],
    ["a pair of surrogates", "note 😀 end"],
    ["a lone high surrogate", "a\ud83d b"],
    ["a lone low surrogate", "a\ude00"],
    ["a high surrogate at the end", "x\ud83d"],
  ])("counts %s as TextEncoder writes it", (_, value) => {
    expect(utf8Length(value)).toBe(new TextEncoder().encode(value).length);
  });
});

describe("normalPath", () => {
  it.each([
    ["index.html", "index.html"],
    ["./index.html", "index.html"],
    ["a//b/./c.html", "a/b/c.html"],
    ["x/.", "x"],
    ["dir/", "dir"],
    ["./", ""],
    ["..hidden/.x", "..hidden/.x"],
  ])("writes %s as %s", (path, expected) => {
    expect(normalPath(path)).toBe(expected);
  });
});
