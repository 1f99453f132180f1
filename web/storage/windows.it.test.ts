// Windows of the application in headless Chromium, sharing their databases
// (IndexedDB), signed in against the real Solid server and syncing with the
// real sync server.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { DpopClient } from "../tests/it/dpop";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { siteDatabase, startSyncStack, type SyncStack } from "../tests/it/sync-stack";
import { clientGrant, openTestWindows, type TestWindows } from "../tests/it/test-windows";
import { CLEAR_REFUSED } from "./sites";

const pod = inject("pod");
const sync = inject("syncServer");

let windows: TestWindows;
let context: BrowserContext;
let account: PodAccount;
let main: Page;

const rand = () => crypto.randomUUID().slice(0, 8);

const tab = (label?: string) => windows.tab(label);

function state(page: Page): Promise<{ settingsReady: boolean; syncStatus: string | null; listed: string[]; notices: { level: string; message: string }[] }> {
  return page.evaluate(() => {
    const app = (window as any).__app;
    const s = app.storage.storageState();
    return { settingsReady: s.settingsReady, syncStatus: s.syncStatus, listed: app.listed(), notices: s.syncNotices };
  });
}

async function until(page: Page, what: string, want: (s: Awaited<ReturnType<typeof state>>) => boolean, ms = 25_000) {
  const end = Date.now() + ms;
  for (;;) {
    const s = await state(page);
    if (want(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(s)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

beforeAll(async () => {
  account = await createAccount(pod.base, `win-${rand()}`);
  const grant = await clientGrant(pod.base, account);
  windows = await openTestWindows();
  context = windows.context;
  main = await tab();
  await main.evaluate((gateway) => (window as any).__app.storage.setSyncServerAddress(gateway), sync.gateway);
  await main.evaluate((g) => (window as any).__app.signIn(g), grant);
  await until(main, "the main window syncing", (s) => s.settingsReady && s.syncStatus === "idle");
});

afterAll(async () => {
  await windows?.close();
});

describe("two windows", () => {
  it("a site wiped in one is closed and unlisted in the other", async () => {
    const siteId = `doomed-${rand()}`;
    await main.evaluate((id) => (window as any).__app.addSite(id, "Doomed"), siteId);
    await until(main, "the site listed", (s) => s.listed.includes(siteId));
    const other = await tab("other");
    // The other window shares the databases but does not sync.
    await until(other, "the site listed there too", (s) => s.settingsReady && s.listed.includes(siteId));
    expect((await state(other)).syncStatus).toBeNull();
    expect(await other.evaluate((id) => (window as any).__app.siteStoreError(id), siteId)).toBeNull();

    await main.evaluate(async (id) => {
      const { storage } = (window as any).__app;
      await storage.wipeSiteData(id);
      await storage.removeSiteEntry(id);
    }, siteId);
    await until(other, "the site gone from the other window's list", (s) => !s.listed.includes(siteId));
    expect(await other.evaluate((id) => (window as any).__app.siteStoreError(id), siteId)).toBe(`${siteId} was deleted`);
    await other.close();
  });

  it("clearing the device data is refused outside the main window", async () => {
    const other = await tab("preview-x");
    const refused = await other.evaluate(() =>
      (window as any).__app.storage.clearDeviceData().then(
        () => "cleared",
        (e: Error) => e.message,
      ),
    );
    expect(refused).toBe(CLEAR_REFUSED);
    await other.close();
  });
});

describe("many sites", () => {
  // A browser opens at most six connections to one server: a held change feed
  // per store would leave every request past the fifth site waiting.
  it("syncs a dozen sites at once, and each gets what another device writes", { timeout: 120_000 }, async () => {
    const ids = Array.from({ length: 12 }, () => `many-${rand()}`);
    const before = (await state(main)).notices.length;
    for (const id of ids) await main.evaluate((i) => (window as any).__app.addSite(i, i), id);
    await until(main, "every site idle", (s) => s.syncStatus === "idle" && ids.every((i) => s.listed.includes(i)), 60_000);
    const device = await DpopClient.signIn(sync.gateway, account);
    for (const id of [ids[0], ids[11]]) {
      const res = await device.send("PUT", `/db/${siteDatabase(account.webId, id)}/from-elsewhere`, { body: { "@id": "from-elsewhere", title: "hi" } });
      expect(res.status).toBe(201);
    }
    for (const id of [ids[0], ids[11]]) {
      await main.waitForFunction((i) => (window as any).__app.holds(i, "from-elsewhere"), id, { timeout: 20_000, polling: 200 });
    }
    const done = await until(main, "idle again", (s) => s.syncStatus === "idle");
    expect(done.notices.slice(0, done.notices.length - before)).toEqual([]);
  });
});

describe("when the sync server stops", () => {
  let stack: SyncStack;
  beforeAll(async () => {
    stack = await startSyncStack([pod.base]);
  });
  afterAll(async () => {
    await main.evaluate((gateway) => (window as any).__app.storage.setSyncServerAddress(gateway), sync.gateway);
    await stack?.stop();
  });

  it("shows retrying notices without notifications and goes offline; the online event brings sync back", { timeout: 90_000 }, async () => {
    await main.evaluate((gateway) => (window as any).__app.storage.setSyncServerAddress(gateway), stack.info.gateway);
    const siteId = `steady-${rand()}`;
    await main.evaluate((id) => (window as any).__app.addSite(id, "Steady"), siteId);
    await until(main, "syncing with the new server", (s) => s.syncStatus === "idle" && s.listed.includes(siteId));
    const before = (await state(main)).notices.length;

    await stack.gateway.stop();
    const down = await until(main, "offline", (s) => s.syncStatus === "offline", 40_000);
    const fresh = down.notices.slice(0, down.notices.length - before);
    expect(fresh.length).toBeGreaterThan(0);
    for (const n of fresh) {
      expect(n.level).toBe("retrying");
      expect(n.message).toMatch(/: sync server problem: .* \(retrying\)$/);
    }
    const shown: string[] = await main.evaluate(() => (window as any).__app.shown);
    expect(shown.filter((t) => t.includes("(retrying)"))).toEqual([]);

    await stack.gateway.resume();
    await context.setOffline(true);
    await context.setOffline(false);
    await until(main, "back in sync", (s) => s.syncStatus === "idle", 30_000);
  });
});
