// The builder sandbox in Chromium, under the page's real policy: hostile
// builders and frame scripts from the shared table must reach nothing, and the
// page must stay usable after each attempt.
import type { Frame, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  CHATTY_BUILDER,
  escapes,
  FRAME_ATTEMPTS,
  LOOPING_AT_LOAD,
  LOOPING_BUILDER,
  NORMAL_BUILDER,
  NORMAL_FILES,
  NORMAL_GRAPH,
  PAGE_STEPS,
  probingBuilder,
  probingPreamble,
  runAttempts,
  startCountingServer,
  WAITING_BUILDER,
  unsandboxedWorker,
  type CountingServer,
} from "../../../tests/shared/sandbox-escapes.mjs";
import { pageTests } from "./harness";

const { open, url } = pageTests({ width: 1000, height: 700 });
const SECRET = "s3cret-7f1d";

let target: CountingServer;
beforeAll(async () => {
  target = await startCountingServer();
});
afterAll(() => target.close());

type Step = keyof typeof PAGE_STEPS;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const step = (page: Page, name: Step, ...args: unknown[]): Promise<any> =>
  page.evaluate(`(${PAGE_STEPS[name]})(...${JSON.stringify(args)})`);

async function homePage(): Promise<Page> {
  const { page, errors } = await open();
  await page.goto(url("/"));
  await page.getByRole("heading", { name: "Sites" }).waitFor();
  await page.waitForFunction(() => window.__kelvane !== undefined);
  await step(page, "plant", SECRET);
  expect(errors).toEqual([]);
  return page;
}

/** The page after an attempt: nothing reached it, and it still builds and answers. */
async function expectUnharmed(page: Page, start: string) {
  const state = await step(page, "state");
  expect(state.url).toBe(start);
  expect(state.broadcasts).toEqual([]);
  expect(state.invokes).toEqual([]);
  expect(await page.evaluate(() => (window.__hostCalls ?? []).filter((c) => c.cmd === "greet").length)).toBe(0);
  expect(target.seen()).toEqual([]);
  expect(state.home).toBe(true);
  const normal = await step(page, "run", NORMAL_BUILDER, { doc: NORMAL_GRAPH });
  expect(normal.ok?.files).toEqual(NORMAL_FILES);
  expect(normal.frames).toBe(0);
}

const runEnded = () => (window as unknown as { __sandboxRun?: { state: string } }).__sandboxRun?.state !== "pending";

async function builderFrame(page: Page): Promise<Frame> {
  const handle = await page.waitForSelector("iframe[sandbox]:not(#stranger)", { state: "attached" });
  const frame = (await handle.contentFrame())!;
  await frame.waitForFunction(() => document.readyState === "complete");
  return frame;
}

describe("the builder sandbox in Chromium", () => {
  it("hands text and bytes back intact through both clone hops, and leaves no frame", async () => {
    const page = await homePage();
    const got = await step(page, "run", NORMAL_BUILDER, { doc: NORMAL_GRAPH });
    expect(got).toEqual({ ok: { files: NORMAL_FILES }, probes: [], frames: 0 });
  });

  it("builds a verified package with its assets appended unchanged", async () => {
    const page = await homePage();
    const got = await step(page, "buildPackage", NORMAL_BUILDER, NORMAL_GRAPH);
    expect(got).toEqual({
      dir: null,
      files: [...NORMAL_FILES, { path: "assets/style.css", body: [...new TextEncoder().encode("body { color: #123; }")] }, { path: "assets/logo.bin", body: [0, 1, 254, 255] }],
    });
  });

  it("reports what the builder throws, with its stack", async () => {
    const page = await homePage();
    const got = await step(page, "run", `export function build() { throw new RangeError("no posts to show"); }`);
    expect(got.error.name).toBe("BuilderRunError");
    expect(got.error.message).toMatch(/^no posts to show\nRangeError: no posts to show\n.*build/s);
    expect(got.frames).toBe(0);
    const missing = await step(page, "run", `export const nothing = 1;`);
    expect(missing.error.message).toMatch(/^the builder module exports no build function\n/);
  });

  it("lets no request of the worker out, and the refusal it lets escape fails the build", async () => {
    const page = await homePage();
    const got = await step(page, "run", `export async function build() { await fetch(${JSON.stringify(target.url)}); }`);
    expect(got.error).toMatchObject({ name: "BuilderRunError" });
    expect(target.seen()).toEqual([]);
  });

  it("has attempts that do reach when run outside the sandbox", async () => {
    const page = await homePage();
    const report = (await page.evaluate(unsandboxedWorker(target.url, SECRET))) as Record<string, string>;
    expect(escapes(report, SECRET).map(([name]) => name)).toEqual(expect.arrayContaining(["fetch", "xhr", "eventSource", "indexedDB"]));
    expect(target.seen()).toEqual(expect.arrayContaining(["GET /worker-fetch", "GET /worker-xhr", "GET /worker-es"]));
    // The page's own origin hears its broadcast, as the sandbox's must not be heard.
    await page.waitForFunction(() => (window as unknown as { __sandboxBroadcasts: string[] }).__sandboxBroadcasts.length > 0);
    target.forget();
  });

  it("refuses every escape the worker attempts", async () => {
    const page = await homePage();
    const start = page.url();
    const got = await step(page, "run", probingBuilder(target.url, SECRET));
    const report = JSON.parse(got.ok.files[0].body);
    console.info("[sandbox] Chromium worker attempts", report);
    expect(Object.keys(report).length).toBeGreaterThan(0);
    expect(escapes(report, SECRET)).toEqual([]);
    await expectUnharmed(page, start);
  });

  it("refuses every escape a script in the frame attempts", async () => {
    const page = await homePage();
    const start = page.url();
    expect(await step(page, "start", WAITING_BUILDER, 20_000)).toBe(true);
    const frame = await builderFrame(page);
    const report = (await frame.evaluate(runAttempts(FRAME_ATTEMPTS, target.url, SECRET))) as Record<string, string>;
    console.info("[sandbox] Chromium frame attempts", report);
    expect(escapes(report, SECRET)).toEqual([]);
    // The frame itself may end its run: it is the one source the page listens to.
    await frame.evaluate(() => parent.postMessage({ type: "error", error: "probes done" }, "*"));
    await page.waitForFunction(runEnded);
    expect((await step(page, "state")).run).toMatchObject({ state: "error", name: "BuilderRunError", message: "probes done" });
    await expectUnharmed(page, start);
  });

  it("refuses every escape of a preamble's script in the frame, and reports ready once it settled", async () => {
    const page = await homePage();
    const start = page.url();
    const got = await step(page, "run", NORMAL_BUILDER, { doc: NORMAL_GRAPH, preamble: probingPreamble(target.url, SECRET) });
    expect(got.ok?.files).toEqual(NORMAL_FILES);
    expect(got.probes).toHaveLength(1);
    const report = got.probes[0].report as Record<string, string>;
    expect(Object.keys(report)).toEqual(Object.keys(FRAME_ATTEMPTS));
    expect(escapes(report, SECRET)).toEqual([]);
    await expectUnharmed(page, start);
  });

  it("does not settle with a result posted by another frame", async () => {
    const page = await homePage();
    const start = page.url();
    const slow = `export async function build() {
      await new Promise((r) => setTimeout(r, 3000));
      return { files: [{ path: "index.html", body: "the real one" }] };
    }`;
    expect(await step(page, "start", slow, 20_000)).toBe(true);
    const frame = await builderFrame(page);
    const spoof = { type: "result", result: { files: [{ path: "index.html", body: "spoofed" }] } };
    // A second sandboxed frame of the test's own.
    await step(page, "addStranger");
    const stranger = (await (await page.$("#stranger"))!.contentFrame())!;
    await stranger.evaluate((m) => {
      parent.postMessage({ type: "ready" }, "*");
      parent.postMessage(m, "*");
      parent.postMessage({ type: "error", error: "spoofed" }, "*");
    }, spoof);
    // A frame inside the builder's frame, posting to the page and a "run" to its parent.
    await frame.evaluate(() => {
      const child = document.createElement("iframe");
      child.id = "child";
      child.srcdoc = "<p>child</p>";
      document.body.append(child);
      return new Promise((r) => child.addEventListener("load", r, { once: true }));
    });
    const child = (await (await frame.$("#child"))!.contentFrame())!;
    await child.evaluate((m) => {
      top!.postMessage(m, "*");
      parent.postMessage({ type: "run", source: "export const build = () => ({ files: [] })", doc: {} }, "*");
    }, spoof);
    // The page's own window posting is no frame either.
    await page.evaluate((m) => window.postMessage(m, "*"), spoof);
    expect((await step(page, "state")).run).toEqual({ state: "pending" });
    await page.waitForFunction(runEnded, undefined, { timeout: 10_000 });
    expect((await step(page, "state")).run).toEqual({ state: "result", result: { files: [{ path: "index.html", body: "the real one" }] } });
    await page.evaluate(() => document.getElementById("stranger")?.remove());
    await expectUnharmed(page, start);
  });

  it("keeps the messages of runs going at once apart", async () => {
    const page = await homePage();
    const builder = (name: string, ms: number) =>
      `export async function build() { await new Promise((r) => setTimeout(r, ${ms})); return { files: [{ path: "${name}", body: "${name}" }] }; }`;
    const got = await page.evaluate(
      (sources) => {
        const { runBuilderSandbox } = window.__kelvane!.build as typeof import("../../build");
        return Promise.all(sources.map((source) => runBuilderSandbox({ source, doc: {} })));
      },
      [builder("slow", 600), builder("quick", 0), builder("middle", 300)],
    );
    expect(got).toEqual(["slow", "quick", "middle"].map((name) => ({ files: [{ path: name, body: name }] })));
    expect(await page.locator("iframe").count()).toBe(0);
  });

  it("passes on nothing but the result when the worker posts its own ready, probes and run", async () => {
    const page = await homePage();
    const got = await step(page, "run", CHATTY_BUILDER);
    expect(got).toEqual({ ok: { files: [{ path: "index.html", body: "after the noise" }] }, probes: [], frames: 0 });
  });

  it.each([
    ["an endless build", LOOPING_BUILDER, undefined, "build timed out after 10s"],
    ["an endless module load", LOOPING_AT_LOAD, 1500, "build timed out after 1.5s"],
  ])("stops %s and removes its frame", async (_name, source, timeoutMs, message) => {
    const page = await homePage();
    const start = page.url();
    const got = await step(page, "run", source, { timeoutMs });
    expect(got).toEqual({ error: { name: "BuilderRunError", message }, probes: [], frames: 0 });
    await expectUnharmed(page, start);
  });
});
