// A site's Config screen in Chromium: languages, the project's deletion, and
// the address that leads there.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests } from "./harness";
import { makeSiteOnScreen } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });


const siteDoc = (page: Page, id: string) =>
  page.evaluate((siteId) => (window.__kelvane!.content as { readItem(s: string, i: string): Promise<unknown> }).readItem(siteId, siteId), id) as Promise<
    Record<string, unknown>
  >;

describe("the Config screen", () => {
  it("adds languages, refuses a text that isn't a tag, and changes the default", async () => {
    const { page, errors } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Polyglot", "Microblog");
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

  it("saves the model's settings fields and renames the site in the list", async () => {
    const { page, errors } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Old Name", "Microblog");
    await page.goto(url(`/sites/${site}/settings`));
    const form = page.getByRole("form", { name: "Settings" });
    await expect(form.getByLabel("Site title").inputValue()).resolves.toBe("Old Name");
    await form.getByLabel("Site title").fill("New Name");
    await form.getByLabel("Description").fill("Notes from the field");
    await form.getByRole("button", { name: "Save settings" }).click();
    await page.getByRole("region", { name: /Notifications/ }).getByText("Settings saved").waitFor();
    const doc = await siteDoc(page, site);
    expect(doc).toMatchObject({ title: "New Name", description: "Notes from the field", ontology: "microblog", ontologyVersion: "1.0.0" });
    // The unchanged default is written as the site's own value.
    expect(Array.isArray(doc.octothorpesServers)).toBe(true);
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "New Name" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("offers the shipped major version to a site pinned to an older one, and moves it there", async () => {
    const { page } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Practice", "Professional Services");
    await page.evaluate(
      (id) => (window.__kelvane!.content as { updateItem(s: string, i: string, m: unknown): Promise<unknown> }).updateItem(id, id, { ontologyVersion: "1.0.0" }),
      site,
    );
    await page.goto(url(`/sites/${site}/settings`));
    await page.getByText("Professional Services 3.1.0 available — a new major version.").waitFor();
    await page.getByRole("button", { name: "Update" }).click();
    await page.getByRole("region", { name: /Notifications/ }).getByText("Updated to Professional Services 3.1.0").waitFor();
    await expect.poll(async () => (await siteDoc(page, site)).ontologyVersion).toBe("3.1.0");
  });

  it("deletes a project that only this device holds once its title is typed", async () => {
    const { page } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Short Lived", "Microblog");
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
