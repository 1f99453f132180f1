// Writing an item in two languages: the editor of a language without a value
// shows the default one as placeholder, saving keeps both, and switching with
// unsaved input asks first.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { itemIdOf, makeSite, readItem, updateItem } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });
async function bilingualSite(page: Page, title: string): Promise<string> {
  const site = await makeSite(page, url(""), title, "microblog");
  await updateItem(page, site, site, { languages: ["en", "nl"] });
  return site;
}

const languageButton = (page: Page, name: string) => page.getByRole("group", { name: "Editing language" }).getByRole("button", { name });
const body = (page: Page) => page.getByRole("textbox", { name: "Body" });

describe("editing in two languages", () => {
  it("shows the English value as the Dutch placeholder and stores both languages", async () => {
    const { page, errors } = await open();
    const site = await bilingualSite(page, "Tweetalig");
    await page.goto(url(`/sites/${site}/Post`));
    await page.getByRole("button", { name: "New Post" }).click();
    await body(page).click();
    await page.keyboard.type("Hello");
    await page.getByRole("textbox", { name: "Tags" }).fill("garden");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Hello" }).waitFor();
    const id = itemIdOf(page);
    expect((await readItem(page, site, id))?.body).toBe("Hello");

    await languageButton(page, "Dutch").click();
    expect(await languageButton(page, "Dutch").getAttribute("aria-pressed")).toBe("true");
    await page.getByRole("button", { name: "Edit" }).click();
    await page.getByText("Not translated — showing the English value as a placeholder").waitFor();
    // Empty, with the English text only as placeholder.
    await expect(page.locator('input[name="body"]').inputValue()).resolves.toBe("");
    await expect(page.locator('[data-field="body"] .cm-placeholder').textContent()).resolves.toBe("Hello");
    // Tags are not translatable: they show as stored, without the note.
    await expect(page.getByRole("textbox", { name: "Tags", exact: true }).inputValue()).resolves.toBe("garden");
    expect(await page.getByText("Not translated", { exact: false }).count()).toBe(1);

    await body(page).click();
    await page.keyboard.type("Hallo");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Hallo" }).waitFor();
    expect((await readItem(page, site, id))?.body).toEqual({ en: "Hello", nl: "Hallo" });

    await languageButton(page, "English").click();
    await page.getByRole("heading", { name: "Hello" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("asks before switching with unsaved input: Cancel stays, Discard drops it, Save and switch keeps it", async () => {
    const { page } = await open();
    const site = await bilingualSite(page, "Vragen");
    await page.goto(url(`/sites/${site}/Post/p1`));
    await page.getByRole("heading", { name: "New Post" }).waitFor();
    await body(page).click();
    await page.keyboard.type("Draft text");

    const dialog = page.getByRole("dialog", { name: "Switch language?" });
    await languageButton(page, "Dutch").click();
    await expect(dialog.textContent()).resolves.toContain("You have unsaved changes. Save them first, or discard them and switch to Dutch.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await languageButton(page, "English").getAttribute("aria-pressed")).toBe("true");
    await expect(body(page).textContent()).resolves.toBe("Draft text");

    await languageButton(page, "Dutch").click();
    await dialog.getByRole("button", { name: "Discard" }).click();
    expect(await languageButton(page, "Dutch").getAttribute("aria-pressed")).toBe("true");
    expect(await readItem(page, site, "p1")).toBeUndefined();
    // Discarded: the next switch no longer asks.
    await languageButton(page, "English").click();
    expect(await dialog.count()).toBe(0);

    await body(page).click();
    await page.keyboard.type("Kept text");
    await languageButton(page, "Dutch").click();
    await dialog.getByRole("button", { name: "Save and switch" }).click();
    await page.getByRole("heading", { name: "Kept text" }).waitFor();
    expect((await readItem(page, site, "p1"))?.body).toBe("Kept text");
    expect(await languageButton(page, "Dutch").getAttribute("aria-pressed")).toBe("true");
  });
});
