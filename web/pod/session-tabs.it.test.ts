// Two Chromium tabs of one origin share the session store and keep each
// other's session cache current over the "solid-auth" channel.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { launchChromium, serveDist } from "../tests/page/harness";
import { rotatingProvider, type RotatingProvider } from "../tests/it/rotating-provider";

const root = fileURLToPath(new URL("../tests/it/two-tabs/", import.meta.url));
let outDir: string;
let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let context: BrowserContext;
let provider: RotatingProvider;

type Read = { clientId: string; accessToken: string; extractable: boolean } | null;

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), "kelvane-tabs-"));
  await build({ root, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  [browser, site, provider] = await Promise.all([launchChromium(), serveDist(outDir), rotatingProvider()]);
  context = await browser.newContext();
});
afterAll(async () => {
  await context?.close();
  await browser?.close();
  await site?.close();
  await provider?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function tab(): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

const read = (p: Page) => p.evaluate(() => (window as any).__session.read() as Promise<Read>);
const save = (p: Page, clientId: string, token: string) =>
  p.evaluate(([c, t]) => (window as any).__session.save(c, t), [clientId, token]);

async function eventually(p: Page, want: (r: Read) => boolean): Promise<Read> {
  for (let i = 0; i < 100; i++) {
    const r = await read(p);
    if (want(r)) return r;
    await new Promise((res) => setTimeout(res, 50));
  }
  return read(p);
}

it("shares the session between tabs; signing out in one makes the other read none", async () => {
  const a = await tab();
  const b = await tab();
  expect(await read(b)).toBeNull(); // b now caches "none"

  await save(a, "client-1", "token-1");
  expect(await eventually(b, (r) => r?.accessToken === "token-1")).toEqual({
    clientId: "client-1",
    accessToken: "token-1",
    extractable: false,
  });

  // A refresh in one tab reaches the other's cache.
  await save(a, "client-1", "token-2");
  expect((await eventually(b, (r) => r?.accessToken === "token-2"))?.accessToken).toBe("token-2");

  await a.evaluate(() => (window as any).__session.signOut());
  expect(await eventually(b, (r) => r === null)).toBeNull();
  expect(await b.evaluate(() => (window as any).__session.request("https://pod.example/alice/"))).toBe(
    "not authenticated",
  );

  // A tab opened afterwards finds nothing either.
  expect(await read(await tab())).toBeNull();
});

it("two tabs meeting an expiring token at once send one refresh between them", async () => {
  const a = await tab();
  const b = await tab();
  const grant = provider.issue();
  await a.evaluate(([e, at, rt]) => (window as any).__session.saveExpiring(e, at, rt), [
    provider.tokenEndpoint,
    grant.accessToken,
    grant.refreshToken,
  ]);
  expect((await eventually(b, (r) => r?.accessToken === grant.accessToken))?.clientId).toBe("client-rotating");

  provider.tokenRequests.length = 0;
  provider.gate(2, 500); // a second tab's refresh, if any, arrives before the first is answered
  const request = (p: Page) => p.evaluate((u) => (window as any).__session.request(u) as Promise<string>, provider.resource);
  expect(await Promise.all([request(a), request(b)])).toEqual(["status 200", "status 200"]);

  expect(provider.tokenRequests).toHaveLength(1);
  expect(provider.revoked()).toBe(0);
  const rotated = provider.currentRefreshToken(grant.refreshToken);
  expect(rotated).not.toBe(grant.refreshToken);
  for (const p of [a, b, await tab()]) {
    const tokens = await p.evaluate(() => (window as any).__session.tokens());
    expect(tokens.refreshToken).toBe(rotated);
  }
});
