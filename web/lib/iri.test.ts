import { describe, expect, it } from "vitest";
import { encodePath, encodeSegment } from "./iri";

describe("file paths as URL paths", () => {
  it.each([
    ["it's.html", "it's.html"],
    ["notes (draft).html", "notes%20(draft).html"],
    ["wow!/a*b.css", "wow!/a*b.css"],
    ["dir name/ü?#%.html", "dir%20name/%C3%BC%3F%23%25.html"],
    ["a:b@c$d&e+f,g;h=i.txt", "a%3Ab%40c%24d%26e%2Bf%2Cg%3Bh%3Di.txt"],
  ])("%j is written %j, as a Solid server names it", (path, urlPath) => {
    expect(encodePath(path)).toBe(urlPath);
    expect(new URL(urlPath, "https://pod.example/site/").href).toBe(`https://pod.example/site/${urlPath}`);
  });
});

describe("document resource names", () => {
  it("keep every reserved character encoded, as names already in pods are", () => {
    expect(encodeSegment("uuid:1 (x)!'*")).toBe("uuid%3A1%20%28x%29%21%27%2A");
  });
});
