// Application updates in Chromium under the stand-in host: the version line's
// manual check on the Settings screen, and the automatic check once a day at start.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests, settle, waitForCommand, type Answer } from "./harness";

const { open, url } = pageTests({ width: 1280, height: 900 });

const UPDATE = { version: "0.2.0", currentVersion: "0.1.0", notes: "", date: "2026-01-01T00:00:00Z", installable: true };
const MB = 1024 * 1024;
// What the host's updater sends while it downloads: two attempts, the second from scratch.
const DOWNLOAD_EVENTS = [
  { event: "Started", data: { contentLength: 2 * MB } },
  { event: "Progress", data: { chunkLength: MB } },
  { event: "Progress", data: { chunkLength: MB / 2 } },
  { event: "Started", data: { contentLength: 2 * MB } },
  { event: "Progress", data: { chunkLength: MB } },
  { event: "Finished" },
].map((payload) => ({ event: "updater://download", payload }));

const installing: Record<string, Answer> = {
  updater_check: { ok: true, value: UPDATE },
  updater_download_and_install: { ok: true, value: null, events: DOWNLOAD_EVENTS },
};

const notifications = (page: Page) => page.getByRole("region", { name: /Notifications/ });
const count = (page: Page, cmd: string) => page.evaluate((c) => window.__hostCalls!.filter((call) => call.cmd === c).length, cmd);
const today = () => new Date().toISOString().slice(0, 10);

/** The automatic check already ran today, so only the manual one talks to the updater. */
async function openSettings(answers: Record<string, Answer>) {
  const opened = await open(answers);
  await opened.page.addInitScript((day) => localStorage.setItem("driftmark.appCheck", day), today());
  await opened.page.goto(url("/settings"));
  await opened.page.getByRole("heading", { name: "Settings" }).waitFor();
  return opened;
}

describe("the version line", () => {
  it("shows v and the host's version, and a check for updates on the desktop", async () => {
    const { page } = await openSettings({ app_version: { ok: true, value: "1.4.2" } });
    const line = page.locator(".settings-version");
    await line.getByText("v1.4.2").waitFor();
    await line.getByRole("button", { name: "Check for updates" }).waitFor();
    expect(await count(page, "updater_check")).toBe(0);
  });

  it("shows nothing before the version while the host can't say it, and no check off the desktop", async () => {
    const { page } = await openSettings({ app_version: { ok: false, error: "no version" }, platform_kind: { ok: true, value: "mobile" } });
    await waitForCommand(page, "app_version");
    await settle(page);
    const line = page.locator(".settings-version");
    expect((await line.textContent())?.trim()).toBe("");
    expect(await line.getByRole("button").count()).toBe(0);
  });
});

describe("the manual update check", () => {
  it("reads Checking… while it runs and ignores a second press", async () => {
    const { page } = await openSettings({ updater_check: { ok: true, value: null, delayMs: 1500 } });
    await page.getByRole("button", { name: "Check for updates" }).click();
    const busy = page.getByRole("button", { name: "Checking…" });
    await busy.waitFor();
    expect(await busy.isDisabled()).toBe(true);
    await busy.click({ force: true });
    await notifications(page).getByText("Up to date").waitFor();
    await page.getByRole("button", { name: "Check for updates" }).waitFor();
    expect(await count(page, "updater_check")).toBe(1);
  });

  it("installs what it finds, then restarts into it", async () => {
    const { page, errors } = await openSettings({ ...installing, process_restart: { ok: true, value: null } });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await waitForCommand(page, "process_restart");
    const sent = await page.evaluate(() => window.__hostCalls!.map((c) => c.cmd).filter((c) => c.startsWith("updater_") || c === "process_restart"));
    expect(sent).toEqual(["updater_check", "updater_download_and_install", "process_restart"]);
    expect(await notifications(page).getByText(/installed/).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it.each([
    ["the check", { updater_check: { ok: false, error: "update feed: 503" } }, "update feed: 503"],
    ["the download", { ...installing, updater_download_and_install: { ok: false, error: "signature mismatch" } }, "signature mismatch"],
  ])("says it couldn't update when %s fails, without restarting", async (_name, answers, message) => {
    const { page } = await openSettings(answers as Record<string, Answer>);
    await page.getByRole("button", { name: "Check for updates" }).click();
    await notifications(page).getByText("Couldn't update the app").waitFor();
    await notifications(page).getByText(message).waitFor();
    expect(await count(page, "process_restart")).toBe(0);
    await page.getByRole("button", { name: "Check for updates" }).waitFor();
  });

  it("leaves a system package's update to the package manager", async () => {
    const { page } = await openSettings({ updater_check: { ok: true, value: { ...UPDATE, installable: false } } });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await notifications(page).getByText("Kelvane 0.2.0 is available").waitFor();
    await notifications(page).getByText("Your package manager updates it.").waitFor();
    expect(await count(page, "updater_download_and_install")).toBe(0);
    expect(await count(page, "process_restart")).toBe(0);
  });
});

describe("the automatic update check", () => {
  it("installs an update once a day without restarting, counting each download from its start", async () => {
    const { page } = await open(installing);
    const logged: string[] = [];
    page.on("console", (m) => m.text().startsWith("[updater] downloaded") && logged.push(m.text()));
    await page.goto(url("/"));
    await notifications(page).getByText("Kelvane 0.2.0 installed").waitFor();
    await notifications(page).getByText("Relaunch to use it").waitFor();
    expect(logged).toEqual(["[updater] downloaded 1.0 MB", "[updater] downloaded 1.5 MB", "[updater] downloaded 1.0 MB"]);
    expect(await count(page, "process_restart")).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("driftmark.appCheck"))).toBe(today());

    // A second start the same day asks nothing.
    await page.reload();
    await page.getByRole("heading", { name: "Kelvane" }).waitFor();
    await waitForCommand(page, "platform_kind");
    await settle(page);
    expect(await count(page, "updater_check")).toBe(0);
  });

  it("stores the day before checking, so a failed check isn't repeated that day", async () => {
    const { page } = await open({ updater_check: { ok: false, error: "update feed: unreachable" } });
    const warned: string[] = [];
    page.on("console", (m) => m.type() === "warning" && warned.push(m.text()));
    await page.goto(url("/"));
    await waitForCommand(page, "updater_check");
    await expect.poll(() => warned.some((w) => w.startsWith("[updater] update check failed"))).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("driftmark.appCheck"))).toBe(today());
    // Quietly: no notification.
    expect(await notifications(page).getByText(/update/i).count()).toBe(0);

    await page.reload();
    await waitForCommand(page, "platform_kind");
    await settle(page);
    expect(await count(page, "updater_check")).toBe(0);
  });

  it("leaves a system package's update to the package manager", async () => {
    const { page } = await open({ ...installing, updater_check: { ok: true, value: { ...UPDATE, installable: false } } });
    await page.goto(url("/"));
    await notifications(page).getByText("Kelvane 0.2.0 is available").waitFor();
    await notifications(page).getByText("Your package manager updates it.").waitFor();
    expect(await count(page, "updater_download_and_install")).toBe(0);
    expect(await notifications(page).getByText(/installed/).count()).toBe(0);
  });

  it("checks again on a later day", async () => {
    const { page } = await open({ updater_check: { ok: true, value: null } });
    await page.addInitScript(() => localStorage.setItem("driftmark.appCheck", "2000-01-01"));
    await page.goto(url("/"));
    await waitForCommand(page, "updater_check");
    await expect.poll(() => page.evaluate(() => localStorage.getItem("driftmark.appCheck"))).toBe(today());
    expect(await notifications(page).getByText("Up to date").count()).toBe(0);
  });

  it("does nothing off the desktop", async () => {
    const { page } = await open({ ...installing, platform_kind: { ok: true, value: "mobile" } });
    await page.goto(url("/"));
    await waitForCommand(page, "platform_kind");
    await settle(page);
    expect(await count(page, "updater_check")).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("driftmark.appCheck"))).toBeNull();
  });
});
