// A visitor sends the contact form of a built microblog from another origin,
// in Chromium, into an inbox of the real Solid server; the owner reads it, and
// nobody else can.
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { expand, JSON_LD } from "../../lib";
import { ensureContainer, listContainerTree, setContainerPublicAppend } from "../../pod";
import type { LoopbackHost } from "../../tests/it/loopback-host";
import { authFetch, signInForTest } from "../../tests/it/signed-in";
import { startStaticHost, type StaticHost } from "../../tests/it/static-host";
import { launchChromium } from "../../tests/page/harness";
import { buildSite, config, post } from "./fixtures";

const pod = inject("pod");
const VOCAB = "https://vocab.kelvane.app/vocab/professional-services/#";
const PACKAGE_ASSETS = fileURLToPath(new URL("../../../assets/builders/microblog/0.4.0/assets/", import.meta.url));
const inbox = `${pod.pod}driftmark-inbox/contact-${crypto.randomUUID().slice(0, 8)}/`;
const THANKS = "Thank you — your message was sent.";
const FAILED = "Your message couldn't be sent. What you wrote is still here: please try again later.";

let loopback: LoopbackHost;
let host: StaticHost;
let root: string;
let browser: Browser;
const pageErrors: string[] = [];

beforeAll(async () => {
  [loopback, browser] = await Promise.all([signInForTest(pod), launchChromium()]);
  await ensureContainer(`${pod.pod}driftmark-inbox/`, authFetch);
  await ensureContainer(inbox, authFetch);
  await setContainerPublicAppend(inbox, true, authFetch);

  root = mkdtempSync(join(tmpdir(), "contact-site-"));
  host = await startStaticHost(root);
  // Another origin than the pod's (http://localhost:PORT/), as a published site would be.
  expect(new URL(host.url).origin).not.toBe(new URL(pod.pod).origin);
  const site = buildSite([config({ siteUrl: host.url + "/", enquiriesOpen: true, inbox }), post("a")]);
  for (const [path, body] of site) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), body);
  }
  cpSync(PACKAGE_ASSETS, join(root, "assets"), { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await host?.close();
  await loopback?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

async function openForm(): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  page.on("pageerror", (e) => pageErrors.push(e.message));
  // The static host serves files only, not a folder's index.
  await page.goto(`${host.url}/contact/index.html`);
  // The script has taken over once it enables the button.
  await expect.poll(() => page.getByRole("button", { name: "Send" }).isEnabled()).toBe(true);
  return page;
}

async function fill(page: Page, values: { name: string; email: string; message: string }): Promise<void> {
  await page.getByLabel("Name", { exact: true }).fill(values.name);
  await page.getByLabel("Email", { exact: true }).fill(values.email);
  await page.getByLabel("Message", { exact: true }).fill(values.message);
  await page.getByLabel(/^I agree/).check();
}

const members = () => listContainerTree(inbox, authFetch);

describe("the contact form against the pod's inbox", () => {
  let member: string;

  it("sends an Enquiry that lands in the inbox, and the visitor is thanked", async () => {
    const page = await openForm();
    await fill(page, { name: "Ann Visitor", email: "ann@example.org", message: "Do you take commissions?\nThanks!" });
    await page.getByRole("button", { name: "Send" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(THANKS);
    expect(await page.getByLabel("Message", { exact: true }).inputValue()).toBe("");
    await page.context().close();

    const listed = await members();
    expect(listed.length).toBe(1);
    member = inbox + listed[0]!;
    const res = await authFetch(member, { headers: { Accept: JSON_LD } });
    expect(res.status).toBe(200);
    const [node] = (await expand(JSON.parse(await res.text()), { base: member })).filter((n) => (n["@type"] as string[] | undefined)?.includes(VOCAB + "Enquiry"));
    expect(node, "an Enquiry node").toBeDefined();
    expect(node!["@id"]).toMatch(/^urn:uuid:[0-9a-f-]{36}$/);
    const value = (key: string) => ((node![VOCAB + key] as { "@value": unknown }[] | undefined) ?? []).map((v) => v["@value"]);
    expect(value("name")).toEqual(["Ann Visitor"]);
    expect(value("email")).toEqual(["ann@example.org"]);
    expect(value("message")).toEqual(["Do you take commissions?\nThanks!"]);
    expect(value("sourcePage")).toEqual([`${host.url}/contact/index.html`]);
    expect(value("consent")[0]).toMatch(/^I agree that my name, email address and message/);
    const sentAt = value("sentAt")[0] as string;
    expect(Math.abs(Date.parse(sentAt) - Date.now())).toBeLessThan(120_000);
  });

  it("keeps the inbox and what landed in it from anybody but the owner", async () => {
    expect(member).toBeDefined();
    for (const url of [inbox, member]) {
      const res = await fetch(url, { headers: { Accept: JSON_LD }, cache: "no-store" });
      expect([401, 403], url).toContain(res.status);
    }
  });

  it("shows the failure and keeps every field while the inbox refuses", async () => {
    await setContainerPublicAppend(inbox, false, authFetch);
    const page = await openForm();
    const typed = { name: "Bo Visitor", email: "bo@example.org", message: "Second try." };
    await fill(page, typed);
    await page.getByRole("button", { name: "Send" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(FAILED);
    expect(await page.getByLabel("Name", { exact: true }).inputValue()).toBe(typed.name);
    expect(await page.getByLabel("Email", { exact: true }).inputValue()).toBe(typed.email);
    expect(await page.getByLabel("Message", { exact: true }).inputValue()).toBe(typed.message);
    expect(await page.getByLabel(/^I agree/).isChecked()).toBe(true);
    expect(await page.getByRole("button", { name: "Send" }).isEnabled()).toBe(true);
    await page.context().close();
    expect(await members()).toHaveLength(1);
  });

  it("raised no script errors on the page", () => {
    expect(pageErrors).toEqual([]);
  });
});
