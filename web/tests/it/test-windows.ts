// The application's test window (tests/it/app-windows/), built once per test
// file and opened as Chromium tabs of one context, which share their databases.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { launchChromium, serveDist } from "../page/harness";
import { clientCredentials } from "./dpop";
import type { PodAccount } from "./solid-server";

/** What the test window's `signIn` takes. */
export interface Grant {
  tokenEndpoint: string;
  issuer: string;
  id: string;
  secret: string;
  webId: string;
}

/** A sign-in with the account's client credentials at its pod's token endpoint. */
export async function clientGrant(podBase: string, account: PodAccount): Promise<Grant> {
  return { tokenEndpoint: `${podBase}.oidc/token`, issuer: podBase, ...(await clientCredentials(account)), webId: account.webId };
}

export interface TestWindows {
  context: BrowserContext;
  /** A new window, "main" unless labelled otherwise, once its page is ready. */
  tab(label?: string): Promise<Page>;
  close(): Promise<void>;
}

export async function openTestWindows(): Promise<TestWindows> {
  const root = fileURLToPath(new URL("./app-windows/", import.meta.url));
  const outDir = await mkdtemp(path.join(tmpdir(), "kelvane-windows-"));
  await build({ root, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  const [browser, site] = await Promise.all([launchChromium(), serveDist(outDir)]);
  const context = await browser.newContext();
  return {
    context,
    async tab(label) {
      const page = await context.newPage();
      if (label) await page.addInitScript((l) => ((window as any).__KELVANE_WINDOW__ = { label: l }), label);
      page.on("pageerror", (err) => console.error(`[${label ?? "main"}] ${err.message}`));
      await page.goto(`${site.url}/index.html`);
      await page.waitForFunction(() => document.title === "ready");
      return page;
    },
    async close() {
      await context.close();
      await browser.close();
      await site.close();
      await rm(outDir, { recursive: true, force: true });
    },
  };
}
