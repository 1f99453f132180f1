// The inbox against the real Solid server: the door check, visitors' posts,
// reading with the cache, status and note changes and deletion.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { SPARQL_UPDATE, TURTLE, type RequestFn } from "../../lib";
import { signInForTest } from "../../tests/it/signed-in";
import type { LoopbackHost } from "../../tests/it/loopback-host";
import { authFetch } from "../auth";
import { ensureContainer } from "../containers";
import { findAcr, setContainerPublicAppend } from "../solid-acp";
import { enquiryCache } from "./cache";
import { anonymousFetch, verifyEnquiries } from "./doorCheck";
import { deleteEnquiry, readInbox, updateEnquiry } from "./inbox";
import { professionalServicesVocab } from "./records";

const pod = inject("pod");
let loopback: LoopbackHost;

beforeAll(async () => {
  loopback = await signInForTest(pod);
});
afterAll(async () => {
  await loopback.close();
});

async function openInbox(name: string): Promise<string> {
  const inbox = `${pod.pod}${name}-${crypto.randomUUID().slice(0, 8)}/`;
  expect(await ensureContainer(inbox, authFetch)).toBe(true);
  expect(await ensureContainer(inbox, authFetch)).toBe(false);
  await setContainerPublicAppend(inbox, true, authFetch);
  return inbox;
}

/** What a visitor's browser sends: no credentials, JSON-LD under the enquiry vocabulary. */
async function visitorPost(inbox: string, fields: Record<string, unknown>, type = "Enquiry"): Promise<string> {
  const res = await anonymousFetch(inbox, {
    method: "POST",
    headers: { "Content-Type": "application/ld+json" },
    body: JSON.stringify({ "@context": { "@vocab": professionalServicesVocab() }, "@id": `urn:uuid:${crypto.randomUUID()}`, "@type": type, ...fields }),
  });
  expect(res.status).toBe(201);
  return new URL(res.headers.get("location")!, inbox).toString();
}

async function turtleOf(url: string): Promise<string> {
  const res = await authFetch(url, { headers: { Accept: TURTLE } });
  expect(res.ok).toBe(true);
  return res.text();
}

const stepsOf = (check: Awaited<ReturnType<typeof verifyEnquiries>>) => Object.fromEntries(check.steps.map((s) => [s.step, s]));

describe("the door check", () => {
  it("passes on an inbox open for appends only, and leaves nothing behind", async () => {
    const inbox = await openInbox("door-open");
    const check = await verifyEnquiries(inbox, { fetch: authFetch });
    const steps = stepsOf(check);
    expect(check.steps.map((s) => s.step)).toEqual([
      "post",
      "get-container",
      "get-member",
      "put-member",
      "patch-member",
      "delete-member",
      "patch-container",
      "owner-list",
      "owner-read",
      "cleanup",
    ]);
    expect(check.steps.filter((s) => !s.ok)).toEqual([]);
    expect(check).toMatchObject({ ok: true, cleaned: true });
    expect(steps.post.status).toBe(201);
    expect(steps["get-container"].status).toBe(401);
    expect(check.memberUrl?.startsWith(inbox)).toBe(true);
    // The probe and any statement the container took are gone again.
    expect((await authFetch(check.memberUrl!)).status).toBe(404);
    expect(await turtleOf(inbox)).not.toContain("enquiriesCheck");
    expect(await turtleOf(inbox)).not.toContain("ldp:contains");
  });

  it("fails at get-container and get-member on an inbox anybody can read", async () => {
    const inbox = await openInbox("door-readable");
    const acr = await findAcr(inbox, authFetch);
    const readable = `INSERT DATA {\n<${acr}#r> <http://www.w3.org/ns/solid/acp#agent> <http://www.w3.org/ns/solid/acp#PublicAgent> .\n<${acr}#rp> <http://www.w3.org/ns/solid/acp#allow> <http://www.w3.org/ns/auth/acl#Read> ; <http://www.w3.org/ns/solid/acp#anyOf> <${acr}#r> .\n<${acr}#rc> <http://www.w3.org/ns/solid/acp#apply> <${acr}#rp> .\n<${acr}> <http://www.w3.org/ns/solid/acp#accessControl> <${acr}#rc> ; <http://www.w3.org/ns/solid/acp#memberAccessControl> <${acr}#rc> .\n}\n`;
    expect((await authFetch(acr, { method: "PATCH", headers: { "Content-Type": SPARQL_UPDATE }, body: readable })).ok).toBe(true);
    const check = await verifyEnquiries(inbox, { fetch: authFetch });
    const steps = stepsOf(check);
    expect(check.ok).toBe(false);
    expect(steps["get-container"]).toMatchObject({ ok: false, status: 200 });
    expect(steps["get-member"]).toMatchObject({ ok: false, status: 200 });
    expect(steps.post.ok).toBe(true);
    expect(check.cleaned).toBe(true);
  });

  it("skips the member steps when the POST names no member", async () => {
    const inbox = await openInbox("door-no-location");
    // The real server's answers with the Location header taken off: a pod that leaves it out.
    const withoutLocation: RequestFn = async (url, init) => {
      const res = await anonymousFetch(url, init);
      if (init?.method !== "POST") return res;
      const headers = new Headers(res.headers);
      headers.delete("location");
      return new Response(await res.arrayBuffer(), { status: res.status, statusText: res.statusText, headers });
    };
    const check = await verifyEnquiries(inbox, { fetch: authFetch, anonFetch: withoutLocation });
    const steps = stepsOf(check);
    expect(check.ok).toBe(false);
    expect(steps.post).toEqual({ step: "post", status: 201, ok: false, note: "the POST returned no Location header" });
    for (const step of ["get-member", "put-member", "patch-member", "delete-member", "owner-read"]) {
      expect(steps[step]).toEqual({ step, status: 0, ok: false, note: "skipped — no member was created" });
    }
    expect(steps.cleanup).toBeUndefined();
    expect(check.memberUrl).toBeUndefined();
  });

  it("fails at post on a closed inbox", async () => {
    const inbox = await openInbox("door-closed");
    await setContainerPublicAppend(inbox, false, authFetch);
    const check = await verifyEnquiries(inbox, { fetch: authFetch });
    expect(check.ok).toBe(false);
    expect(stepsOf(check).post).toMatchObject({ ok: false, status: 401 });
  });
});

/** A request function that records each request's method, URL and conditional header, and each answer's status. */
function recording(): { request: RequestFn; log: { method: string; url: string; ifNoneMatch: string | null; status: number }[] } {
  const log: { method: string; url: string; ifNoneMatch: string | null; status: number }[] = [];
  const request: RequestFn = async (url, init = {}) => {
    const res = await authFetch(url, init);
    log.push({ method: init.method ?? "GET", url, ifNoneMatch: new Headers(init.headers).get("if-none-match"), status: res.status });
    return res;
  };
  return { request, log };
}

describe("reading the inbox", () => {
  it("lists a visitor's post, which nobody else can read, with its time kept in the pod", async () => {
    const inbox = await openInbox("read");
    const member = await visitorPost(inbox, { name: "Ada", email: "ada@example.org", message: "Hello", regarding: [{ "@id": "svc-1" }], consent: true });
    expect((await anonymousFetch(inbox)).status).toBe(401);
    expect((await anonymousFetch(member)).status).toBe(401);
    const modified = new Date((await authFetch(member, { method: "HEAD" })).headers.get("last-modified")!).toISOString();

    const cache = enquiryCache(`read-${crypto.randomUUID()}`);
    const first = await readInbox(inbox, authFetch, cache);
    expect(first.error).toBeUndefined();
    expect(first.enquiries).toHaveLength(1);
    expect(first.enquiries[0]).toMatchObject({
      url: member,
      receivedAt: modified,
      fields: { name: "Ada", email: "ada@example.org", message: "Hello", consent: true },
    });
    expect(first.enquiries[0].status).toBeUndefined();
    expect(await turtleOf(member)).toContain(`"${modified}"^^<http://www.w3.org/2001/XMLSchema#dateTime>`);

    // A device without the cache reads the same time from the pod.
    const fresh = await readInbox(inbox, authFetch);
    expect(fresh.enquiries[0].receivedAt).toBe(modified);
  });

  it("keeps the time and status of a response posted without an id", async () => {
    const inbox = await openInbox("no-id");
    const res = await anonymousFetch(inbox, {
      method: "POST",
      headers: { "Content-Type": "application/ld+json" },
      body: JSON.stringify({ "@context": { "@vocab": professionalServicesVocab() }, "@type": "Enquiry", name: "Nobody" }),
    });
    const member = new URL(res.headers.get("location")!, inbox).toString();
    const cache = enquiryCache(`no-id-${crypto.randomUUID()}`);
    const first = (await readInbox(inbox, authFetch, cache)).enquiries[0];
    expect(await updateEnquiry(member, "replied", undefined, authFetch, cache)).toEqual({ ok: true });
    for (const again of [await readInbox(inbox, authFetch, cache), await readInbox(inbox, authFetch)]) {
      expect(again.enquiries).toEqual([{ ...first, status: "replied" }]);
    }
  });

  it("asks again conditionally, lists the same records, and drops members gone from the pod", async () => {
    const inbox = await openInbox("conditional");
    const older = await visitorPost(inbox, { name: "First", receivedAt: "2026-01-01T10:00:00.000Z" });
    const newer = await visitorPost(inbox, { name: "Second", receivedAt: ["2026-03-01T10:00:00.000Z", "2026-02-01T10:00:00.000Z"] });
    const cache = enquiryCache(`conditional-${crypto.randomUUID()}`)!;
    const first = await readInbox(inbox, authFetch, cache);
    expect(first.enquiries.map((e) => [e.url, e.receivedAt])).toEqual([
      [newer, "2026-02-01T10:00:00.000Z"],
      [older, "2026-01-01T10:00:00.000Z"],
    ]);

    const { request, log } = recording();
    const second = await readInbox(inbox, request, cache);
    expect(second).toEqual(first);
    const members = log.filter((l) => l.url !== inbox);
    expect(members.map((l) => [l.ifNoneMatch !== null, l.status])).toEqual([
      [true, 304],
      [true, 304],
    ]);

    expect((await authFetch(older, { method: "DELETE" })).ok).toBe(true);
    const third = await readInbox(inbox, authFetch, cache);
    expect(third.enquiries.map((e) => e.url)).toEqual([newer]);
    expect(await cache.get(older)).toBeUndefined();
  });

  it("leaves out a member stored in Turtle, and one of another type", async () => {
    const inbox = await openInbox("turtle");
    const turtle = await anonymousFetch(inbox, {
      method: "POST",
      headers: { "Content-Type": TURTLE },
      body: `<#it> a <${professionalServicesVocab()}Enquiry> ; <${professionalServicesVocab()}name> "Turtle" .`,
    });
    expect(turtle.status).toBe(201);
    await visitorPost(inbox, { name: "Not a response" }, "Post");
    const kept = await visitorPost(inbox, { name: "Form", sourceForm: { "@id": "form-1" }, colour: ["red", { "@value": "blue" }], size: "" }, "Submission");
    const cache = enquiryCache(`turtle-${crypto.randomUUID()}`)!;
    const { enquiries } = await readInbox(inbox, authFetch, cache);
    expect(enquiries.map((e) => e.url)).toEqual([kept]);
    expect(enquiries[0]).toMatchObject({ formId: "form-1", values: { name: "Form", colour: ["red", "blue"] } });
    // Unreadable members are remembered as such, so they are not parsed again.
    expect(await cache.get(new URL(turtle.headers.get("location")!, inbox).toString())).toMatchObject({ body: null });
  });

  it("tells a missing inbox and a refused one apart from an empty one", async () => {
    const inbox = await openInbox("errors");
    expect(await readInbox(inbox, authFetch)).toEqual({ enquiries: [] });
    expect(await readInbox(`${pod.pod}no-such-inbox-${crypto.randomUUID()}/`, authFetch)).toEqual({ enquiries: [], error: "container 404" });
    expect(await readInbox(inbox, anonymousFetch)).toEqual({ enquiries: [], error: "container 401" });
    expect(await readInbox("http://127.0.0.1:9/inbox/", authFetch)).toEqual({ enquiries: [], error: "network" });
  });
});

describe("changing a response", () => {
  it("sets a status and a note, and Unread removes the status statement", async () => {
    const inbox = await openInbox("status");
    const member = await visitorPost(inbox, { name: "Grace", message: "Hi" });
    const cache = enquiryCache(`status-${crypto.randomUUID()}`)!;
    await readInbox(inbox, authFetch, cache);

    const note = 'Called back "Tuesday"\nback\\slash\ttab';
    expect(await updateEnquiry(member, "replied", note, authFetch, cache)).toEqual({ ok: true });
    expect((await readInbox(inbox, authFetch)).enquiries[0]).toMatchObject({ status: "replied", note });

    expect(await updateEnquiry(member, undefined, note, authFetch, cache)).toEqual({ ok: true });
    expect(await turtleOf(member)).not.toContain("status");
    const read = (await readInbox(inbox, authFetch, cache)).enquiries[0];
    expect(read.status).toBeUndefined();
    expect(read.note).toBe(note);

    expect(await updateEnquiry(member, undefined, undefined, authFetch, cache)).toEqual({ ok: true });
    expect(await updateEnquiry(member, undefined, undefined, authFetch, cache)).toEqual({ ok: true, noop: true });
  });

  it("reads the member again when another device changed it first", async () => {
    const inbox = await openInbox("conflict");
    const member = await visitorPost(inbox, { name: "Linus" });
    expect(await updateEnquiry(member, "replied", undefined, authFetch)).toEqual({ ok: true });
    const here = enquiryCache(`here-${crypto.randomUUID()}`)!;
    const there = enquiryCache(`there-${crypto.randomUUID()}`)!;
    await readInbox(inbox, authFetch, here);
    await readInbox(inbox, authFetch, there);
    expect(await updateEnquiry(member, "archived", undefined, authFetch, there)).toEqual({ ok: true });

    // This device still holds "replied", which the pod no longer has: the first patch is refused.
    const { request, log } = recording();
    expect(await updateEnquiry(member, undefined, "done", request, here)).toEqual({ ok: true });
    expect(log.filter((l) => l.method === "PATCH").map((l) => l.status)).toEqual([415, 409, 415, 205]);
    const read = (await readInbox(inbox, authFetch)).enquiries[0];
    expect(read.status).toBeUndefined();
    expect(read.note).toBe("done");
  });

  it("deletes a response, and a second deletion finds it gone", async () => {
    const inbox = await openInbox("delete");
    const member = await visitorPost(inbox, { name: "Barbara" });
    const cache = enquiryCache(`delete-${crypto.randomUUID()}`)!;
    await readInbox(inbox, authFetch, cache);
    expect(await deleteEnquiry(member, authFetch, cache)).toEqual({ ok: true });
    expect(await cache.get(member)).toBeUndefined();
    expect((await authFetch(member)).status).toBe(404);
    expect(await deleteEnquiry(member, authFetch, cache)).toEqual({ ok: true });
    expect(await deleteEnquiry(member, anonymousFetch)).toEqual({ ok: false, status: 401 });
    expect((await readInbox(inbox, authFetch, cache)).enquiries).toEqual([]);
  });
});
