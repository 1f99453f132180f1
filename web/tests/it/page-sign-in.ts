// Signing the built UI in, in Chromium under the stand-in host, against the
// real Solid server: the host's loopback redirect listener, played here, and
// the system browser, played by the OIDC browser stand-in.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { inject } from "vitest";
import { OidcBrowser } from "../../../tests/shared/oidc-browser.mjs";
import { launchChromium, serveDist, waitForCommand, withTestHost, type Answer } from "../page/harness";
import type { PodAccount } from "./solid-server";

export interface RedirectListener {
  /** What the stand-in host answers `oauth_start` with. */
  port: number;
  /** Hands a redirect URL to the page as the host's "oauth://url" event. */
  deliver(url: string): Promise<void>;
  close(): Promise<void>;
}

/** Answers the browser's redirect and tells whichever page `current` names. */
export async function redirectListener(current: () => Page): Promise<RedirectListener> {
  const deliver = (url: string) =>
    current().evaluate((payload) => {
      const detail = JSON.stringify({ event: "oauth://url", payload });
      document.dispatchEvent(new CustomEvent("kelvane:event", { detail }));
    }, url);
  let port = 0;
  const server: Server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/plain" }).end("Please return to the app.");
    void deliver(`http://127.0.0.1:${port}${req.url}`);
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  port = (server.address() as AddressInfo).port;
  return {
    port,
    deliver,
    close: () => {
      server.closeAllConnections();
      return new Promise<void>((r) => server.close(() => r()));
    },
  };
}

/**
 * Signs `page` in on the sign-in screen with the default provider, which the
 * page's settings must point at `account.base`; resolves on the home screen.
 */
export async function signInOnScreen(page: Page, appUrl: string, account: PodAccount): Promise<void> {
  await page.goto(`${appUrl}/login`);
  await page.getByRole("button", { name: "Continue" }).click();
  await waitForCommand(page, "opener_open_url");
  const auth = await page.evaluate(() => window.__hostCalls!.filter((c) => c.cmd === "opener_open_url").at(-1)!.args.url as string);
  await new OidcBrowser(account).authorize(auth);
  await page.getByRole("heading", { name: "Kelvane" }).waitFor();
  await page.waitForFunction((webId) => (window as any).__kelvane.auth.webId() === webId, account.webId);
}

export interface SignedInApp {
  browser: Browser;
  app: Awaited<ReturnType<typeof serveDist>>;
  context: BrowserContext;
  page: Page;
  /** Closes the page's browser, the served UI and the redirect listener. */
  close(): Promise<void>;
}

const ok = (value: unknown): Answer => ({ ok: true, value });

/**
 * The built UI in Chromium under the stand-in host, signed in as `account` on
 * its sign-in screen. The redirect listener stays up until `close`, so the page
 * can sign in again. `answers` and `settings` add to what signing in needs;
 * `prepare` gets the context and the page before the page loads anything.
 */
export async function openSignedInApp(
  account: PodAccount,
  options: {
    answers?: Record<string, Answer>;
    settings?: Record<string, string>;
    prepare?: (context: BrowserContext, page: Page) => void | Promise<void>;
  } = {},
): Promise<SignedInApp> {
  let page: Page | undefined;
  const [browser, app, listener] = await Promise.all([launchChromium(), serveDist(inject("distDir")), redirectListener(() => page!)]);
  const close = async () => {
    await browser.close();
    await app.close();
    await listener.close();
  };
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    context.setDefaultTimeout(15_000);
    page = await context.newPage();
    await options.prepare?.(context, page);
    await withTestHost(
      page,
      { oauth_start: ok(listener.port), oauth_cancel: ok(null), opener_open_url: ok(null), list_builders: ok([]), ...options.answers },
      { modelHost: inject("modelHost"), orlavanIdIssuer: account.base, orlavanIdPage: account.base, ...options.settings },
    );
    await signInOnScreen(page, app.url, account);
    return { browser, app, context, page, close };
  } catch (err) {
    await close();
    throw err;
  }
}
