// Store management against the real Solid server and the real sync server:
// one Node process stands for the application's main window.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { listItems, readItem, readSiteList } from "../content";
import { authState, initAuth, setResourcePublic } from "../pod";
import { Store, type Doc } from "../store";
import { destroyMemoryDatabase, holdsDocuments } from "../tests/it/memory-databases";
import { onServer as onServerAs, otherDevice as otherDeviceWrites, until } from "../tests/it/other-device";
import { addSite as addSiteAs, listedSiteIds as listedIds, microblogGraph, registerMicroblog } from "../tests/it/microblog-sites";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { authFetch, signInForTest } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { settingsDatabase, siteDatabase } from "../tests/it/sync-stack";
import {
  applyChoices,
  CLEAR_REFUSED,
  clearDeviceData,
  conflictPlan,
  configureStorage,
  deviceOwner,
  reloadAllStores,
  resolveReviewedConflict,
  setNotify,
  setSyncServerAddress,
  settingsStore,
  siteStore,
  startStorage,
  storageState,
  waitUntilReady,
  type Notification,
} from ".";
import { archiveCheck } from "./archive";
import { deleteSiteOnServer, syncServerAddress } from "./syncServer";

const pod = inject("pod");
const sync = inject("syncServer");

const shown: Notification[] = [];
let stop: () => void;
let loopback: LoopbackHost | undefined;
let alice: PodAccount;
let bob: PodAccount;
let destroyFails: string | undefined;
// Every local database this test makes; the memory adapter cannot list them.
const graphs = new Set(["driftmark/settings"]);

async function signInAs(account: PodAccount): Promise<void> {
  await loopback?.close();
  loopback = await signInForTest(account);
  await until(`${account.webId} signed in`, () => authState().session?.webId === account.webId);
  await until("stores ready", () => storageState().settingsReady);
}

const rand = () => crypto.randomUUID().slice(0, 8);

const otherDevice = (db: string, doc: Doc, parent: string) => otherDeviceWrites(sync, db, doc, parent);
const onServer = (db: string, id: string) => onServerAs(sync, db, id);

/** The document once this device and the server hold the same revision of it, and it passes `want`. */
function agreed(db: string, store: () => Promise<Store>, id: string, want: (doc: Doc) => unknown = () => true): Promise<Doc> {
  return until(`“${id}” the same here and on the server`, async () => {
    const [there, here] = await Promise.all([onServer(db, id), (await store()).get(id)]);
    return there && here && there._rev === here._rev && want(there) ? there : undefined;
  });
}

const addSite = (siteId: string, title: unknown) => {
  graphs.add(`driftmark/${siteId}`);
  return addSiteAs(siteId, title, ["en", "nl"]);
};

beforeAll(async () => {
  [alice, bob] = await Promise.all([createAccount(pod.base, `st-a-${rand()}`), createAccount(pod.base, `st-b-${rand()}`)]);
  registerMicroblog();
  configureStorage({
    readSiteList,
    listItems,
    readItem,
    modelGraph: microblogGraph,
    adapter: "memory",
    listLocalDatabases: async () => [...graphs],
    destroyDatabase: async (graph) => {
      // The web view offers no way to make a deletion fail on demand; this stands in for one that does.
      if (graph === destroyFails) throw new Error("the database is in use");
      await destroyMemoryDatabase(graph);
    },
  });
  setNotify((n) => shown.push(n));
  setSyncServerAddress(sync.gateway);
  await initAuth();
  stop = startStorage();
  await signInAs(alice);
});

afterAll(async () => {
  stop?.();
  await loopback?.close();
});

describe("the settings store and site stores", () => {
  it("synchronise through the sync server once the owner is signed in", async () => {
    expect(deviceOwner()).toBe(alice.webId);
    expect(syncServerAddress()).toBe(sync.gateway.replace(/\/$/, ""));
    const siteId = `blog-${rand()}`;
    await addSite(siteId, "My blog");
    await until("the site listed", () => listedIds().includes(siteId));
    await until("the settings on the server", async () => {
      const config = await onServer(settingsDatabase(alice.webId), "config");
      return (config?.sites as Doc[] | undefined)?.some((e) => e["@id"] === siteId);
    });
    await until("the site document on the server", () => onServer(siteDatabase(alice.webId, siteId), siteId));
    await until("idle", () => storageState().syncStatus === "idle");
    // The list is hydrated with the site's own document.
    expect((storageState().config!.sites as Doc[]).find((e) => e["@id"] === siteId)).toMatchObject({
      title: "My blog",
      languages: ["en", "nl"],
    });
  });
});

describe("conflicts", () => {
  it("merges a settings conflict where one device added a site and the other removed another", async () => {
    const [keep, gone, added] = [`keep-${rand()}`, `gone-${rand()}`, `added-${rand()}`];
    await addSite(keep, "Keep");
    await addSite(gone, "Gone");
    const db = settingsDatabase(alice.webId);
    const base = await agreed(db, settingsStore, "config", (c) => (c.sites as Doc[]).some((e) => e["@id"] === gone));
    // The other device removes "gone"; this one adds a site.
    const theirs = (base.sites as Doc[]).filter((e) => e["@id"] !== gone);
    await otherDevice(db, { ...base, sites: theirs }, base._rev as string);
    await addSite(added, "Added");
    await until("the merged list", () => {
      const ids = listedIds();
      return ids.includes(added) && ids.includes(keep) && !ids.includes(gone);
    });
    const settings = await settingsStore();
    await until("no conflicts left", async () => !(await settings.conflicts("config")));
  });

  it("merges different language entries of a title, and asks about the same one", async () => {
    const siteId = `langs-${rand()}`;
    await addSite(siteId, { en: "Hello", nl: "Hallo" });
    const db = siteDatabase(alice.webId, siteId);
    const site = await siteStore(siteId);
    const first = await agreed(db, () => siteStore(siteId), siteId);

    await otherDevice(db, { ...first, title: { en: "Hello", nl: "Hoi" } }, first._rev as string);
    await site.put(siteId, { title: { en: "Hi", nl: "Hallo" } });
    await until("the merged title", async () => {
      const doc = await site.get(siteId);
      return JSON.stringify(doc?.title) === JSON.stringify({ en: "Hi", nl: "Hoi" }) && !(await site.conflicts(siteId));
    });
    expect(storageState().conflicts).toEqual([]);

    const second = await agreed(db, () => siteStore(siteId), siteId, (d) => (d.title as Record<string, string>).en === "Hi");
    await otherDevice(db, { ...second, title: { en: "Hey", nl: "Hoi" } }, second._rev as string);
    await site.put(siteId, { title: { en: "Howdy", nl: "Hoi" } });
    const entry = await until("a conflict for review", () => storageState().conflicts.find((c) => c.siteId === siteId));
    expect(entry).toEqual({ siteId, label: siteId, id: siteId });

    const review = await conflictPlan(siteId, siteId);
    expect(review!.plan.clashes.map((c) => c.field)).toEqual(["title"]);
    const clash = review!.plan.clashes[0];
    expect([clash.mine, clash.theirs].map((v) => (v as Record<string, string>).en).sort()).toEqual(["Hey", "Howdy"]);
    const merged = applyChoices(review!.plan, { title: "theirs" });
    await resolveReviewedConflict(siteId, siteId, merged, review!.based);
    expect(storageState().conflicts).toEqual([]);
    expect((await site.get(siteId))?.title).toEqual(clash.theirs);
    expect(await site.conflicts(siteId)).toBeUndefined();
  });
});

describe("sites deleted elsewhere", () => {
  it("removes a site whose database the server deleted while its store ran", async () => {
    const siteId = `del-${rand()}`;
    await addSite(siteId, "Short-lived");
    await until("the site on the server", () => onServer(siteDatabase(alice.webId, siteId), siteId));
    await until("the site known", () => listedIds().includes(siteId));
    const site = await siteStore(siteId);
    await deleteSiteOnServer(syncServerAddress(), authFetch, siteId);
    // An edit here meets the deletion at once: the engine may keep an open change feed of a deleted database waiting.
    await site.put(siteId, { tagline: "edited after its deletion elsewhere" });
    await until("the site removed", () => !listedIds().includes(siteId));
    await until("the notification", () =>
      shown.some((n) => n.title === "“Short-lived” was deleted on another device, so it's been removed here too."),
    );
    await expect(siteStore(siteId)).rejects.toThrow(`${siteId} was deleted`);
  });

  it.each([
    ["deleted on the server", true, "“{t}” was deleted on another device, so it's been removed here too."],
    ["still live", false, "“{t}” is no longer in your site list; its data is still on this device and the sync server."],
  ])("tells about a site dropped from the list on another device, %s", async (_what, deleteIt, text) => {
    const siteId = `van-${rand()}`;
    const title = `Vanishing ${siteId}`;
    await addSite(siteId, title);
    const db = settingsDatabase(alice.webId);
    await until("the site on the server", () => onServer(siteDatabase(alice.webId, siteId), siteId));
    const base = await agreed(db, settingsStore, "config", (c) => (c.sites as Doc[]).some((e) => e["@id"] === siteId));
    if (deleteIt) await deleteSiteOnServer(syncServerAddress(), authFetch, siteId);
    await otherDevice(db, { ...base, sites: (base.sites as Doc[]).filter((e) => e["@id"] !== siteId) }, base._rev as string);
    await until("the notification", () => shown.some((n) => n.title === text.replace("{t}", title)));
    expect(listedIds()).not.toContain(siteId);
    expect(await holdsDocuments(`driftmark/${siteId}`)).toBe(!deleteIt);
  });
});

describe("the archive check", () => {
  const warning =
    "Your pod's driftmark-archive/ folder is publicly readable. It holds old copies of your data; make it private in your pod's settings.";
  const warnings = () => storageState().syncNotices.filter((n) => n.message === warning);

  it("warns, once, when an anonymous visitor can read the archive", async () => {
    const archived = `${alice.pod}driftmark-archive/old-${rand()}-0.2.nq`;
    const put = await authFetch(archived, { method: "PUT", headers: { "Content-Type": "application/n-quads" }, body: "" });
    expect(put.ok).toBe(true);
    await archiveCheck(alice.webId, archived);
    expect(warnings()).toEqual([]);

    await setResourcePublic(archived, true);
    await archiveCheck(alice.webId, archived);
    await archiveCheck(alice.webId, archived);
    expect(warnings()).toHaveLength(1);
    expect(warnings()[0].level).toBe("error");
  });
});

describe("the device owner", () => {
  it("turns syncing off for a second account, once, and on again for the owner, without a page reload", async () => {
    const ownerNotice = `This device holds another account's data (${alice.webId}), so syncing is off for ${bob.webId}. Sign in as ${alice.webId}, or clear this device's data.`;
    await signInAs(bob);
    await until("no sync status", () => storageState().syncStatus === null);
    expect(storageState().otherAccount).toBe(alice.webId);
    await reloadAllStores();
    await waitUntilReady();
    expect(storageState().syncNotices.filter((n) => n.message === ownerNotice)).toHaveLength(1);
    expect(storageState().syncNotices.find((n) => n.message === ownerNotice)?.level).toBe("error");

    await signInAs(alice);
    await until("syncing again", () => storageState().syncStatus !== null);
    expect(storageState().otherAccount).toBeNull();
    expect(deviceOwner()).toBe(alice.webId);
  });

  it("clears the device only for another account, and says which database it could not clear", async () => {
    await expect(clearDeviceData()).rejects.toThrow(CLEAR_REFUSED);
    await signInAs(bob);
    const siteIds = listedIds();
    expect(siteIds.length).toBeGreaterThan(0);

    destroyFails = `driftmark/${siteIds[0]}`;
    await expect(clearDeviceData()).rejects.toThrow(`Couldn't clear driftmark/${siteIds[0]} (the database is in use). Try again.`);
    expect(deviceOwner()).toBe(alice.webId);
    await until("the list back", () => listedIds().length > 0);

    destroyFails = undefined;
    await clearDeviceData();
    await until("bob owns the device", () => deviceOwner() === bob.webId && storageState().syncStatus !== null);
    expect(storageState().otherAccount).toBeNull();
    for (const siteId of siteIds) expect(await holdsDocuments(`driftmark/${siteId}`)).toBe(false);
    expect(listedIds()).toEqual([]);
  });
});
