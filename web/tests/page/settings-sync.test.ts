// The Settings screen in Chromium, signed out: the account lines, the sync
// status and server form, and the agent endpoint's switch.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests, settle, waitForCommand, type Answer } from "./harness";

const { open, url } = pageTests({ width: 1280, height: 900 });

const notifications = (page: Page) => page.getByRole("region", { name: /Notifications/ });
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const callsOf = (page: Page, cmd: string) =>
  page.evaluate((c) => window.__hostCalls!.filter((call) => call.cmd === c).map((call) => call.args), cmd);

async function openSettings(answers: Record<string, Answer> = {}) {
  const opened = await open(answers);
  await opened.page.goto(url("/settings"));
  await opened.page.getByRole("heading", { name: "Settings" }).waitFor();
  return opened;
}

describe("the account section", () => {
  it("offers sign-in and the explanation when nobody is signed in", async () => {
    const { page, errors } = await openSettings({ opener_open_url: { ok: true, value: null } });
    const section = page.getByRole("region", { name: "Account" });
    await section.getByText("No account logged in.").waitFor();
    expect(await section.getByRole("button", { name: "Sign Out" }).count()).toBe(0);
    await section.getByRole("link", { name: "Learn more" }).click();
    await waitForCommand(page, "opener_open_url");
    expect((await callsOf(page, "opener_open_url"))[0].url).toMatch(/^https:\/\//);
    // The page itself did not leave.
    expect(new URL(page.url()).pathname).toBe("/settings");
    await section.getByRole("link", { name: "Sign In" }).click();
    await page.waitForURL(/\/login$/);
    expect(errors).toEqual([]);
  });
});

describe("the sync section", () => {
  it("asks for a sign-in and has no problems or conflicts to show", async () => {
    const { page } = await openSettings();
    const section = page.getByRole("region", { name: "Sync" });
    await section.getByText("Sign in to sync.").waitFor();
    await section.getByText("No sync problems.").waitFor();
    expect(await section.getByRole("heading", { name: "Conflicts" }).count()).toBe(0);
    expect(await section.getByRole("button", { name: "Clear this device's data" }).count()).toBe(0);
  });

  it("refuses an address it can't use, marking the field and changing nothing", async () => {
    const { page } = await openSettings();
    const form = page.getByRole("form", { name: "Sync server" });
    const field = form.getByLabel("Sync server");
    const before = await field.inputValue();
    expect(before).toMatch(/^https?:\/\//);
    for (const bad of ["http://sync.example.com", "https://me:secret@sync.example", "https://sync.example/?db=1", "not a url"]) {
      await field.fill(bad);
      await form.getByRole("button", { name: "Save" }).click();
      await form.getByText("Use a plain https:// address (no query, # or user name).").waitFor();
      expect(await field.getAttribute("aria-invalid")).toBe("true");
      expect(await field.inputValue()).toBe(bad);
    }
    expect(await stored(page, "driftmark.syncServer")).toBeNull();
    await settle(page);
    expect(await notifications(page).getByRole("listitem").count()).toBe(0);
  });

  it("saves a new address, says so only when it changed, and clears it back to the default", async () => {
    const { page } = await openSettings();
    const form = page.getByRole("form", { name: "Sync server" });
    const field = form.getByLabel("Sync server");
    const defaultAddress = await field.inputValue();
    const save = () => form.getByRole("button", { name: "Save" }).click();

    // Unchanged: nothing to say.
    await save();
    await settle(page);
    expect(await notifications(page).getByText(/Sync server/).count()).toBe(0);

    await field.fill("  https://sync.example.org/// ");
    await save();
    await notifications(page).getByText("Sync server saved").waitFor();
    await notifications(page).getByText("https://sync.example.org", { exact: true }).waitFor();
    expect(await field.inputValue()).toBe("https://sync.example.org");
    expect(await field.getAttribute("aria-invalid")).toBeNull();
    expect(await stored(page, "driftmark.syncServer")).toBe("https://sync.example.org");

    // The same address again, typed differently: no change, no notification.
    await field.fill("https://sync.example.org/");
    await save();
    await settle(page);
    expect(await notifications(page).getByText("Sync server saved").count()).toBe(1);
    expect(await field.inputValue()).toBe("https://sync.example.org");

    await field.fill("");
    await save();
    await notifications(page).getByText("Sync server cleared").waitFor();
    expect(await field.inputValue()).toBe(defaultAddress);
    expect(await stored(page, "driftmark.syncServer")).toBeNull();
  });

  it("clears a refusal once a good address is saved", async () => {
    const { page } = await openSettings();
    const form = page.getByRole("form", { name: "Sync server" });
    const field = form.getByLabel("Sync server");
    await field.fill("ftp://sync.example");
    await form.getByRole("button", { name: "Save" }).click();
    await form.getByText("Use a plain https:// address (no query, # or user name).").waitFor();
    await field.fill("http://127.0.0.1:5984");
    await form.getByRole("button", { name: "Save" }).click();
    await notifications(page).getByText("Sync server saved").waitFor();
    expect(await form.getByRole("alert").count()).toBe(0);
    expect(await stored(page, "driftmark.syncServer")).toBe("http://127.0.0.1:5984");
  });
});

const STATUS_ON = { enabled: true, port: 4321, running: true, url: "http://127.0.0.1:4321/mcp" };

describe("the agent endpoint switch", () => {
  it("switches on: stores the flag, tells the host, then shows the address it reports", async () => {
    const { page, errors } = await openSettings({
      mcp_status: { ok: true, value: STATUS_ON },
      mcp_set_enabled: { ok: true, value: true },
    });
    const section = page.getByRole("region", { name: "Agent access" });
    const toggle = section.getByRole("switch", { name: "Local MCP endpoint" });
    await section.getByText("Off — the endpoint answers nothing.").waitFor();
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    await section.getByText(/Lets an agent on this device \(Claude Code, …\) read and write this app's sites over MCP/).waitFor();
    await waitForCommand(page, "mcp_status");

    await toggle.click();
    await section.getByText("Point a client at").waitFor();
    await section.getByText("http://127.0.0.1:4321/mcp").waitFor();
    expect(await stored(page, "driftmark.mcpLocal")).toBe("1");
    const sent = await page.evaluate(() => window.__hostCalls!.map((c) => c.cmd).filter((c) => c.startsWith("mcp_")));
    // The bridge switches it at start; the screen's change comes after the first status.
    expect(sent.slice(-2)).toEqual(["mcp_set_enabled", "mcp_status"]);
    expect((await callsOf(page, "mcp_set_enabled")).at(-1)).toEqual({ enabled: true });
    expect(errors).toEqual([]);
  });

  it("switches off: removes the key and says the endpoint answers nothing", async () => {
    const { page } = await open({ mcp_status: { ok: true, value: STATUS_ON }, mcp_set_enabled: { ok: true, value: false } });
    await page.goto(url("/"));
    await page.evaluate(() => localStorage.setItem("driftmark.mcpLocal", "1"));
    await page.goto(url("/settings"));
    const section = page.getByRole("region", { name: "Agent access" });
    const toggle = section.getByRole("switch", { name: "Local MCP endpoint" });
    await section.getByText("http://127.0.0.1:4321/mcp").waitFor();
    expect(await toggle.getAttribute("aria-checked")).toBe("true");

    await toggle.click();
    await section.getByText("Off — the endpoint answers nothing.").waitFor();
    await waitForCommand(page, "mcp_status", 2);
    expect(await page.evaluate(() => Object.hasOwn(localStorage, "driftmark.mcpLocal"))).toBe(false);
    expect((await callsOf(page, "mcp_set_enabled")).at(-1)).toEqual({ enabled: false });
  });

  it.each([
    ["the status fails", { ok: false, error: "the MCP server is not running" }],
    ["the status has no address", { ok: true, value: { enabled: true, port: 0, running: false } }],
  ] as const)("says the endpoint is unavailable when %s", async (_name, status) => {
    const { page, errors } = await openSettings({ mcp_status: status as Answer, mcp_set_enabled: { ok: true, value: true } });
    const section = page.getByRole("region", { name: "Agent access" });
    await section.getByRole("switch", { name: "Local MCP endpoint" }).click();
    await section.getByText("Endpoint unavailable on this device.").waitFor();
    expect(await stored(page, "driftmark.mcpLocal")).toBe("1");
    expect(errors).toEqual([]);
  });
});
