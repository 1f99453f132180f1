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
