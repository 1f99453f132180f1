// The New Site screen in Chromium: the shipped catalogue, the form, the site
// written to IndexedDB, and a failure to get the model shown as a notification.
import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests } from "./harness";

const { open, url } = pageTests({ width: 1280, height: 800 });

async function chooseModel(page: Page, name: string): Promise<void> {
  await page.getByRole("button", { name: "Site Model" }).click();
  await page.getByRole("menuitemradio", { name }).click();
  await expect(page.getByRole("button", { name: "Site Model" }).textContent()).resolves.toBe(name);
}

describe("the New Site screen", () => {
  it("creates a site of the chosen model and opens it", async () => {
    const { page, errors } = await open();
    await page.goto(url("/new"));
    await page.getByRole("heading", { name: "New Site" }).waitFor();
    expect(await page.getByRole("link", { name: "Sites" }).getAttribute("href")).toBe("/");
    // Once the catalogue has loaded, the closed choice asks for a model.
    await page.getByRole("button", { name: "Site Model" }).filter({ hasText: "Choose a Model" }).waitFor();
    await page.getByLabel("Site Title").fill("Café Ünïcode!");
    await chooseModel(page, "Microblog");
    await page.screenshot({ path: "/tmp/web-new-site.png" });

    await page.getByRole("button", { name: "Create" }).click();
    await page.getByRole("heading", { name: "Café Ünïcode!" }).waitFor();
    // Signed out, nobody grants the bare slug.
    expect(new URL(page.url()).pathname).toMatch(/^\/sites\/cafe-unicode-[0-9a-f]{6}$/);
    expect(errors).toEqual([]);
  });

  it("asks for a model before creating anything", async () => {
    const { page } = await open();
    await page.goto(url("/new"));
    await page.getByLabel("Site Title").fill("No model");
    await page.getByLabel("Site Title").press("Enter");
    await page.getByText("Choose a model for the site.").waitFor();
    expect(new URL(page.url()).pathname).toBe("/new");
  });

  it("shows a destructive notification when the model can't be read, and stays", async () => {
    const { page } = await open();
    const modelHost = inject("modelHost");
    // The shipped file and the model host both fail, as a broken install or network would.
    await page.route("**/ontologies/microblog/**", (route) => route.fulfill({ status: 500, body: "" }));
    await page.route(`${modelHost}/microblog/**`, (route) => route.fulfill({ status: 500, body: "" }));
    await page.goto(url("/new"));
    await page.getByLabel("Site Title").fill("Doomed");
    await chooseModel(page, "Microblog");
    await page.getByRole("button", { name: "Create" }).click();

    const region = page.getByRole("region", { name: /Notifications/ });
    const toast = region.getByRole("listitem").filter({ hasText: "Couldn't create the site" });
    await toast.waitFor();
    await expect(toast.textContent()).resolves.toContain(`${modelHost}/microblog/versions.json answered 500`);
    expect(new URL(page.url()).pathname).toBe("/new");
    await toast.getByRole("button", { name: "Close notification" }).click();
    await toast.waitFor({ state: "detached" });
  });
});
