// A site's responses switch and list against the real Solid server, signed in
// with a site open as the active site.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { anonymousFetch, inboxContainer, setResourcePublic } from "../pod";
import type { CatalogueEntry } from "../registry";
import { setActiveSite } from "../storage";
import { authFetch } from "../tests/it/signed-in";
import { startContentDevice, VOCAB, type ContentDevice } from "../tests/it/content-device";
import { newSite, readItem } from ".";
import { refreshEnquiries, responsesOf, saveEnquiry, setEnquiriesOpen, unreadCount } from "./responses";

const MICROBLOG: CatalogueEntry = { id: "microblog", name: "Microblog", source: "seed" };
let device: ContentDevice;

beforeAll(async () => {
  device = await startContentDevice("rs", [MICROBLOG]);
});
afterAll(async () => {
  await setActiveSite(null);
  await device?.close();
});

async function openSite(): Promise<string> {
  const siteId = await newSite(`Responses ${crypto.randomUUID().slice(0, 8)}`, MICROBLOG);
  await setActiveSite(siteId);
  return siteId;
}

const post = (inbox: string) =>
  anonymousFetch(inbox, {
    method: "POST",
    headers: { "Content-Type": "application/ld+json" },
    body: JSON.stringify({ "@context": { "@vocab": `${VOCAB}/vocab/professional-services/#` }, "@type": "Enquiry", name: "Visitor", message: "Hello" }),
  });

async function acrText(url: string): Promise<string> {
  const head = await authFetch(url, { method: "HEAD" });
  const acr = new URL(/<([^>]*)>;\s*rel="acl"/.exec(head.headers.get("link") ?? "")![1], url).toString();
  return (await authFetch(acr, { headers: { Accept: "text/turtle" } })).text();
}

describe("the responses switch", () => {
  it("is refused for a site that isn't open here", async () => {
    await setActiveSite(null);
    await expect(setEnquiriesOpen("not-open", true)).rejects.toThrow(
      "this site's Config isn't loaded on this device — open the site first",
    );
  });

  it("opens a checked inbox, lists what visitors send, and closes it keeping what arrived", async () => {
    const siteId = await openSite();
    const on = await setEnquiriesOpen(siteId, true);
    const container = await inboxContainer(siteId);
    expect(on).toMatchObject({ enabled: true, container, verification: { ok: true, cleaned: true } });
    expect(await readItem(siteId, siteId)).toMatchObject({ inbox: container, enquiriesOpen: true });
    expect(container).toBe(`${device.account.pod}driftmark-inbox/${siteId}/`);
    expect(await acrText(container)).toContain("dmAppendPolicy");

    expect((await post(container)).status).toBe(201);
    await refreshEnquiries(siteId);
    const state = responsesOf(siteId)!;
    expect(state).toMatchObject({ loading: false, list: [{ fields: { name: "Visitor", message: "Hello" } }] });
    expect(state.error).toBeUndefined();
    expect(unreadCount(state)).toBe(1);

    expect(await saveEnquiry(siteId, state.list[0].url, "replied", undefined)).toEqual({ ok: true });
    await refreshEnquiries(siteId);
    expect(unreadCount(responsesOf(siteId))).toBe(0);

    expect(await setEnquiriesOpen(siteId, false)).toEqual({ enabled: false, container });
    expect(await readItem(siteId, siteId)).toMatchObject({ inbox: container, enquiriesOpen: false });
    expect(await acrText(container)).not.toContain("dmAppend");
    expect((await post(container)).status).toBe(401);
    await refreshEnquiries(siteId);
    expect(responsesOf(siteId)?.list).toHaveLength(1);
  });

  it("turns back off on a pod that lets anybody read the inbox, leaving no append statements", async () => {
    const siteId = await openSite();
    const container = await inboxContainer(siteId);
    const made = await authFetch(container, { method: "PUT", headers: { "Content-Type": "text/turtle", Link: '<http://www.w3.org/ns/ldp#BasicContainer>; rel="type"' }, body: "" });
    expect(made.ok).toBe(true);
    await setResourcePublic(container, true, authFetch);

    const result = await setEnquiriesOpen(siteId, true);
    expect(result).toMatchObject({ enabled: false, reverted: true, container, verification: { ok: false } });
    expect(result.verification!.steps.find((s) => s.step === "get-container")).toMatchObject({ ok: false, status: 200 });
    expect(await acrText(container)).not.toContain("dmAppend");
    const site = await readItem(siteId, siteId);
    expect(site?.inbox).toBeUndefined();
    expect(site?.enquiriesOpen).toBeUndefined();
    // Without an inbox there is nothing to list.
    await refreshEnquiries(siteId);
    expect(responsesOf(siteId)).toBeUndefined();
  });
});
