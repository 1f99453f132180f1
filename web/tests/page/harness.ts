import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, inject } from "vitest";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** The files the executable ships beside the built UI (models, builders). */
const ASSETS = fileURLToPath(new URL("../../../assets/", import.meta.url));

async function fileIn(roots: readonly string[], pathname: string): Promise<string | undefined> {
  for (const root of roots) {
    const file = path.join(root, path.normalize(pathname));
    if (!file.startsWith(path.join(root, path.sep))) continue;
    if (await stat(file).then((s) => s.isFile(), () => false)) return file;
  }
  return undefined;
}

/**
 * Serves a built UI on 127.0.0.1 the way the host's scheme does: its files,
 * then the shipped assets (/ontologies/, /builders/); unknown paths get index.html.
 */
export async function serveDist(root: string): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = await fileIn([root, ASSETS], pathname);
    if (!file) {
      // A missing asset is an error, not a page: answering it with HTML would hide it.
      if (pathname.startsWith("/assets/")) return void res.writeHead(404).end();
      file = path.join(root, "index.html");
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/**
 * A command's answer; `events` are sent to the page before it, as the host's
 * services do while a command runs, and `delayMs` holds it back.
 */
export type Answer = ({ ok: true; value: unknown } | { ok: false; error: string }) & {
  events?: { event: string; payload: unknown }[];
  delayMs?: number;
};
export interface HostCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

declare global {
  interface Window {
    __hostCalls?: HostCall[];
    /** The stand-in host's answers; a test may change one while the page runs. */
    __hostAnswers?: Record<string, Answer>;
  }
}

export const DEFAULT_ANSWERS: Record<string, Answer> = {
  platform_kind: { ok: true, value: "desktop" },
  app_version: { ok: true, value: "0.1.0" },
  // The daily check at start finds nothing newer unless a test says otherwise.
  updater_check: { ok: true, value: null },
  window_close: { ok: true, value: null },
  window_minimize: { ok: true, value: null },
  window_toggle_maximize: { ok: true, value: null },
  window_start_drag: { ok: true, value: null },
};

/**
 * Installs a stand-in for the native relay before any page script runs: it
 * records every invoke, answers from the table (unknown commands fail as the
 * host's do) and re-sends event_emit as an event, as the host does.
 */
export async function withTestHost(
  page: Page,
  overrides: Record<string, Answer> = {},
  // Outside addresses point at loopback, as the host's KELVANE_* settings do in tests.
  settings: Record<string, string> = { modelHost: inject("modelHost"), builderPublisherHost: inject("builderHost") },
): Promise<void> {
  await page.addInitScript(({ answers, settings }: { answers: Record<string, Answer>; settings: Record<string, string> }) => {
    // The host's relay is injected into the top frame only; frames (builders) get nothing.
    if (window !== window.top) return;
    window.__KELVANE_SETTINGS__ = settings;
    const calls: HostCall[] = (window.__hostCalls = []);
    const table = (window.__hostAnswers = answers);
    const send = (type: string, body: unknown) =>
      document.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(body) }));
    document.addEventListener("kelvane:invoke", (e) => {
      const call = JSON.parse((e as CustomEvent<string>).detail) as HostCall;
      calls.push(call);
      const { events = [], delayMs = 0, ...answer } = table[call.cmd] ?? { ok: false, error: `no such command: ${call.cmd}` };
      setTimeout(() => {
        if (call.cmd === "event_emit") {
          send("kelvane:event", { event: call.args.event, payload: call.args.payload });
          return send("kelvane:reply", { id: call.id, ok: true, value: null });
        }
        for (const e of events) send("kelvane:event", e);
        send("kelvane:reply", { id: call.id, ...answer });
      }, delayMs);
    });
  }, { answers: { ...DEFAULT_ANSWERS, ...overrides }, settings });
}

/** From now on the stand-in host answers `cmd` with `answer`. */
export const answerWith = (page: Page, cmd: string, answer: Answer) =>
  page.evaluate(([c, a]) => void (window.__hostAnswers![c as string] = a as Answer), [cmd, answer] as const);

export const commandsSent = (page: Page) => page.evaluate(() => (window.__hostCalls ?? []).map((c) => c.cmd));

/** Resolves once the page has sent `cmd` at least `times` times. */
export async function waitForCommand(page: Page, cmd: string, times = 1): Promise<void> {
  await page.waitForFunction(
    ([c, n]) => (window.__hostCalls ?? []).filter((call) => call.cmd === c).length >= (n as number),
    [cmd, times] as const,
  );
}

/** Lets the page render whatever the answers so far have changed. */
export const settle = (page: Page) =>
  page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0))));

/**
 * One Chromium and the built page, served for a test file's tests, and a fresh
 * browser context per test: `open` gives its page, already under the stand-in
 * host with `answers`, and the page errors seen.
 */
export function pageTests(viewport: { width: number; height: number }) {
  let browser: Browser | undefined;
  let server: Awaited<ReturnType<typeof serveDist>> | undefined;
  let context: BrowserContext | undefined;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), serveDist(inject("distDir"))]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    await context?.close();
    context = undefined;
  });
  return {
    url: (pathname: string) => server!.url + pathname,
    async open(answers: Record<string, Answer> = {}): Promise<{ page: Page; errors: string[] }> {
      context = await browser!.newContext({ viewport });
      // Under the test's own 30 s, so a stuck step fails naming what it waited for.
      context.setDefaultTimeout(15_000);
      const page = await context.newPage();
      const errors: string[] = [];
      page.on("pageerror", (e) => errors.push(e.message));
      // What the page warns of goes with the test's output, for the failures it explains.
      page.on("console", (m) => {
        if (m.type() === "warning" || m.type() === "error") console.warn(`[page ${m.type()}] ${m.text()}`);
      });
      await withTestHost(page, answers);
      return { page, errors };
    },
  };
}
