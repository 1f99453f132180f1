import { describe, expect, it } from "vitest";
import { privateAcr, publicAppendStatements, publicReadAcr, treeTargets } from "./solid-acp";

const ACP = "http://www.w3.org/ns/solid/acp#";
const ACL = "http://www.w3.org/ns/auth/acl#";

describe("ACR documents", () => {
  it("writes the public-read document for a file: four statements, no member clause", () => {
    expect(publicReadAcr("https://pod.example/a.html", false)).toBe(
      `<#dmMatcher> <${ACP}agent> <${ACP}PublicAgent> .\n` +
        `<#dmPolicy> <${ACP}allow> <${ACL}Read> ; <${ACP}anyOf> <#dmMatcher> .\n` +
        `<#dmControl> <${ACP}apply> <#dmPolicy> .\n` +
        `<> <${ACP}resource> <https://pod.example/a.html> ; <${ACP}accessControl> <#dmControl> .\n`,
    );
  });

  it("adds the member clause for a container", () => {
    const doc = publicReadAcr("https://pod.example/site/", true);
    expect(doc.split("\n").at(-2)).toBe(
      `<> <${ACP}resource> <https://pod.example/site/> ; <${ACP}accessControl> <#dmControl> ; ` +
        `<${ACP}memberAccessControl> <#dmControl> .`,
    );
    expect(doc.split("\n")).toHaveLength(5);
  });

  it("writes the private document as the resource statement alone", () => {
    expect(privateAcr("https://pod.example/site/")).toBe(`<> <${ACP}resource> <https://pod.example/site/> .\n`);
  });

  it.each([
    [true, 5],
    [false, 4],
  ])("writes the public-append statements with full ACR IRIs (opening %s)", (opening, count) => {
    const acr = "https://pod.example/inbox/.acr";
    const lines = publicAppendStatements(acr, "https://pod.example/inbox/", opening);
    expect(lines).toHaveLength(count);
    expect(lines[0]).toBe(`<${acr}#dmAppendMatcher> <${ACP}agent> <${ACP}PublicAgent> .`);
    expect(lines[1]).toBe(
      `<${acr}#dmAppendPolicy> <${ACP}allow> <${ACL}Append> ; <${ACP}anyOf> <${acr}#dmAppendMatcher> .`,
    );
    expect(lines[2]).toBe(`<${acr}#dmAppendControl> <${ACP}apply> <${acr}#dmAppendPolicy> .`);
    expect(lines.includes(`<${acr}> <${ACP}resource> <https://pod.example/inbox/> .`)).toBe(opening);
    expect(lines.at(-1)).toBe(`<${acr}> <${ACP}accessControl> <${acr}#dmAppendControl> .`);
  });
});

describe("treeTargets", () => {
  it.each([
    [[], ["c/"]],
    [["a.html"], ["c/", "c/a.html"]],
    [
      ["x/y/z.css", "x/w.js", "a.html", "x/y/q.png"],
      ["c/", "c/x/", "c/x/y/", "c/x/y/z.css", "c/x/w.js", "c/a.html", "c/x/y/q.png"],
    ],
  ])("%j gives the container, each folder once in first-seen order, then the paths", (paths, want) => {
    expect(treeTargets("c/", paths)).toEqual(want);
  });
});

describe("hostile paths and IRIs", () => {
  const C = "https://pod.example/site/";

  it.each([
    ["my file.html", [`${C}my%20file.html`]],
    ["a>b.html", [`${C}a%3Eb.html`]],
    ["x> <urn:evil> <y", [`${C}x%3E%20%3Curn%3Aevil%3E%20%3Cy`]],
    ["q?x=1.html", [`${C}q%3Fx%3D1.html`]],
    ["frag#1.html", [`${C}frag%231.html`]],
    ["100%.html", [`${C}100%25.html`]],
    ['say "hi" {now}|^`\\.txt', [`${C}say%20%22hi%22%20%7Bnow%7D%7C%5E%60%5C.txt`]],
    ["dir name/ü.html", [`${C}dir%20name/`, `${C}dir%20name/%C3%BC.html`]],
    ["line\nbreak.html", [`${C}line%0Abreak.html`]],
  ])("%j becomes targets inside the container", (path, want) => {
    const targets = treeTargets(C, [path]);
    expect(targets).toEqual([C, ...want]);
    for (const t of targets) expect(new URL(t).href).toBe(t);
  });

  it.each([["../other/x.html"], ["a/../../x.html"], ["./x.html"], ["a/./b.html"], ["/abs.html"], [".."]])(
    "%j is refused before anything is written",
    (path) => {
      expect(() => treeTargets(C, ["fine.html", path])).toThrow(`path outside its folder: ${path}`);
    },
  );

  // A term of the documents: an IRIREF (no <>"{}|^`\ space or control
  // character inside) or the punctuation between terms.
  const IRIREF = /^<[^\u0000-\u0020<>"{}|^`\\]*>$/;
  const terms = (line: string) => {
    const t = line.split(" ");
    return t.every((x) => IRIREF.test(x) || x === ";" || x === ".") ? t.length : -1;
  };
  const hostile = [
    "https://pod.example/site/x> <https://evil.example/#p> <y",
    'https://pod.example/site/a b"c{d}e|f^g`h\\i\tj\nk',
    "https://pod.example/site/}\n<https://evil.example/> <x> <y> .",
  ];

  it.each(hostile)("an IRI %j stays one term in the ACR documents", (iri) => {
    for (const [doc, shape] of [
      [publicReadAcr(iri, true), [4, 7, 4, 10]],
      [publicReadAcr(iri, false), [4, 7, 4, 7]],
      [privateAcr(iri), [4]],
    ] as const) {
      const lines = doc.split("\n");
      expect(lines.pop()).toBe("");
      expect(lines.map(terms)).toEqual(shape);
    }
  });

  it.each(hostile)("an IRI %j stays one term in the append statements", (iri) => {
    expect(publicAppendStatements(`${iri}.acr`, iri, true).map(terms)).toEqual([4, 7, 4, 4, 4]);
  });

  it("percent-encodes only what an IRIREF cannot hold", () => {
    expect(privateAcr("https://pod.example/ü/a%20b/x y>")).toBe(
      `<> <${ACP}resource> <https://pod.example/ü/a%20b/x%20y%3E> .\n`,
    );
  });
});
