// Signing the built UI in, in Chromium under the stand-in host, against the
// real Solid server: the host's loopback redirect listener, played here, and
// the system browser, played by the OIDC browser stand-in.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Page } from "playwright-core";
import { OidcBrowser } from "../../../tests/shared/oidc-browser.mjs";
import { waitForCommand } from "../page/harness";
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
