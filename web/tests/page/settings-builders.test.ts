// The Settings screen's Builders section in Chromium, signed out: the built-in
// builder, builders installed from the builder publisher on loopback, host
// builders (stand-in host answers), suggested builders, registering a folder,
// and what each kind of builder offers to share, remove or publish.
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests, settle, waitForCommand, type Answer, type HostCall } from "./harness";
import { readShareQr } from "./share-dialog";

const { open, url } = pageTests({ width: 1280, height: 900 });
const INSTALL_BASE = "https://kelvane.app/install";
const PUBLISHED = "https://builders.kelvane.app/microblog";
const BUILT_IN_MANIFEST = new URL("../../../assets/builders/microblog/0.4.0/driftmark.builder.json", import.meta.url);
const ok = (value: unknown): Answer => ({ ok: true, value });
const fail = (error: string): Answer => ({ ok: false, error });

const notification = (page: Page, text: string | RegExp) => page.getByRole("region", { name: /Notifications/ }).getByText(text);
const section = (page: Page) => page.getByRole("region", { name: "Builders" });
const installed = (page: Page) => section(page).getByRole("list", { name: "Installed builders" });
const rowOf = (page: Page, title: string) =>
  installed(page).getByRole("listitem").filter({ has: page.locator(".row-title", { hasText: new RegExp(`^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) }) });
const buttonsOf = async (page: Page, title: string) => (await rowOf(page, title).getByRole("button").allTextContents()).sort();
const calls = (page: Page, cmd: string) =>
  page.evaluate((c) => (window.__hostCalls ?? []).filter((call) => call.cmd === c), cmd) as Promise<HostCall[]>;

async function openSettings(page: Page): Promise<void> {
  await page.goto(url("/settings"));
  await installed(page).or(section(page).getByText("No builders installed.")).waitFor();
  await waitForCommand(page, "platform_kind");
  await settle(page);
}

const LOCAL_V2 = {
  id: "file:///home/ann/builders/theme",
  name: "Theme",
  description: "",
  version: "1.0.0",
  ontology: "https://vocab.kelvane.app/vocab/microblog#",
  v2: { version: "1.1.0", manifestPath: "/home/ann/builders/theme/dist/driftmark.builder.json", modifiedAt: 1_780_000_000 },
};
const LOCAL_V1 = { ...LOCAL_V2, id: "github:ann/old-theme", name: "Old theme", v2: null };

describe("the Builders section", () => {
  it("lists the built-in builder and shares its published feed, with nothing to remove or publish signed out", async () => {
    const { page, errors } = await open();
    await openSettings(page);
    const row = rowOf(page, "Microblog 0.4.0 · built-in");
    await row.getByText("v2 package · builtin:Microblog@0.4.0").waitFor();
    expect(await buttonsOf(page, "Microblog 0.4.0 · built-in")).toEqual(["Share"]);
    await expect(section(page).getByRole("heading", { name: "Suggested" }).count()).resolves.toBe(0);

    await row.getByRole("button", { name: /^Share/ }).click();
    const dialog = page.getByRole("dialog", { name: "Share to phone" });
    const link = `${INSTALL_BASE}?builder=${encodeURIComponent(`${PUBLISHED}/versions.json`)}`;
    await expect(dialog.locator("code").textContent()).resolves.toBe(link);
    await dialog.getByText("Scan this with the phone's camera to install Microblog there.", { exact: false }).waitFor();
    expect((await readShareQr(page)).text).toBe(link);
    expect(errors).toEqual([]);
  });

  it("has nothing to share for a built-in builder whose manifest names no update feed", async () => {
    const { page, errors } = await open();
    const manifest = JSON.parse(await readFile(BUILT_IN_MANIFEST, "utf8")) as Record<string, unknown>;
    delete manifest.updates;
    await page.route("**/builders/microblog/0.4.0/driftmark.builder.json", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(manifest, null, 2) }),
    );
    await openSettings(page);
    await rowOf(page, "Microblog 0.4.0 · built-in").getByRole("button", { name: /^Share/ }).click();
    await notification(page, "Nothing to share").waitFor();
    await notification(page, "Publish the builder first, then share its link.").waitFor();
    await expect(page.getByRole("dialog", { name: "Share to phone" }).count()).resolves.toBe(0);
    expect(errors).toEqual([]);
  });

  it("installs a published builder from its URL, shares and removes it, and the built-in one returns", async () => {
    const { page, errors } = await open();
    await openSettings(page);
    const manifest = `${PUBLISHED}/0.4.0/driftmark.builder.json`;
    await section(page).getByRole("button", { name: "+ Install from URL" }).click();
    const dialog = page.getByRole("dialog", { name: "Install a builder" });
    await dialog.getByLabel("URL").fill(`${PUBLISHED}/versions.json`);
    await dialog.getByRole("button", { name: "Resolve" }).click();
    await dialog.getByRole("button", { name: "Install" }).click();
    await dialog.waitFor({ state: "detached" });

    // The installed copy has the built-in package's bytes, so it stands for it.
    const row = rowOf(page, "Microblog 0.4.0 · published");
    await row.getByText(manifest, { exact: true }).waitFor();
    await expect(rowOf(page, "Microblog 0.4.0 · built-in").count()).resolves.toBe(0);
    expect(await buttonsOf(page, "Microblog 0.4.0 · published")).toEqual(["Remove", "Share"]);

    await row.getByRole("button", { name: /^Share/ }).click();
    const share = page.getByRole("dialog", { name: "Share to phone" });
    await expect(share.locator("code").textContent()).resolves.toBe(`${INSTALL_BASE}?builder=${encodeURIComponent(manifest)}`);
    await share.getByRole("button", { name: "Done" }).click();
    await share.waitFor({ state: "detached" });

    await row.getByRole("button", { name: /^Remove/ }).click();
    await notification(page, "Removed").waitFor();
    await rowOf(page, "Microblog 0.4.0 · built-in").waitFor();
    await expect(rowOf(page, "Microblog 0.4.0 · published").count()).resolves.toBe(0);
    expect(errors).toEqual([]);
  });

  it("shows host builders with their package kind, never to remove, share or publish signed out", async () => {
    const { page, errors } = await open({ list_builders: ok([LOCAL_V2, LOCAL_V1]) });
    await openSettings(page);
    await rowOf(page, "Theme 1.1.0 · local").getByText(`v2 package · ${LOCAL_V2.id}`, { exact: true }).waitFor();
    await rowOf(page, "Old theme 1.0.0 · local").getByText(LOCAL_V1.id, { exact: true }).waitFor();
    expect(await buttonsOf(page, "Theme 1.1.0 · local")).toEqual([]);
    expect(await buttonsOf(page, "Old theme 1.0.0 · local")).toEqual([]);
    // Host builders come first, the built-in one last.
    await expect(installed(page).locator(".row-title").allTextContents()).resolves.toEqual([
      "Theme 1.1.0 · local",
      "Old theme 1.0.0 · local",
      "Microblog 0.4.0 · built-in",
    ]);
    expect(errors).toEqual([]);
  });

  it("says when the builder list can't be read", async () => {
    const { page } = await open();
    await page.goto(url("/"));
    // A newer schema on this device than the page knows: every read of the store fails.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const req = indexedDB.open("driftmark-builders", 7);
          req.onsuccess = () => (req.result.close(), resolve());
          req.onerror = () => reject(req.error);
        }),
    );
    await page.goto(url("/settings"));
    // The window may lay itself out again once as it opens, which loads the list a second time.
    await notification(page, "Failed to load builders").first().waitFor();
    await notification(page, /less than the existing version/).first().waitFor();
    await section(page).getByText("Loading…").waitFor();
  });

  it.each<[string, Answer, string, string]>([
    ["installs a suggested builder", ok({ ...LOCAL_V1, name: "Theme" }), "Installed", "Theme"],
    ["reports a suggested builder that won't install", fail("clone github:ann/theme: repository not found"), "Install failed", "clone github:ann/theme: repository not found"],
  ])("%s", async (_name, answer, title, description) => {
    const { page, errors } = await open({ default_builders: ok(["github:ann/theme"]), install_builder: answer });
    await openSettings(page);
    await section(page).getByRole("heading", { name: "Suggested" }).waitFor();
    const suggested = section(page).getByRole("list", { name: "Suggested" });
    await suggested.locator("code").getByText("github:ann/theme").waitFor();
    const listed = (await calls(page, "list_builders")).length;
    await suggested.getByRole("button", { name: /^Install/ }).click();
    await notification(page, title).waitFor();
    await notification(page, description).waitFor();
    expect((await calls(page, "install_builder")).map((c) => c.args)).toEqual([{ url: "github:ann/theme" }]);
    if (title === "Installed") await expect.poll(async () => (await calls(page, "list_builders")).length).toBe(listed + 1);
    expect(errors).toEqual([]);
  });

  it("takes a failing suggestion list as none", async () => {
    const { page, errors } = await open({ default_builders: fail("no suggestions here") });
    await openSettings(page);
    await rowOf(page, "Microblog 0.4.0 · built-in").waitFor();
    await expect(section(page).getByRole("heading", { name: "Suggested" }).count()).resolves.toBe(0);
    await expect(notification(page, "no suggestions here").count()).resolves.toBe(0);
    expect(errors).toEqual([]);
  });

  it.each<[string, Answer, Answer, { title: string; description: string } | undefined]>([
    ["registers a chosen folder", ok("/home/ann/builders/theme"), ok(LOCAL_V2), { title: "Registered", description: "Theme" }],
    [
      "reports a folder that won't register",
      ok("/home/ann/empty"),
      fail("read /home/ann/empty/driftmark.builder.json: No such file or directory"),
      { title: "Register failed", description: "read /home/ann/empty/driftmark.builder.json: No such file or directory" },
    ],
    ["does nothing when the picker is cancelled", ok(null), ok(LOCAL_V2), undefined],
  ])("%s", async (_name, picked, registered, expected) => {
    const { page, errors } = await open({ dialog_open: picked, register_local_builder: registered });
    await openSettings(page);
    await section(page).getByRole("button", { name: "+ Add local path" }).click();
    await waitForCommand(page, "dialog_open");
    const [picker] = await calls(page, "dialog_open");
    expect(picker.args.directory).toBe(true);
    if (expected) {
      await notification(page, expected.title).waitFor();
      await notification(page, expected.description).waitFor();
      expect((await calls(page, "register_local_builder")).map((c) => c.args)).toEqual([{ path: (picked as { value: string }).value }]);
    } else {
      await settle(page);
      expect(await calls(page, "register_local_builder")).toEqual([]);
    }
    expect(errors).toEqual([]);
  });

  it("offers neither Share nor a local path off the desktop", async () => {
    const { page, errors } = await open({ platform_kind: ok("mobile") });
    await openSettings(page);
    await rowOf(page, "Microblog 0.4.0 · built-in").waitFor();
    expect(await buttonsOf(page, "Microblog 0.4.0 · built-in")).toEqual([]);
    await expect(section(page).getByRole("button", { name: "+ Add local path" }).count()).resolves.toBe(0);
    await section(page).getByRole("button", { name: "+ Install from URL" }).waitFor();
    expect(errors).toEqual([]);
  });
});
