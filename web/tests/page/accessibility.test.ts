// Every main screen checked by axe: labelled controls, roles, contrast and
// structure, in both colour schemes and both layouts.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, makeSite } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });
const axeSource = readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface Violation {
  id: string;
  impact: string;
  help: string;
  nodes: { target: string[] }[];
}

async function violations(page: Page): Promise<string[]> {
  // Evaluated by the browser itself: the page's policy lets no outside script in.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(await axeSource);
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(ctx: unknown, opts: unknown): Promise<{ violations: Violation[] }> } }).axe;
    return (await axe.run(document, { resultTypes: ["violations"] })).violations;
  });
  return found.map((v) => `${v.impact} ${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
}

describe("accessibility", () => {
  it.each([
    ["light", 1280],
    ["dark", 600],
  ] as const)("the main screens pass axe in %s at %i px", async (scheme, width) => {
    const { page } = await open();
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width, height: 800 });
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Welcome to Kelvane" }).waitFor();
    const found: Record<string, string[]> = { home: await violations(page) };
    const site = await makeSite(page, url(""), "Hedge & Co", "professional-services");
    await createItems(page, site, [
      { "@id": "s1", "@type": "Service", title: "Audits", summary: "A look at what you have", outcomes: ["clarity"], enquirable: true },
      { "@id": "s2", "@type": "Service", title: "Coaching", draft: true, related: ["s1"] },
      // Its picture never loads: the card shows its text instead.
      { "@id": "i1", "@type": "Image", file: "http://127.0.0.1:9/heron.png", alt: "A heron" },
    ]);
    const screens: [string, string, string][] = [
      ["sites", "/", "Sites"],
      ["content", `/sites/${site}/content`, "Content"],
      ["type list", `/sites/${site}/Service`, "Services"],
      ["item view", `/sites/${site}/Service/s2`, "Coaching"],
      ["item edit", `/sites/${site}/Service/s2?edit`, "Edit Service"],
      ["config", `/sites/${site}/settings`, "Config"],
      ["media", `/sites/${site}/media`, "Media"],
      ["new site", "/new", "New Site"],
      ["install", "/install", "Install"],
      ["settings", "/settings", "Settings"],
    ];
    for (const [name, path, heading] of screens) {
      await page.goto(url(path));
      await page.getByRole("heading", { name: heading, exact: true }).waitFor();
      await page.waitForTimeout(300);
      found[name] = await violations(page);
    }
    await page.goto(url(`/sites/${site}/Service/s2?edit`));
    await page.getByRole("button", { name: "Add Related…" }).click();
    await page.getByRole("dialog", { name: "Related" }).waitFor();
    found["relation picker"] = await violations(page);
    expect(Object.fromEntries(Object.entries(found).filter(([, v]) => v.length > 0))).toEqual({});
  });
});
