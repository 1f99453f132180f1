// A site's Config screen in Chromium: languages, the project's deletion, and
// the address that leads there.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests } from "./harness";

const { open, url } = pageTests({ width: 1280, height: 800 });

async function newSite(page: Page, title: string): Promise<string> {
  await page.goto(url("/new"));
  await page.getByLabel("Site Title").fill(title);
  await page.getByRole("button", { name: "Site Model" }).click();
  await page.getByRole("menuitemradio", { name: "Microblog" }).click();
  await page.getByRole("button", { name: "Create" }).click();
  await page.getByRole("heading", { name: title }).waitFor();
  return decodeURIComponent(new URL(page.url()).pathname.split("/")[2]);
}

const siteDoc = (page: Page, id: string) =>
  page.evaluate((siteId) => (window.__kelvane!.content as { readItem(s: string, i: string): Promise<unknown> }).readItem(siteId, siteId), id) as Promise<
    Record<string, unknown>
  >;

describe("the Config screen", () => {
  it("adds languages, refuses a text that isn't a tag, and changes the default", async () => {
    const { page, errors } = await open();
    const site = await newSite(page, "Polyglot");
    await page.goto(url(`/sites/${site}/settings`));
    await page.getByRole("heading", { name: "Languages" }).waitFor();

    await page.getByLabel("Add a language").fill("english");
    await page.getByRole("button", { name: "Save languages" }).click();
    await page.getByText(`"english" doesn't look like a language tag (like en, nl or en-GB).`).waitFor();
    expect((await siteDoc(page, site)).languages).toEqual(["en"]);

    await page.getByLabel("Add a language").fill(" NL ");
    await page.getByRole("button", { name: "Save languages" }).click();
    await page.getByRole("radio", { name: "nl" }).waitFor();
    await expect.poll(async () => (await siteDoc(page, site)).languages).toEqual(["en", "nl"]);
    await page.getByRole("region", { name: /Notifications/ }).getByText("Languages saved").waitFor();

    await page.getByRole("radio", { name: "nl" }).click();
    await page.getByRole("button", { name: "Save languages" }).click();
    await expect.poll(async () => (await siteDoc(page, site)).defaultLanguage).toBe("nl");
    expect((await siteDoc(page, site)).languages).toEqual(["nl", "en"]);
    // Only a language that isn't the default can go.
    await page.getByRole("button", { name: "Remove en" }).click();
    expect(await page.getByRole("button", { name: "Remove nl" }).count()).toBe(0);
    await page.getByRole("button", { name: "Save languages" }).click();
    await expect.poll(async () => (await siteDoc(page, site)).languages).toEqual(["nl"]);
    expect(errors).toEqual([]);
  });

  it("deletes a project that only this device holds once its title is typed", async () => {
    const { page } = await open();
    const site = await newSite(page, "Short Lived");
    await page.goto(url(`/sites/${site}/settings`));
    await page.getByText("This device has never synced, so this project exists only here.", { exact: false }).waitFor();
    const button = page.getByRole("button", { name: "Delete project" });
    expect(await button.isDisabled()).toBe(true);
    await page.getByLabel('Type "Short Lived" to confirm').fill("Short Live");
    expect(await button.isDisabled()).toBe(true);
    await page.getByLabel('Type "Short Lived" to confirm').fill("Short Lived");
    await button.click();
    await page.getByRole("region", { name: /Notifications/ }).getByText("Deleted Short Lived").waitFor();
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    await page.getByRole("heading", { name: "Welcome to Kelvane" }).waitFor();
    await expect(siteDoc(page, site)).rejects.toThrow(`${site} was deleted`);
  });
});
