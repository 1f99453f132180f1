// The sign-in screen of the built UI in Chromium against the real Solid
// server; the test stands in for the native host (its relay, its loopback
// listener) and plays the system browser with a cookie jar.
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { OidcBrowser } from "../../tests/shared/oidc-browser.mjs";
import { launchChromium, serveDist, waitForCommand, withTestHost } from "../tests/page/harness";
import { redirectListener, type RedirectListener } from "../tests/it/page-sign-in";

const pod = inject("pod");
let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let context: BrowserContext;
let listener: RedirectListener;
let port: number;
let page: Page;

beforeAll(async () => {
  [browser, site, listener] = await Promise.all([launchChromium(), serveDist(inject("distDir")), redirectListener(() => page)]);
  port = listener.port;
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
  await listener?.close();
});
afterEach(async () => {
  await context?.close();
});

async function open(path: string): Promise<Page> {
  context = await browser.newContext();
  page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await withTestHost(page, {
    oauth_start: { ok: true, value: port },
    oauth_cancel: { ok: true, value: null },
    opener_open_url: { ok: true, value: null },
  });
  await page.addInitScript((issuer) => {
    window.__KELVANE_SETTINGS__ = { ...window.__KELVANE_SETTINGS__, orlavanIdIssuer: issuer, orlavanIdPage: "https://orlavan.example/" };
  }, pod.base);
  await page.goto(site.url + path);
  await page.getByRole("heading", { level: 1 }).waitFor();
  expect(errors).toEqual([]);
  return page;
}

async function openedUrl(p: Page): Promise<string> {
  await waitForCommand(p, "opener_open_url");
  return p.evaluate(() => window.__hostCalls!.filter((c) => c.cmd === "opener_open_url").at(-1)!.args.url as string);
}

const continueButton = (p: Page) => p.getByRole("button", { name: "Continue" });

describe("sign-in screen", () => {
  it("shows the provider choice with its texts and toggles to a provider field", async () => {
    const p = await open("/login");
    expect(await p.getByRole("heading", { level: 1 }).textContent()).toBe("Sign In");
    expect(await p.getByRole("link", { name: "Sites" }).getAttribute("href")).toBe("/");
    await p.getByText("Use or create a new account with OrlavanID").waitFor();

    await p.getByRole("link", { name: "OrlavanID" }).click();
    await waitForCommand(p, "opener_open_url");
    expect(await openedUrl(p)).toBe("https://orlavan.example/");

    await p.getByRole("button", { name: "Use a different provider" }).click();
    const field = p.getByLabel("Solid provider URL");
    expect(await field.getAttribute("type")).toBe("url");
    expect(await field.getAttribute("required")).not.toBeNull();
    expect(await continueButton(p).isDisabled()).toBe(true);
    await field.fill("pod.example");
    expect(await continueButton(p).isDisabled()).toBe(false);
    await p.getByRole("button", { name: "Use OrlavanID" }).click();
    await p.getByText("Use or create a new account with OrlavanID").waitFor();
  });

  it("signs in with the default provider through the system browser and the loopback redirect", async () => {
    const p = await open("/login");
    await continueButton(p).click();
    await p.getByText("Waiting for browser to complete sign-in…").waitFor();
    const auth = await openedUrl(p);
    expect(auth.startsWith(`${pod.base}.oidc/auth?`)).toBe(true);
    expect(new URL(auth).searchParams.get("redirect_uri")).toBe(`http://localhost:${port}/`);

    await new OidcBrowser(pod).authorize(auth);
    await p.getByRole("heading", { name: "Kelvane" }).waitFor();
    expect(new URL(p.url()).pathname).toBe("/");

    const stored = await p.evaluate(
      () =>
        new Promise<{ webId: string; extractable: boolean; jwk: string[] }>((resolve, reject) => {
          const req = indexedDB.open("solid-auth", 1);
          req.onerror = () => reject(req.error);
          req.onsuccess = () => {
            const get = req.result.transaction("session").objectStore("session").get("current");
            get.onsuccess = () =>
              resolve({
                webId: get.result.session.webId,
                extractable: get.result.keyPair.privateKey.extractable,
                jwk: Object.keys(get.result.jwk),
              });
          };
        }),
    );
    expect(stored).toEqual({ webId: pod.webId, extractable: false, jwk: ["kty", "crv", "x", "y"] });
  });

  it("leaves waiting with \"state mismatch\" for a redirect with another state", async () => {
    const p = await open("/login");
    await continueButton(p).click();
    await p.getByText("Waiting for browser to complete sign-in…").waitFor();
    await listener.deliver(`http://127.0.0.1:${port}/?code=abc&state=not-ours`);
    expect(await p.getByRole("alert").textContent()).toBe("state mismatch");
    await continueButton(p).waitFor();
  });

  it("cancels a waiting sign-in: the listener is closed and the screen is idle without errors", async () => {
    const p = await open("/login");
    await continueButton(p).click();
    await p.getByRole("button", { name: "Cancel" }).click();
    await waitForCommand(p, "oauth_cancel");
    const args = await p.evaluate(() => window.__hostCalls!.find((c) => c.cmd === "oauth_cancel")!.args);
    expect(args).toEqual({ port });
    await continueButton(p).waitFor();
    expect(await p.getByRole("alert").count()).toBe(0);
    // A new sign-in may start.
    await continueButton(p).click();
    await p.getByText("Waiting for browser to complete sign-in…").waitFor();
  });

  it("prefixes https:// to a typed provider and shows why the sign-in could not start", async () => {
    const p = await open("/login");
    const asked: string[] = [];
    // An https provider cannot run here; the request is seen and refused locally.
    await p.route("https://provider.invalid/**", (route) => {
      asked.push(route.request().url());
      return route.fulfill({ status: 503, body: "", headers: { "Access-Control-Allow-Origin": "*" } });
    });
    await p.getByRole("button", { name: "Use a different provider" }).click();
    await p.getByLabel("Solid provider URL").fill("provider.invalid");
    await continueButton(p).click();
    expect(await p.getByRole("alert").textContent()).toBe("discovery failed: 503");
    expect(asked).toEqual(["https://provider.invalid/.well-known/openid-configuration"]);
    await continueButton(p).waitFor();
  });

  it("uses a typed http:// provider unchanged", async () => {
    const p = await open("/login");
    await p.getByRole("button", { name: "Use a different provider" }).click();
    await p.getByLabel("Solid provider URL").fill(pod.base);
    await continueButton(p).click();
    await p.getByText("Waiting for browser to complete sign-in…").waitFor();
    expect((await openedUrl(p)).startsWith(`${pod.base}.oidc/auth?`)).toBe(true);
  });
});
