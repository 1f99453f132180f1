// Deleting a site in headless Chromium while another window of the
// application follows, signed in against the real Solid server and syncing
// with the real sync server.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { until } from "../tests/it/other-device";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { clientGrant, openTestWindows, type TestWindows } from "../tests/it/test-windows";

const pod = inject("pod");
const sync = inject("syncServer");

let windows: TestWindows;
let account: PodAccount;
let main: Page;

const listed = (page: Page, siteId: string) => page.waitForFunction((id) => (window as any).__app.listed().includes(id), siteId, { polling: 100 });
const unlisted = (page: Page, siteId: string) => page.waitForFunction((id) => !(window as any).__app.listed().includes(id), siteId, { polling: 100 });

/** Where the site is kept: its pod containers' statuses, its state on the sync server, its local database. */
function traces(page: Page, siteId: string) {
  return page.evaluate(
    async ({ id, podRoot, server }) => {
      const { authFetch, storage } = (window as any).__app;
      const head = async (p: string) => (await authFetch(podRoot + p, { method: "HEAD" })).status;
      const databases = (await indexedDB.databases()).map((d) => d.name);
      return {
        data: await head(`driftmark-data/${id}/`),
        sites: await head(`driftmark-sites/${id}/`),
        server: await storage.siteState(server, authFetch, id),
        local: databases.includes(`_pouch_driftmark/${id}`),
      };
    },
    { id: siteId, podRoot: account.pod, server: sync.gateway },
  );
}

beforeAll(async () => {
  account = await createAccount(pod.base, `cw-${crypto.randomUUID().slice(0, 8)}`);
  const grant = await clientGrant(pod.base, account);
  windows = await openTestWindows();
  main = await windows.tab();
  await main.evaluate((gateway) => (window as any).__app.storage.setSyncServerAddress(gateway), sync.gateway);
  await main.evaluate((g) => (window as any).__app.signIn(g), grant);
  await main.waitForFunction(() => (window as any).__app.storage.storageState().syncStatus === "idle", null, { timeout: 30_000 });
});

afterAll(async () => {
  await windows?.close();
});

describe("deleting a site", () => {
  it("removes it from the pod, the sync server and this device, and the other window follows", { timeout: 60_000 }, async () => {
    const title = `Doomed ${crypto.randomUUID().slice(0, 6)}`;
    const siteId: string = await main.evaluate(async (t) => {
      const { content, storage } = (window as any).__app;
      const id = await content.uniqueSiteId(content.slugOf(t));
      await content.createSite({ "@id": id, "@type": "Config", title: t, ontology: "microblog", defaultLanguage: "en", languages: ["en"] });
      await content.createItem(id, { "@id": crypto.randomUUID(), "@type": "Post", title: "A post" });
      await (await storage.siteStore(id)).idle();
      return id;
    }, title);
    expect(siteId).toBe(title.toLowerCase().replace(" ", "-"));
    await until("the site mirrored and synced", async () => {
      const t = await traces(main, siteId);
      return t.data === 200 && t.server === "live" && t.local;
    });
    const other = await windows.tab("other");
    await listed(other, siteId);

    const result = await main.evaluate((id) => (window as any).__app.content.deleteSite(id), siteId);
    expect(result).toEqual({ localOnly: false, syncServer: true });
    await unlisted(main, siteId);
    await unlisted(other, siteId);
    expect(await other.evaluate((id) => (window as any).__app.siteStoreError(id), siteId)).toBe(`${siteId} was deleted`);

    expect(await traces(main, siteId)).toEqual({ data: 404, sites: 404, server: "deleted", local: false });
  });
});
