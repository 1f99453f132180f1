// The builder frame's script is named by hash in the page's policy; editing the
// script without the policy would leave every build to time out.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { FRAME_POLICY, FRAME_SCRIPT, frameDocument } from "./frame";

const indexHtml = readFileSync(new URL("../../index.html", import.meta.url), "utf8");

function pagePolicy(): Map<string, string[]> {
  const content = /http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(indexHtml)?.[1];
  if (content === undefined) throw new Error("index.html carries no policy");
  return new Map(
    content
      .split(";")
      .map((d) => d.trim().split(/\s+/))
      .filter((d) => d[0] !== "")
      .map(([name, ...values]) => [name, values]),
  );
}

const scriptHash = `'sha256-${createHash("sha256").update(FRAME_SCRIPT, "utf8").digest("base64")}'`;

/** The text of each inline script, as an HTML parser reads a script element. */
const inlineScripts = (html: string) => [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

describe("the page's policy and the builder frame", () => {
  it("names the frame script's hash", () => {
    expect(pagePolicy().get("script-src"), `web/index.html must name the frame script as ${scriptHash}`).toContain(scriptHash);
  });

  it("widens nothing else for it", () => {
    const policy = pagePolicy();
    expect(policy.get("script-src")).toEqual(["'self'", scriptHash, "blob:"]);
    expect(policy.get("worker-src")).toEqual(["'self'", "blob:"]);
    // A srcdoc frame needs no frame-src in either engine.
    expect(policy.get("frame-src")).toEqual(["'none'"]);
    expect(policy.get("object-src")).toEqual(["'none'"]);
  });

  it.each([
    ["no preamble", ""],
    ["a preamble", `Promise.resolve().then(() => parent.postMessage({ type: "probes" }, "*"))`],
    ["a preamble that tries to end the script", `"</script><script>alert(1)</script>" && "&quot;"`],
  ])("keeps the script the same with %s", (_name, preamble) => {
    const html = frameDocument(preamble);
    expect(inlineScripts(html)).toEqual([FRAME_SCRIPT]);
    expect(html).toContain(`<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`);
  });

  it("carries a preamble as attribute text that reads back unchanged", () => {
    const preamble = `"</script>" + '&amp;' + "<b>"`;
    const content = /<meta name="kelvane-preamble" content="([^"]*)">/.exec(frameDocument(preamble))?.[1];
    const decoded = content?.replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
    expect(decoded).toBe(preamble);
    expect(frameDocument("")).not.toContain('<meta name="kelvane-preamble"');
  });

  it("holds nothing an HTML parser would change in a script", () => {
    // Carriage returns are normalised and "</script" would end the element: the hash would then be of other text.
    expect(FRAME_SCRIPT).not.toMatch(/\r|<\/script|<!--/i);
  });
});
