// The Settings screen of the built UI in Chromium, signed in to the real Solid
// server and replicating with the real sync server: the account, the sync
// status offline and back, a conflict another device made and its review,
// the sync notices, and signing out.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { onServer, otherDevice, until } from "../../tests/it/other-device";
import { openSignedInApp, type SignedInApp } from "../../tests/it/page-sign-in";
import { createAccount, type PodAccount } from "../../tests/it/solid-server";
import { engineFetch, settingsDatabase, siteDatabase } from "../../tests/it/sync-stack";
import { OidcBrowser } from "../../../tests/shared/oidc-browser.mjs";
import { answerWith, waitForCommand } from "../../tests/page/harness";
import { makeSiteOnScreen, readItem, updateItem } from "../../tests/page/sites";

// Replication backs off while the server is unreachable; a loaded machine takes a while to come back.
const eventually = <T>(probe: () => Promise<T>) => expect.poll(probe, { timeout: 25_000 });

let account: PodAccount;
/** A second account, signing in on the device the first one owns. */
let other: PodAccount;
let signedIn: SignedInApp;
let app: SignedInApp["app"];
let context: BrowserContext;
let page: Page;
let siteId: string;
const pageErrors: string[] = [];

beforeAll(async () => {
  const pod = inject("pod");
  [account, other] = await Promise.all(
    ["settings", "settings-other"].map((name) => createAccount(pod.base, `${name}-${crypto.randomUUID().slice(0, 8)}`)),
  );
  // Both accounts live on the one Solid server, so either signs in with the default provider.
  signedIn = await openSignedInApp(account, {
    settings: { syncServer: inject("syncServer").gateway },
    prepare: (_, p) => void p.on("pageerror", (e) => pageErrors.push(e.message)),
  });
  ({ app, context, page } = signedIn);
  siteId = await makeSiteOnScreen(page, app.url, "Clay Notes", "Microblog");
});

afterAll(async () => {
  await signedIn?.close();
});

const sync = () => page.getByRole("region", { name: "Sync" });

const db = () => siteDatabase(account.webId, siteId);
const serverCopy = () => onServer(inject("syncServer"), db(), siteId);

const conflictRow = () => sync().getByRole("listitem").filter({ hasText: `: ${siteId}` });

/** Both devices change the site's description (the site list stays as it is) from the revision the server holds, this one offline; gives the other device's revision. */
async function conflictOnDescription(mine: string, theirs: string, whileOffline?: () => Promise<void>): Promise<string> {
  await eventually(async () => {
    const local = await readItem(page, siteId, siteId);
    return local?._rev !== undefined && (await serverCopy())?._rev === local._rev;
  }).toBe(true);
  const base = (await serverCopy())!;
  // Every store has started and caught up: going offline now is a lost connection, not a failed start.
  await eventually(() => sync().getByText("Up to date.").count()).toBe(1);
  await context.setOffline(true);
  try {
    await updateItem(page, siteId, siteId, { description: mine });
    const rev = await otherDevice(inject("syncServer"), db(), { ...base, description: theirs }, base._rev as string);
    await whileOffline?.();
    return rev;
  } finally {
    await context.setOffline(false);
  }
}

/** Signs in on the sign-in screen; the screen it lands on depends on what the device holds. */
async function signInElsewhere(who: PodAccount): Promise<void> {
  await page.goto(`${app.url}/login`);
  await page.getByRole("button", { name: "Continue" }).click();
  await waitForCommand(page, "opener_open_url");
  const auth = await page.evaluate(() => window.__hostCalls!.filter((c) => c.cmd === "opener_open_url").at(-1)!.args.url as string);
  await new OidcBrowser(who).authorize(auth);
  await page.waitForFunction((webId) => (window as any).__kelvane.auth.webId() === webId, who.webId);
}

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
    await openSettings();
    await conflictOnDescription("Clay Notes, mine", "Clay Notes, theirs", async () => {
      await eventually(() =>
        sync().getByText("Can't reach the sync server. Changes are kept on this device and sent when it's back.").count(),
      ).toBe(1);
      // The failure is listed with its level and time.
      const notices = sync().getByRole("list", { name: "Sync problems" }).getByRole("listitem");
      await eventually(() => notices.count()).toBeGreaterThan(0);
      expect(await notices.first().locator("time").getAttribute("datetime")).toMatch(/^\d{4}-\d\d-\d\dT/);
      expect(["error", "retrying"]).toContain(await notices.first().locator(".badge").textContent());
    });
    const row = conflictRow();
    await eventually(() => row.count()).toBe(1);
    await sync().getByRole("heading", { name: "Conflicts" }).waitFor();

    await row.getByRole("button", { name: "Review" }).click();
    const dialog = page.getByRole("dialog", { name: "Review conflicting edits" });
    await dialog.getByText(`“${siteId}” was edited in more than one place at the same time.`, { exact: false }).waitFor();
    const group = dialog.getByRole("radiogroup", { name: "description" });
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
    expect((await readItem(page, siteId, siteId))?.description).toBe(values[1]);
    // The choice is what the server ends up with too.
    await eventually(async () => (await serverCopy())?.description).toBe(values[1]);
    await eventually(() => sync().getByText("Up to date.").count()).toBe(1);

    await sync().getByRole("button", { name: "Clear" }).click();
    await sync().getByText("No sync problems.").waitFor();
    expect(pageErrors).toEqual([]);
  });

  it("refuses a save when the versions changed while the user looked, and shows the new ones", async () => {
    await openSettings();
    const theirs = await conflictOnDescription("Glaze, mine", "Glaze, theirs");
    const row = conflictRow();
    await eventually(() => row.count()).toBe(1);
    await row.getByRole("button", { name: "Review" }).click();
    const dialog = page.getByRole("dialog", { name: "Review conflicting edits" });
    const values = dialog.getByRole("radiogroup", { name: "description" }).locator(".conflict-value");
    await eventually(async () => [...(await values.allTextContents())].sort()).toEqual(["Glaze, mine", "Glaze, theirs"]);

    // The other device edits its version again; this device pulls it while the dialog is open.
    const latest = (await serverCopy())!;
    await otherDevice(inject("syncServer"), db(), { ...latest, _rev: theirs, description: "Glaze, theirs again" }, theirs);
    await eventually(async () => (await readItem(page, siteId, siteId))?.description).toBe("Glaze, theirs again");

    await dialog.getByRole("button", { name: "Save" }).click();
    const error = dialog.getByText("This changed again while you were looking; review it again.");
    await error.waitFor();
    expect(await error.evaluate((e) => getComputedStyle(e).color)).toBe(
      await page.evaluate(() => {
        const probe = document.createElement("span");
        probe.style.color = "var(--danger)";
        document.body.append(probe);
        const color = getComputedStyle(probe).color;
        probe.remove();
        return color;
      }),
    );
    await eventually(async () => [...(await values.allTextContents())].sort()).toEqual(["Glaze, mine", "Glaze, theirs again"]);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(() => row.count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it("says a conflict another device settled first is already resolved", async () => {
    await openSettings();
    await conflictOnDescription("Kiln, mine", "Kiln, theirs");
    const row = conflictRow();
    await eventually(() => row.count()).toBe(1);
    // Both leaves are on the server; the other device settles it there by ending the losing one.
    const path = `${db()}/${encodeURIComponent(siteId)}`;
    const losing = await until("both leaves on the server", async () => {
      const doc = await (await engineFetch(inject("syncServer"), `${path}?conflicts=true`)).json();
      return (doc._conflicts as string[] | undefined)?.[0];
    });
    const res = await engineFetch(inject("syncServer"), `${path}?rev=${losing}`, { method: "DELETE" });
    expect(res.ok).toBe(true);
    // Once this device has pulled the ending, the review finds nothing left.
    const dialog = page.getByRole("dialog", { name: "Review conflicting edits" });
    await eventually(async () => {
      if ((await row.count()) === 0) return "row gone";
      await row.getByRole("button", { name: "Review" }).click();
      await dialog.getByText(/Loading…/).waitFor({ state: "detached" });
      if ((await dialog.getByText("Already resolved.").count()) === 1) return "resolved";
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
      return "still clashing";
    }).toBe("resolved");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(() => row.count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it("adds the settings document's tk to the version line", async () => {
    await openSettings();
    const line = page.locator(".settings-version");
    await eventually(() => line.textContent()).toMatch(/^v0\.1\.0/);
    expect(await line.textContent()).not.toContain("•");
    // Another device of the account writes it.
    const settingsDb = settingsDatabase(account.webId);
    const config = await until("the settings document on the server", () => onServer(inject("syncServer"), settingsDb, "config"));
    await otherDevice(inject("syncServer"), settingsDb, { ...config, tk: "ring-7" }, config._rev as string);
    await eventually(() => line.textContent()).toMatch(/^v0\.1\.0 • ring-7/);
  });

  it("signs out, and then asks for a sign-in to sync", async () => {
    await openSettings();
    await page.getByRole("region", { name: "Account" }).getByRole("button", { name: "Sign Out" }).click();
    await page.getByRole("region", { name: "Account" }).getByText("No account logged in.").waitFor();
    await sync().getByText("Sign in to sync.").waitFor();
    expect(pageErrors).toEqual([]);
  });
});

describe("a device that holds another account's data", () => {
  it("offers to clear it, asking first, and syncs the signed-in account once it is cleared", async () => {
    // The first account owns the device; the second signs in on it.
    await signInElsewhere(other);
    await openSettings();
    const line = sync().getByText("Not syncing: this device holds another account's data (");
    await line.waitFor();
    expect(await line.locator("code").textContent()).toBe(account.webId);
    const clear = sync().getByRole("button", { name: "Clear this device's data" });
    const notifications = page.getByRole("region", { name: /Notifications/ });
    const confirms = () => page.evaluate(() => window.__hostCalls!.filter((c) => c.cmd === "dialog_confirm").map((c) => c.args));

    // The host's dialog failing is the action failing.
    await answerWith(page, "dialog_confirm", { ok: false, error: "dialog: no window to ask in" });
    await clear.click();
    await notifications.getByText("Couldn't clear this device's data").waitFor();
    await notifications.getByText("dialog: no window to ask in").waitFor();
    const [asked] = await confirms();
    expect(asked).toEqual({
      title: "Clear this device's data",
      message: `Remove everything driftmark keeps on this device, including ${account.webId}'s sites? Whatever that account synced is still in its pod and on the sync server; anything it never synced is lost.`,
    });

    // Declined: nothing happens.
    await answerWith(page, "dialog_confirm", { ok: true, value: false });
    await clear.click();
    await eventually(async () => (await confirms()).length).toBe(2);
    expect(await page.evaluate(() => localStorage.getItem("driftmark.deviceOwner"))).toBe(account.webId);
    await line.waitFor();

    // Agreed, slowly: a second press while it runs does nothing.
    await answerWith(page, "dialog_confirm", { ok: true, value: true, delayMs: 1500 });
    await clear.click();
    await eventually(() => clear.getAttribute("aria-busy")).toBe("true");
    expect(await clear.isDisabled()).toBe(true);
    await clear.click({ force: true });
    await notifications.getByText("This device's data was cleared").waitFor();
    await notifications.getByText("Your own sites sync down now.").waitFor();
    expect((await confirms()).length).toBe(3);
    await eventually(() => page.evaluate(() => localStorage.getItem("driftmark.deviceOwner"))).toBe(other.webId);
    await eventually(() => sync().getByText("Up to date.").count()).toBe(1);
    expect(await clear.count()).toBe(0);
    // The first account's site is gone from this device.
    await expect(readItem(page, siteId, siteId)).resolves.toBeUndefined();
    expect(pageErrors).toEqual([]);
  });
});
