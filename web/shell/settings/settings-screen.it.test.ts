// The Settings screen of the built UI in Chromium, signed in to the real Solid
// server and replicating with the real sync server: the account, the sync
// status offline and back, a conflict another device made and its review,
// the sync notices, and signing out.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { onServer, otherDevice } from "../../tests/it/other-device";
import { redirectListener, signInOnScreen, type RedirectListener } from "../../tests/it/page-sign-in";
import { createAccount, type PodAccount } from "../../tests/it/solid-server";
import { siteDatabase } from "../../tests/it/sync-stack";
import { launchChromium, serveDist, withTestHost, type Answer } from "../../tests/page/harness";
import { makeSiteOnScreen, readItem, updateItem } from "../../tests/page/sites";

const ok = (value: unknown): Answer => ({ ok: true, value });
// Replication backs off while the server is unreachable; a loaded machine takes a while to come back.
const eventually = <T>(probe: () => Promise<T>) => expect.poll(probe, { timeout: 25_000 });

let account: PodAccount;
let browser: Browser;
let app: Awaited<ReturnType<typeof serveDist>>;
let listener: RedirectListener;
let context: BrowserContext;
let page: Page;
let siteId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  const pod = inject("pod");
  account = await createAccount(pod.base, `settings-${crypto.randomUUID().slice(0, 8)}`);
  [browser, app, listener] = await Promise.all([launchChromium(), serveDist(inject("distDir")), redirectListener(() => page)]);
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  context.setDefaultTimeout(15_000);
  page = await context.newPage();
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await withTestHost(
    page,
    { oauth_start: ok(listener.port), oauth_cancel: ok(null), opener_open_url: ok(null), list_builders: ok([]) },
    { modelHost: inject("modelHost"), syncServer: inject("syncServer").gateway, orlavanIdIssuer: account.base, orlavanIdPage: account.base },
  );
  await signInOnScreen(page, app.url, account);
  siteId = await makeSiteOnScreen(page, app.url, "Clay Notes", "Microblog");
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await app?.close();
  await listener?.close();
});

const sync = () => page.getByRole("region", { name: "Sync" });

async function openSettings(): Promise<void> {
  await page.goto(`${app.url}/settings`);
  await page.getByRole("heading", { name: "Settings" }).waitFor();
}

describe("the Settings screen, signed in", () => {
  it("names the account and says the sync is up to date", async () => {
    await openSettings();
    const account_ = page.getByRole("region", { name: "Account" });
    await account_.getByText("Signed in as").waitFor();
    expect(await account_.locator("code").textContent()).toBe(account.webId);
    await account_.getByRole("button", { name: "Sign Out" }).waitFor();
    await eventually(() => sync().getByText("Up to date.").count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });

  it("says when the server can't be reached, then lets the user review the conflict another device made meanwhile", async () => {
    const db = siteDatabase(account.webId, siteId);
    // Both devices start from the revision the server holds.
    await eventually(async () => {
      const local = await readItem(page, siteId, siteId);
      return local?._rev !== undefined && (await onServer(inject("syncServer"), db, siteId))?._rev === local._rev;
    }).toBe(true);
    const base = (await onServer(inject("syncServer"), db, siteId))!;

    await context.setOffline(true);
    await updateItem(page, siteId, siteId, { title: "Clay Notes, mine" });
    await otherDevice(inject("syncServer"), db, { ...base, title: "Clay Notes, theirs" }, base._rev as string);
    await eventually(() =>
      sync().getByText("Can't reach the sync server. Changes are kept on this device and sent when it's back.").count(),
    ).toBe(1);
    // The failure is listed with its level and time.
    await eventually(() => sync().getByRole("list", { name: "Sync problems" }).getByRole("listitem").count()).toBeGreaterThan(0);
    const notice = sync().getByRole("list", { name: "Sync problems" }).getByRole("listitem").first();
    expect(await notice.locator("time").getAttribute("datetime")).toMatch(/^\d{4}-\d\d-\d\dT/);

    await context.setOffline(false);
    const row = sync().getByRole("listitem").filter({ hasText: `: ${siteId}` });
    await eventually(() => row.count()).toBe(1);
    await sync().getByRole("heading", { name: "Conflicts" }).waitFor();

    await row.getByRole("button", { name: "Review" }).click();
    const dialog = page.getByRole("dialog", { name: "Review conflicting edits" });
    await dialog.getByText(`“${siteId}” was edited in more than one place at the same time.`, { exact: false }).waitFor();
    const group = dialog.getByRole("radiogroup", { name: "title" });
    const radios = group.getByRole("radio");
    expect(await radios.count()).toBe(2);
    const labels = await group.locator(".conflict-version").allTextContents();
    expect(labels.map((l) => l.replace(" (shown now)", ""))).toEqual(["Version A", "Version B"]);
    expect(labels.filter((l) => l.endsWith(" (shown now)")).length).toBe(1);
    const values = await group.locator(".conflict-value").allTextContents();
    expect([...values].sort()).toEqual(["Clay Notes, mine", "Clay Notes, theirs"]);
    // Every field starts on the first version.
    expect(await radios.nth(0).getAttribute("aria-checked")).toBe("true");

    await radios.nth(1).click();
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(() => row.count()).toBe(0);
    expect(await sync().getByRole("heading", { name: "Conflicts" }).count()).toBe(0);
    expect((await readItem(page, siteId, siteId))?.title).toBe(values[1]);
    // The choice is what the server ends up with too.
    await eventually(async () => (await onServer(inject("syncServer"), db, siteId))?.title).toBe(values[1]);
    await eventually(() => sync().getByText("Up to date.").count()).toBe(1);

    await sync().getByRole("button", { name: "Clear" }).click();
    await sync().getByText("No sync problems.").waitFor();
    expect(pageErrors).toEqual([]);
  });

  it("signs out, and then asks for a sign-in to sync", async () => {
    await openSettings();
    await page.getByRole("region", { name: "Account" }).getByRole("button", { name: "Sign Out" }).click();
    await page.getByRole("region", { name: "Account" }).getByText("No account logged in.").waitFor();
    await sync().getByText("Sign in to sync.").waitFor();
    expect(pageErrors).toEqual([]);
  });
});
