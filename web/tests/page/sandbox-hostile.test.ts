// The builder sandbox in Chromium against builders and frames that answer with
// hostile messages: every run ends with a readable result or a bounded error
// text, only the files' own bytes reach the page, and paths spelled two ways
// are one path.
import { createHash } from "node:crypto";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  HOSTILE_FRAME_RUNS,
  NOT_TEXT,
  HOSTILE_STEPS,
  HOSTILE_WORKER_RUNS,
  mismatch,
  SPELLED_PATHS,
  spelledBuilder,
  type Outcome,
} from "../../../tests/shared/sandbox-hostile.mjs";
import { NORMAL_BUILDER, NORMAL_FILES, NORMAL_GRAPH, PAGE_STEPS } from "../../../tests/shared/sandbox-escapes.mjs";
import { pageTests, type Answer } from "./harness";
import { makeSite } from "./sites";

const { open, url } = pageTests({ width: 1000, height: 700 });

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const step = (page: Page, steps: Record<string, unknown>, name: string, ...args: unknown[]): Promise<any> =>
  page.evaluate(`(${steps[name]})(...${JSON.stringify(args)})`);

async function homePage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await open();
  await page.goto(url("/"));
  await page.getByRole("heading", { name: "Sites" }).waitFor();
  await page.waitForFunction(() => window.__kelvane !== undefined);
  return { page, errors };
}

// Inside the test's own 30 s: a run still going this long after its limit never ends.
const LIMITS = { timeoutMs: 4000, graceMs: 16_000 };

/** The page still builds a sound builder after the hostile one. */
async function expectUsable(page: Page) {
  const normal = await step(page, PAGE_STEPS, "run", NORMAL_BUILDER, { doc: NORMAL_GRAPH });
  expect(normal.ok?.files).toEqual(NORMAL_FILES);
  expect(normal.frames).toBe(0);
}

describe("the builder sandbox in Chromium, answered with hostile messages", () => {
  it.each(HOSTILE_WORKER_RUNS)("ends a build whose worker posts %s", async (_name, source, expected) => {
    const { page, errors } = await homePage();
    const outcome = (await step(page, HOSTILE_STEPS, "outcome", source, LIMITS)) as Outcome;
    expect(mismatch(outcome, expected)).toBeUndefined();
    await expectUsable(page);
    expect(errors).toEqual([]);
  });

  it.each(HOSTILE_FRAME_RUNS)("ends a build whose frame posts %s", async (_name, preamble, expected) => {
    const { page, errors } = await homePage();
    const outcome = (await step(page, HOSTILE_STEPS, "outcome", "export const build = () => new Promise(() => {});", { ...LIMITS, preamble })) as Outcome;
    expect(mismatch(outcome, expected)).toBeUndefined();
    await expectUsable(page);
    expect(errors).toEqual([]);
  });

  it.each(SPELLED_PATHS)("takes paths spelled with %s as one path", async (_name, paths, expected) => {
    const { page } = await homePage();
    const got = await step(page, HOSTILE_STEPS, "build", spelledBuilder(paths));
    if ("error" in expected) expect(got).toEqual({ error: expected.error, name: "PackageCheckError" });
    else expect(got).toEqual({ paths: expected.paths, files: expected.paths.length + 1 });
  });
});

describe("the Build screen after a hostile builder", () => {
  it("shows the failure and takes Build again", async () => {
    const entry = `export async function build() { self.postMessage({ type: "error", error: { toString: null } }); await new Promise(() => {}); }`;
    const bytes = Buffer.from(entry, "utf8");
    const integrity = `sha256-${createHash("sha256").update(bytes).digest("base64")}`;
    const folder = "/home/user/builders/hostile";
    const ok = (value: unknown): Answer => ({ ok: true, value });
    const { page, errors } = await open({
      list_builders: ok([
        { id: folder, name: "Hostile", description: "", version: "1.0.0", ontology: "https://vocab.kelvane.app/vocab/microblog#", v2: { version: "1.0.0" } },
      ]),
      read_builder_package: ok({
        manifest: { manifest: 2, name: "Hostile", version: "1.0.0", ontology: "microblog", entry: "builder.js", files: { "builder.js": integrity } },
        files: [{ relPath: "builder.js", base64: bytes.toString("base64") }],
      }),
      dump_graph: ok("/data/graph.json"),
      write_site_build: ok("/data/sites/out"),
    });
    const site = await makeSite(page, url(""), "Hostile", "microblog");
    await page.goto(url(`/sites/${site}`));
    await page.getByText("Hostile 1.0.0 · local").waitFor();
    const toasts = page.getByRole("region", { name: /Notifications/ });
    const build = page.getByRole("button", { name: "Build", exact: true });
    for (let round = 1; round <= 2; round++) {
      await build.click();
      await expect.poll(() => toasts.getByText(NOT_TEXT).count(), { timeout: 20_000 }).toBe(round);
      await build.waitFor();
      await expect.poll(() => build.isEnabled(), { timeout: 20_000 }).toBe(true);
    }
    expect(await page.evaluate(() => (window.__hostCalls ?? []).filter((c) => c.cmd === "write_site_build").length)).toBe(0);
    expect(errors).toEqual([]);
  });
});
