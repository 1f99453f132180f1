// The content layer against the real Solid server and the real sync server:
// this Node process is one device's main window; the other device writes
// straight into the sync server's databases.
import { afterAll, beforeAll, describe, expect, inject, it, vi } from "vitest";
import { authState, signOut } from "../pod";
import { pinOf, type CatalogueEntry } from "../registry";
import {
  claimSite,
  deviceOwner,
  hasUnsavedEdits,
  markUnsaved,
  reloadAllStores,
  setActiveSite,
  siteState,
  settingsStore,
  siteStore,
  storageState,
  syncServerAddress,
  type Notification,
} from "../storage";
import type { Doc } from "../store";
import { holdsDocuments } from "../tests/it/memory-databases";
import { onServer, otherDevice, until } from "../tests/it/other-device";
import { authFetch } from "../tests/it/signed-in";
import type { PodAccount } from "../tests/it/solid-server";
import { siteDatabase } from "../tests/it/sync-stack";
import { startContentDevice, VOCAB, type ContentDevice } from "../tests/it/content-device";
import {
  createItem,
  deleteItem,
  deleteSite,
  fillMissingModels,
  listItems,
  readItem,
  saveLanguages,
  saveSiteSettings,
  setDraft,
  SIGN_IN_TO_DELETE,
  storedEntries,
  uniqueSiteId,
  updateItem,
  newSite,
} from ".";

const sync = inject("syncServer");
const MICROBLOG: CatalogueEntry = { id: "microblog", name: "Microblog", source: "seed" };
const long = (field: string) => `${VOCAB}/vocab/microblog/#${field}`;

let device: ContentDevice;
let shown: Notification[];
let graphs: Set<string>;
let alice: PodAccount;

const rand = () => crypto.randomUUID().slice(0, 8);
const listed = () => ((storageState().config?.sites as Doc[] | undefined) ?? []).map((e) => String(e["@id"]));

async function aSite(title = `Site ${rand()}`): Promise<string> {
  const siteId = await newSite(title, MICROBLOG);
  graphs.add(`driftmark/${siteId}`);
  return siteId;
}

/** The local document once the server's revision of it has arrived here. */
function pulled(siteId: string, id: string, rev: string): Promise<Doc> {
  return until(`${rev} of ${id} pulled`, async () => {
    const doc = await (await siteStore(siteId)).get(id);
    return doc?._rev === rev ? doc : undefined;
  });
}

beforeAll(async () => {
  device = await startContentDevice("ct", [MICROBLOG]);
  ({ account: alice, shown, graphs } = device);
});

afterAll(async () => {
  await device?.close();
});

describe("creating a site", () => {
  it("with a model this run has not registered yet, is made while its registration reopens the stores", async () => {
    // The registration's own reopening runs here, as in the app.
    const services: CatalogueEntry = { id: "professional-services", name: "Professional Services", source: "seed" };
    const siteId = await newSite(`Studio ${rand()}`, services);
    graphs.add(`driftmark/${siteId}`);
    expect(await readItem(siteId, siteId)).toMatchObject({ "@id": siteId, ontology: "professional-services" });
    await until("the site listed", () => listed().includes(siteId));
  });

  it("writes the document with the model pin and lists the site with only its entry members", async () => {
    const title = `Field notes ${rand()}`;
    const siteId = await aSite(title);
    const site = await readItem(siteId, siteId);
    expect(site).toMatchObject({
      "@id": siteId,
      "@type": "Config",
      title,
      ontology: "microblog",
      defaultLanguage: "en",
      languages: ["en"],
      ...pinOf("microblog"),
    });
    expect(pinOf("microblog")?.ontologyIntegrity).toMatch(/^sha256-/);
    expect(new Date(String(site!.created)).toISOString()).toBe(site!.created);
    expect((await storedEntries()).find((e) => e["@id"] === siteId)).toEqual({ "@id": siteId, title, ontology: "microblog" });
    await until("the site listed", () => listed().includes(siteId));
  });

  it("gets the bare slug on one device and a suffixed id on the other for the same title", async () => {
    const word = rand();
    // This device first: the server grants it the slug, so the other device's claim is not new.
    const first = await aSite(`Twin ${word}`);
    expect(first).toBe(`twin-${word}`);
    expect(await claimSite(syncServerAddress(), authFetch, first)).toBe("existing");

    // The other device first: its claim wins and this device suffixes.
    const slug = `second-twin-${word}`;
    expect(await claimSite(syncServerAddress(), authFetch, slug)).toBe("created");
    const second = await aSite(`Second  Twin ${word}!`);
    expect(second).toMatch(new RegExp(`^${slug}-[0-9a-f]{6}$`));
    // Opening its store claims the suffixed id.
    await until("the suffixed id claimed", async () => (await siteState(syncServerAddress(), authFetch, second)) === "live");
  });

  it("suffixes a slug this device already lists without asking the server", async () => {
    const siteId = await aSite(`Listed ${rand()}`);
    expect(await uniqueSiteId(siteId)).toMatch(new RegExp(`^${siteId}-[0-9a-f]{6}$`));
    expect(await uniqueSiteId("")).toMatch(/^[0-9a-f]{6}$/);
  });

  it("fills in the model of an entry that lacks one from the site's document", async () => {
    const siteId = await aSite();
    const store = await settingsStore();
    const config = (await store.get("config"))!;
    const sites = (config.sites as Doc[]).map((e) => (e["@id"] === siteId ? { "@id": siteId, title: e.title } : e));
    await store.put("config", { _rev: config._rev, sites });
    await fillMissingModels();
    expect((await storedEntries()).find((e) => e["@id"] === siteId)?.ontology).toBe("microblog");
    await until("stores ready again", () => storageState().settingsReady);
  });
});

describe("items", () => {
  let siteId: string;
  beforeAll(async () => {
    siteId = await aSite();
  });

  it("are created, listed, read, updated with a merge and deleted", async () => {
    const id = crypto.randomUUID();
    const created = await createItem(siteId, { "@id": id, "@type": "Post", title: "Hello", body: "First" });
    expect(created).toMatchObject({ "@id": id, title: "Hello", _rev: expect.stringMatching(/^1-/) });
    expect(created._id).toBeUndefined();
    await expect(createItem(siteId, { "@id": id, "@type": "Post" })).rejects.toMatchObject({ status: 409 });

    const updated = await updateItem(siteId, id, { body: "Second", tags: null });
    expect(updated).toMatchObject({ title: "Hello", body: "Second", tags: null });
    const all = await listItems(siteId);
    expect(all.map((d) => d["@id"])).toEqual(expect.arrayContaining([siteId, id]));
    expect(all.find((d) => d["@id"] === siteId)?.["@type"]).toBe("Config");

    await deleteItem(siteId, id);
    expect(await readItem(siteId, id)).toBeUndefined();
    await expect(updateItem(siteId, id, { body: "gone" })).rejects.toThrow(`${id} isn't in ${siteId}`);
  });

  it("written while the stores reopen all land: a reopening waits for the writes on the store it closes", async () => {
    const ids = Array.from({ length: 12 }, () => crypto.randomUUID());
    const work: Promise<unknown>[] = [];
    for (const [i, id] of ids.entries()) {
      if (i % 4 === 1) work.push(reloadAllStores());
      work.push(createItem(siteId, { "@id": id, "@type": "Post", title: `n${i}` }).then(() => updateItem(siteId, id, { body: `b${i}` })));
    }
    await Promise.all(work);
    const bodies = new Map((await listItems(siteId)).map((d) => [d["@id"], d.body]));
    expect(ids.map((id) => bodies.get(id))).toEqual(ids.map((_, i) => `b${i}`));
  });

  it("without an id get one from the store", async () => {
    const created = await createItem(siteId, { "@type": "Post", title: "No id" });
    expect(created["@id"]).toMatch(/^uuid:[0-9a-f-]{36}$/);
  });

  it("show what another device wrote, full-IRI keys folded, and an update moves those keys to short names", async () => {
    const id = crypto.randomUUID();
    const db = siteDatabase(alice.webId, siteId);
    const mine = await createItem(siteId, { "@id": id, "@type": "Post", title: "Mine" });
    await until("the post on the server", () => onServer(sync, db, id));
    const rev = await otherDevice(sync, db, { _id: id, "@id": id, "@type": "Post", title: "Mine", [long("body")]: "From the pod" }, String(mine._rev));
    await pulled(siteId, id, rev);

    const read = await readItem(siteId, id);
    expect(read).toMatchObject({ title: "Mine", body: "From the pod" });
    expect(Object.keys(read!)).not.toContain(long("body"));

    await updateItem(siteId, id, { title: "Edited" });
    const stored = await (await siteStore(siteId)).get(id);
    expect(stored).toMatchObject({ title: "Edited", body: "From the pod", [long("body")]: null });
  });

  it("merge an update with a write from another device that lands between its read and its write", async () => {
    const id = crypto.randomUUID();
    const db = siteDatabase(alice.webId, siteId);
    const made = await createItem(siteId, { "@id": id, "@type": "Post", title: "Race", body: "old" });
    await until("the post on the server", () => onServer(sync, db, id));
    const store = await siteStore(siteId);
    const get = store.get.bind(store);
    let reads = 0;
    let racing = false;
    // The other device's revision is pulled in right after this device's first read.
    const spy = vi.spyOn(store, "get").mockImplementation(async (docId: string) => {
      const doc = await get(docId);
      if (docId === id && !racing && ++reads === 1) {
        racing = true;
        const rev = await otherDevice(sync, db, { _id: id, "@id": id, "@type": "Post", title: "Race", body: "old", tags: ["theirs"] }, String(made._rev));
        await pulled(siteId, id, rev);
        racing = false;
      }
      return doc;
    });
    try {
      const merged = await updateItem(siteId, id, { body: "mine" });
      expect(reads).toBe(2);
      expect(merged).toMatchObject({ title: "Race", body: "mine", tags: ["theirs"] });
    } finally {
      spy.mockRestore();
    }
  });

  it("give up an update after the third conflict", async () => {
    const id = crypto.randomUUID();
    await createItem(siteId, { "@id": id, "@type": "Post", title: "Busy" });
    const store = await siteStore(siteId);
    const get = store.get.bind(store);
    let reads = 0;
    // Every attempt meets another write made after its read.
    const spy = vi.spyOn(store, "get").mockImplementation(async (docId: string) => {
      const doc = await get(docId);
      if (docId === id) {
        reads++;
        await store.db.put({ ...(await store.db.get(id)), body: `other ${reads}` });
      }
      return doc;
    });
    try {
      await expect(updateItem(siteId, id, { title: "Mine" })).rejects.toMatchObject({ status: 409 });
      expect(reads).toBe(3);
    } finally {
      spy.mockRestore();
    }
  });

  it("keep the open site's copy the same as a listing, through this device's writes and another's", async () => {
    const open = await aSite();
    await setActiveSite(open);
    const held = () => storageState().activeSite?.docs ?? [];
    const sameAsListing = async () => expect(held()).toEqual(await listItems(open));
    await until("the open site loaded", () => held().length === 1);

    const ids = ["m-middle", "a-first", "z-last", "_:b1"];
    for (const id of ids) await createItem(open, { "@id": id, "@type": "Post", title: id });
    await sameAsListing();
    await updateItem(open, "m-middle", { title: "Edited" });
    await deleteItem(open, "a-first");
    await sameAsListing();
    expect(held().find((d) => d["@id"] === "m-middle")?.title).toBe("Edited");

    const db = siteDatabase(alice.webId, open);
    const mine = await until("the post on the server", () => onServer(sync, db, "z-last"));
    await otherDevice(sync, db, { ...mine, [long("body")]: "From elsewhere" }, String(mine._rev));
    await until("the other device's write in the open copy", () => held().find((d) => d["@id"] === "z-last")?.body === "From elsewhere");
    await sameAsListing();
    await setActiveSite(null);
  });

  it("set draft writes only when the flag differs, and shows a failure", async () => {
    const id = crypto.randomUUID();
    const made = await createItem(siteId, { "@id": id, "@type": "Post", title: "Draft" });
    await setDraft(siteId, id, false);
    expect((await readItem(siteId, id))?._rev).toBe(made._rev);
    await setDraft(siteId, id, true);
    expect((await readItem(siteId, id))?.draft).toBe(true);
    await setDraft(siteId, "not-there", true);
    expect(shown.at(-1)).toMatchObject({ title: "Couldn't change draft", description: `not-there isn't in ${siteId}`, variant: "destructive" });
  });
});

describe("site settings", () => {
  it("saves the settings fields, re-pins the model, updates the entry and clears unsaved edits", async () => {
    const siteId = await aSite("Before");
    await updateItem(siteId, siteId, { ontologyVersion: "0.9.0", ontologyUrl: "old", ontologyIntegrity: "old" });
    markUnsaved(siteId);
    const result = await saveSiteSettings(siteId, { title: "After", description: "About", sameAs: ["https://a.example/", ""] }, "en");
    expect(result).toEqual({ saved: true });
    const site = await readItem(siteId, siteId);
    expect(site).toMatchObject({ title: "After", description: "About", ...pinOf("microblog") });
    expect(hasUnsavedEdits(siteId)).toBe(false);
    expect((await storedEntries()).find((e) => e["@id"] === siteId)).toMatchObject({ title: "After", ontologyUrl: pinOf("microblog")!.ontologyUrl });
    expect(shown.at(-1)?.title).toBe("Settings saved");
  });

  it("saves a title in another language beside the default one, and lists the default one", async () => {
    const siteId = await aSite("Before");
    await saveLanguages(siteId, ["en"], "en", "nl");
    expect(await saveSiteSettings(siteId, { title: "Voor" }, "nl")).toEqual({ saved: true });
    expect((await readItem(siteId, siteId))?.title).toEqual({ en: "Before", nl: "Voor" });
    expect((await storedEntries()).find((e) => e["@id"] === siteId)?.title).toBe("Before");
  });

  it("saves languages lower-cased, default first, and refuses what is no language tag", async () => {
    const siteId = await aSite();
    expect(await saveLanguages(siteId, ["en"], "en", " en-GB ")).toEqual({ saved: true });
    expect(await readItem(siteId, siteId)).toMatchObject({ defaultLanguage: "en", languages: ["en", "en-gb"] });
    expect(shown.at(-1)?.title).toBe("Languages saved");

    const before = await readItem(siteId, siteId);
    expect(await saveLanguages(siteId, ["en", "en-gb"], "en", "english")).toEqual({
      refused: `"english" doesn't look like a language tag (like en, nl or en-GB).`,
    });
    expect((await readItem(siteId, siteId))?._rev).toBe(before?._rev);
  });
});

describe("deleting a site", () => {
  const podHolds = async (path: string) => (await authFetch(alice.pod + path, { method: "HEAD" })).ok;

  it("removes its pod data, its server database, its local database and its entry", async () => {
    const siteId = await aSite("Doomed");
    await createItem(siteId, { "@id": crypto.randomUUID(), "@type": "Post", title: "Soon gone" });
    await until("the site mirrored into the pod", () => podHolds(`driftmark-data/${siteId}/`));
    await until("the site on the server", () => onServer(sync, siteDatabase(alice.webId, siteId), siteId));

    expect(await deleteSite(siteId)).toEqual({ localOnly: false, syncServer: true });
    expect(await podHolds(`driftmark-data/${siteId}/`)).toBe(false);
    expect(await siteState(syncServerAddress(), authFetch, siteId)).toBe("deleted");
    expect(await holdsDocuments(`driftmark/${siteId}`)).toBe(false);
    expect((await storedEntries()).map((e) => e["@id"])).not.toContain(siteId);
    expect(listed()).not.toContain(siteId);
    await expect(readItem(siteId, siteId)).rejects.toThrow(`${siteId} was deleted`);
  });

  it.each([
    ["an id that could name something else", "../settings", `Refusing to delete a site with the id "../settings"`],
    ["an id starting with an underscore", "_design", `Refusing to delete a site with the id "_design"`],
  ])("refuses %s", async (_what, siteId, text) => {
    await expect(deleteSite(siteId)).rejects.toThrow(text);
  });

  it("refuses while the device holds another account's data, and keeps the site", async () => {
    const siteId = await aSite();
    const owner = deviceOwner()!;
    localStorage.setItem("driftmark.deviceOwner", "https://other.example/profile#me");
    try {
      await expect(deleteSite(siteId)).rejects.toThrow(
        "This device holds another account's data (https://other.example/profile#me). Sign in as https://other.example/profile#me to delete its sites.",
      );
    } finally {
      localStorage.setItem("driftmark.deviceOwner", owner);
    }
    expect(await readItem(siteId, siteId)).toBeDefined();
  });
});

describe("signed out", () => {
  beforeAll(async () => {
    await signOut();
    await until("signed out and ready", () => !authState().session && storageState().settingsReady);
  });

  it("makes suffixed ids, since there is no server to grant a slug", async () => {
    expect(await uniqueSiteId("my-site")).toMatch(/^my-site-[0-9a-f]{6}$/);
  });

  it("refuses to delete on a device that has an owner, and deletes locally on one that never synced", async () => {
    const siteId = await aSite();
    await expect(deleteSite(siteId)).rejects.toThrow(SIGN_IN_TO_DELETE);
    expect(await readItem(siteId, siteId)).toBeDefined();

    localStorage.removeItem("driftmark.deviceOwner");
    expect(await deleteSite(siteId)).toEqual({ localOnly: true, syncServer: false });
    expect(await holdsDocuments(`driftmark/${siteId}`)).toBe(false);
    expect((await storedEntries()).map((e) => e["@id"])).not.toContain(siteId);
  });
});
