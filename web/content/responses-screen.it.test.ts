// From the visitor's form to the owner's Responses screen: the built UI in
// Chromium, signed in to the real Solid server, opens a site's inbox after the
// door check; the site, built by the real builder in the page's sandbox, is
// served from another loopback origin, where a visitor sends its form; the
// owner then reads, marks, annotates and deletes what arrived.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Browser, BrowserContext, ConsoleMessage, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { expand, JSON_LD } from "../lib";
import { listContainerTree } from "../pod";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { openSignedInApp, type SignedInApp } from "../tests/it/page-sign-in";
import { authFetch, signInForTest } from "../tests/it/signed-in";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { startStaticHost, type StaticHost } from "../tests/it/static-host";
import { makeSiteOnScreen, readItem } from "../tests/page/sites";

const VOCAB = "https://vocab.kelvane.app/vocab/professional-services/#";
const TITLE = "Pottery Notes";
const VISITOR = { name: "Ann Visitor", email: "ann@example.org", message: "Do you take commissions?\nThanks!" };
const NOTE = "Called back on Tuesday";
// A read of the inbox is several requests to the pod; a loaded machine takes longer than a second.
const eventually = <T>(probe: () => Promise<T>) => expect.poll(probe, { timeout: 15_000 });

let account: PodAccount;
let owner: SignedInApp;
let browser: Browser;
let app: SignedInApp["app"];
let nodeSession: LoopbackHost;
let visitorHost: StaticHost;
let visitorRoot: string;
let page: Page;
let siteId: string;
let inbox: string;
/** What any page of the test raised or logged as an error. */
const errors: string[] = [];
/** Requests the pages tried to send off the machine (refused). */
const outside: string[] = [];

function watch(p: Page, who: string): void {
  p.on("pageerror", (e) => errors.push(`[${who}] ${e.message}`));
  p.on("console", (m: ConsoleMessage) => {
    if (m.type() !== "error") return;
    // The browser's own line for every answer that isn't 2xx: the door check's
    // refused probes, sync checkpoints not made yet. The page reads those answers.
    if (m.text().startsWith("Failed to load resource: the server responded with a status of")) return;
    errors.push(`[${who}] ${m.text()} (${m.location().url})`);
  });
}

async function keepOnLoopback(context: BrowserContext): Promise<void> {
  await context.route("**/*", (route) => {
    const { hostname } = new URL(route.request().url());
    if (hostname === "127.0.0.1" || hostname === "localhost") return route.continue();
    outside.push(route.request().url());
    return route.abort();
  });
}

beforeAll(async () => {
  const pod = inject("pod");
  // An account of this file's own, so no other test's sites sync into the page.
  account = await createAccount(pod.base, `responses-${crypto.randomUUID().slice(0, 8)}`);
  visitorRoot = mkdtempSync(join(tmpdir(), "responses-visitor-"));
  [owner, visitorHost, nodeSession] = await Promise.all([
    openSignedInApp(account, {
      settings: { syncServer: inject("syncServer").gateway },
      prepare: async (context, p) => {
        await keepOnLoopback(context);
        watch(p, "owner");
      },
    }),
    startStaticHost(visitorRoot),
    // The same owner in this process, to look at the pod past the page.
    signInForTest(account),
  ]);
  ({ browser, app, page } = owner);
  siteId = await makeSiteOnScreen(page, app.url, TITLE, "Microblog");
  inbox = `${account.pod}driftmark-inbox/${siteId}/`;
});

afterEach(() => {
  expect(errors, "errors the pages raised or logged").toEqual([]);
  expect(outside, "requests off the machine").toEqual([]);
});

afterAll(async () => {
  await owner?.close();
  await visitorHost?.close();
  await nodeSession?.close();
  if (visitorRoot) rmSync(visitorRoot, { recursive: true, force: true });
});

const notification = (text: string) => page.getByRole("region", { name: /Notifications/ }).getByText(text, { exact: true });
const responsesRow = () => page.getByRole("link", { name: /^Responses/ }).locator(".row-subtitle");
const bar = () => page.locator(".responses-bar");
const card = () => page.getByRole("listitem", { name: VISITOR.name });

/** The member's response node on the pod as its owner reads it, or the status of the read. */
async function onPod(member: string): Promise<Record<string, unknown[]> | number> {
  const res = await authFetch(member, { headers: { Accept: JSON_LD } });
  if (!res.ok) return res.status;
  const nodes = await expand(JSON.parse(await res.text()), { base: member });
  const node = nodes.find((n) => (n["@type"] as string[] | undefined)?.includes(VOCAB + "Enquiry"))!;
  return Object.fromEntries(
    Object.entries(node)
      .filter(([key]) => key.startsWith(VOCAB))
      .map(([key, values]) => [key.slice(VOCAB.length), (values as { "@value": unknown }[]).map((v) => v["@value"])]),
  );
}

describe("a visitor's response, from the form to the owner's screen", () => {
  let member: string;
  let sentBetween: [number, number];

  it("turns responses on only once the door check has passed on the pod", async () => {
    await page.goto(`${app.url}/sites/${siteId}/publish`);
    await page.getByRole("heading", { name: "Publish", level: 1 }).waitFor();
    const row = page.locator("label.switch-row", { hasText: "Accept responses — visitors send form responses into your pod; only you can read them" });
    const responses = row.getByRole("switch");
    expect(await responses.getAttribute("aria-checked")).toBe("false");

    await responses.click();
    await page.getByText("Door check passed: visitors can send, nobody can read what landed.", { exact: true }).waitFor();
    await notification("Responses are on").waitFor();
    await notification("Republish to show the form").waitFor();
    expect(await responses.getAttribute("aria-checked")).toBe("true");
    await page.getByText("The form appears after your next publish —").waitFor();
    expect(await page.getByRole("button", { name: "republish now" }).isEnabled()).toBe(true);

    expect(await readItem(page, siteId, siteId)).toMatchObject({ inbox, enquiriesOpen: true });
    // The check cleaned up after itself, and the door really is one-way.
    expect(await listContainerTree(inbox, authFetch)).toEqual([]);
    const anonymous = await fetch(inbox, { headers: { Accept: JSON_LD }, cache: "no-store" });
    expect([401, 403]).toContain(anonymous.status);
  });

  it("lets a visitor of the site, built from its graph and served from another origin, send the form into the inbox", async () => {
    const siteUrl = `${visitorHost.url}/`;
    const files = await page.evaluate(async ([id, url]) => {
      const { build, invoke } = (window as any).__kelvane;
      const builder = (await build.listAvailableBuilders()).find((b: { source: string }) => b.source === "builtin");
      const doc = await build.siteBuildGraph(id, url);
      const { files } = await build.buildWithBuilder({ builder, doc, invoke, loadPackage: (b: unknown) => build.loadPackage(b) });
      return build.buildFiles(files) as { relPath: string; base64: string }[];
    }, [siteId, siteUrl] as const);
    expect(files.map((f) => f.relPath)).toContain("contact/enquiry.js");
    for (const { relPath, base64 } of files) {
      mkdirSync(dirname(join(visitorRoot, relPath)), { recursive: true });
      writeFileSync(join(visitorRoot, relPath), Buffer.from(base64, "base64"));
    }
    // Another origin than the app's and the pod's, as a published site would be.
    expect(new Set([new URL(siteUrl).origin, app.url, new URL(account.pod).origin]).size).toBe(3);

    const visitorContext = await browser.newContext();
    await keepOnLoopback(visitorContext);
    // The site's default Octothorpes server is outside and can't run here: a stand-in answers the page's preload of it.
    await visitorContext.route("https://octothorp.es/**", (route) =>
      route.fulfill({ contentType: "application/json", body: "{}", headers: { "Access-Control-Allow-Origin": "*" } }),
    );
    const visitor = await visitorContext.newPage();
    watch(visitor, "visitor");
    // The static host serves files only, not a folder's index.
    await visitor.goto(`${siteUrl}contact/index.html`);
    await eventually(() => visitor.getByRole("button", { name: "Send" }).isEnabled()).toBe(true);
    await visitor.getByLabel("Name", { exact: true }).fill(VISITOR.name);
    await visitor.getByLabel("Email", { exact: true }).fill(VISITOR.email);
    await visitor.getByLabel("Message", { exact: true }).fill(VISITOR.message);
    await visitor.getByLabel(/^I agree/).check();
    const before = Date.now();
    await visitor.getByRole("button", { name: "Send" }).click();
    await eventually(() => visitor.getByRole("status").textContent()).toBe("Thank you — your message was sent.");
    sentBetween = [before, Date.now()];
    await visitorContext.close();

    const listed = await listContainerTree(inbox, authFetch);
    expect(listed).toHaveLength(1);
    member = inbox + listed[0];
  });

  it("counts it unread on the site overview, and lists it on the Responses screen", async () => {
    expect(member).toBeDefined();
    await page.getByRole("link", { name: "Site", exact: true }).click();
    await page.getByRole("heading", { name: TITLE, level: 1 }).waitFor();
    await eventually(() => responsesRow().textContent()).toBe("1 unread");

    await page.getByRole("link", { name: /^Responses/ }).click();
    await page.getByRole("heading", { name: "Responses", level: 1 }).waitFor();
    expect(await page.getByRole("link", { name: TITLE }).getAttribute("href")).toBe(`/sites/${siteId}`);
    await eventually(() => bar().textContent()).toBe("1 response, 1 unread");
    expect(await page.getByRole("list", { name: "Responses" }).getByRole("listitem").count()).toBe(1);

    const response = card();
    expect(await response.locator(".response-name").textContent()).toBe(VISITOR.name);
    expect(await response.locator(".badge").textContent()).toBe("Unread");
    expect(await response.locator(".response-message").textContent()).toBe(VISITOR.message);
    expect(await response.getByLabel("Status").inputValue()).toBe("");
    // The arrival is the pod's time of the member, shown in local time.
    const arrival = await response.locator(".row-subtitle").textContent();
    const candidates = await page.evaluate(([from, to]) => {
      const out: string[] = [];
      for (let s = Math.floor(from / 1000) - 1; s <= Math.ceil(to / 1000); s++) out.push(`Received ${new Date(s * 1000).toLocaleString()}`);
      return out;
    }, sentBetween);
    expect(candidates).toContain(arrival);
    const detail = (label: string) => response.locator(".response-detail", { has: page.locator("dt", { hasText: label }) }).locator("dd");
    expect(await detail("Email").textContent()).toBe(VISITOR.email);
    expect(await detail("From").textContent()).toBe(`${visitorHost.url}/contact/index.html`);
    expect(await response.getByRole("link", { name: "Reply" }).getAttribute("href")).toBe(
      `mailto:ann%40example.org?subject=Your%20enquiry&body=${encodeURIComponent(VISITOR.message)}`,
    );
    // The first read wrote the arrival into the response, so every device shows the same.
    const stored = await onPod(member);
    expect(typeof stored === "object" && stored.receivedAt).toHaveLength(1);
  });

  it("marks it replied on the pod, and the count follows", async () => {
    await card().getByLabel("Status").selectOption("replied");
    await eventually(() => bar().textContent()).toBe("1 response, 0 unread");
    expect(await card().locator(".badge").count()).toBe(0);
    expect(await card().getByLabel("Status").inputValue()).toBe("replied");
    expect(await onPod(member)).toMatchObject({ name: [VISITOR.name], status: ["replied"] });
  });

  it("saves a note only once it differs, and keeps it across a reload", async () => {
    const save = card().getByRole("button", { name: "Save note" });
    const note = card().getByLabel("Note");
    expect(await note.getAttribute("placeholder")).toBe("Note (only you see this)");
    expect(await save.isDisabled()).toBe(true);
    await note.fill(NOTE);
    expect(await save.isEnabled()).toBe(true);
    await note.fill("");
    expect(await save.isDisabled()).toBe(true);
    await note.fill(NOTE);
    await save.click();
    await notification("Note saved").waitFor();
    await eventually(() => save.isDisabled()).toBe(true);
    // The note went beside the status, which stayed.
    expect(await onPod(member)).toMatchObject({ status: ["replied"], note: [NOTE] });

    await page.reload();
    await eventually(() => bar().textContent()).toBe("1 response, 0 unread");
    expect(await card().getByLabel("Note").inputValue()).toBe(NOTE);
    expect(await card().getByRole("button", { name: "Save note" }).isDisabled()).toBe(true);
    expect(await card().getByLabel("Status").inputValue()).toBe("replied");
  });

  it("deletes it for good after asking, from the pod too", async () => {
    await card().getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete" });
    await dialog.getByText("Delete this response for good?", { exact: true }).waitFor();
    // Cancelling keeps it.
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await card().count()).toBe(1);

    await card().getByRole("button", { name: "Delete" }).click();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No responses yet.", { exact: true }).waitFor();
    await notification("Response deleted").waitFor();
    expect(await onPod(member)).toBe(404);
    expect(await listContainerTree(inbox, authFetch)).toEqual([]);

    await page.getByRole("link", { name: TITLE }).click();
    await page.getByRole("heading", { name: TITLE, level: 1 }).waitFor();
    await eventually(() => responsesRow().textContent()).toBe("0 unread");
  });
});
