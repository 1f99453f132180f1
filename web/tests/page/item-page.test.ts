// The item page: writing a new item through its form, view and edit modes,
// the draft switch, deleting, required fields, and untrusted Markdown.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, itemIdOf, listItems, makeSite, readItem } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

async function typeMarkdown(page: Page, label: string, text: string) {
  await page.getByRole("textbox", { name: label }).click();
  await page.keyboard.type(text);
}

/** Polls the stored item until `check` holds (writes land after the click). */
async function storedWhen(page: Page, site: string, id: string, check: (doc: Record<string, unknown> | undefined) => boolean) {
  for (let i = 0; i < 50; i++) {
    const doc = await readItem(page, site, id);
    if (check(doc)) return doc;
    await page.waitForTimeout(100);
  }
  throw new Error(`${id} never reached the expected state: ${JSON.stringify(await readItem(page, site, id))}`);
}

describe("the item page", () => {
  it("writes a new post from its form and shows it in view mode", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Round trip", "microblog");
    await page.goto(url(`/sites/${site}/Post`));
    await page.getByRole("button", { name: "New Post" }).click();
    await page.getByRole("heading", { name: "New Post" }).waitFor();
    const id = itemIdOf(page);

    await typeMarkdown(page, "Body", "Hello world\n\nA second paragraph");
    await expect(page.locator(".md-stats").textContent()).resolves.toBe("5 words · 31 characters");
    await page.getByRole("textbox", { name: "Tags" }).fill("news");
    // A new empty input appears for the next tag.
    await page.getByRole("textbox", { name: "Tags 2" }).fill("garden");
    await page.getByRole("button", { name: "Published" }).click();
    await page.locator(".popover .rdp-day:not(.rdp-outside) button").filter({ hasText: /^15$/ }).click();
    await expect(page.getByRole("button", { name: "Published" }).textContent()).resolves.not.toBe("Pick a date");

    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Hello world" }).waitFor();
    expect(new URL(page.url()).search).toBe("");
    const stored = await readItem(page, site, id);
    const day = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-15`;
    });
    expect(stored).toMatchObject({ "@id": id, "@type": "Post", body: "Hello world\n\nA second paragraph", octothorpes: ["news", "garden"], publishedDate: day });

    const body = page.getByRole("region", { name: "Body" });
    await expect(body.locator("p").allTextContents()).resolves.toEqual(["Hello world", "A second paragraph"]);
    await expect(page.getByRole("region", { name: "Tags" }).textContent()).resolves.toBe("Tagsnews, garden");
    await expect(page.locator(".item-id code").textContent()).resolves.toBe(id);
    expect(await page.getByRole("link", { name: "Posts" }).getAttribute("href")).toBe(`/sites/${site}/Post`);
    // The stand-in host is the desktop one: Preview is there, waiting for a builder.
    expect(await page.getByRole("button", { name: "Preview" }).isDisabled()).toBe(true);
    expect(errors).toEqual([]);
  });

  it("keeps focus on the button when Edit turns into Save, and Cancel returns to the view", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Modes", "microblog");
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", body: "Before", octothorpes: [] }]);
    await page.goto(url(`/sites/${site}/Post/p1`));
    await page.getByRole("heading", { name: "Before" }).waitFor();
    // Empty values show a dash.
    await expect(page.getByRole("region", { name: "Tags" }).locator("p").textContent()).resolves.toBe("—");
    await page.getByRole("button", { name: "Edit" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Edit Post" }).waitFor();
    expect(new URL(page.url()).search).toBe("?edit");
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe("Save");

    await typeMarkdown(page, "Body", " and after");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("heading", { name: "Before" }).waitFor();
    expect((await readItem(page, site, "p1"))?.body).toBe("Before");

    await page.getByRole("button", { name: "Edit" }).click();
    await typeMarkdown(page, "Body", " and after");
    await page.keyboard.press("Control+s");
    await page.getByRole("heading", { name: "Before and after" }).waitFor();
    expect((await readItem(page, site, "p1"))?.body).toBe("Before and after");
  });

  it("flags a draft at once, and deletes only once confirmed", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Drafts", "microblog");
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", body: "Draft me" }]);
    await page.goto(url(`/sites/${site}/Post/p1?edit`));
    const draft = page.getByRole("switch", { name: "Draft — keep out of builds" });
    await draft.click();
    await storedWhen(page, site, "p1", (d) => d?.draft === true);
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("heading", { name: "Draft me" }).waitFor();
    await page.getByText("Draft", { exact: true }).waitFor();

    await page.getByRole("button", { name: "Edit" }).click();
    await draft.click();
    await storedWhen(page, site, "p1", (d) => d?.draft === false);

    await page.getByRole("button", { name: "Delete Post" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete" });
    await expect(dialog.textContent()).resolves.toContain("Delete this item? This can't be undone.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await readItem(page, site, "p1")).toBeDefined();

    await page.getByRole("button", { name: "Delete Post" }).click();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No Posts yet.").waitFor();
    expect(new URL(page.url()).pathname).toBe(`/sites/${site}/Post`);
    expect(await readItem(page, site, "p1")).toBeUndefined();
    expect(errors).toEqual([]);
  });

  it("flags an empty required field, scrolls it into view and writes nothing", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Images", "professional-services");
    await page.setViewportSize({ width: 1280, height: 200 });
    await page.goto(url(`/sites/${site}/Image/img-1`));
    await page.getByRole("heading", { name: "New Image" }).waitFor();
    const alt = page.locator('[data-field="alt"]');
    const inView = () =>
      alt.evaluate((el) => {
        const box = el.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      });
    expect(await inView()).toBe(false);

    await page.getByRole("textbox", { name: "Caption" }).fill("A hedge");
    await page.getByRole("button", { name: "Save" }).click();
    await alt.getByText("Required").waitFor();
    expect(await inView()).toBe(true);
    expect(await page.getByText("Required").count()).toBe(1);
    expect(await readItem(page, site, "img-1")).toBeUndefined();
    expect((await listItems(page, site)).filter((d) => d["@type"] === "Image")).toEqual([]);

    await page.getByRole("textbox", { name: "Alt text" }).fill("A clipped hedge");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "A clipped hedge" }).waitFor();
    expect(await readItem(page, site, "img-1")).toMatchObject({ "@type": "Image", alt: "A clipped hedge", caption: "A hedge" });
  });

  it("renders Markdown without running the scripts it carries", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Hostile", "microblog");
    const body = 'Intro\n\n<img src=x onerror="window.__ran=1">\n\n<script>window.__ran=2</script>\n\n[link](javascript:window.__ran=3)';
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", body }]);
    await page.goto(url(`/sites/${site}/Post/p1`));
    const view = page.getByRole("region", { name: "Body" });
    await view.locator("img").waitFor({ state: "attached" });
    // The image has failed to load by now; its handler is gone with the script.
    await page.waitForFunction(() => (document.querySelector(".prose img") as HTMLImageElement | null)?.complete);
    // A javascript: address loses its href, so the text can't run anything either.
    await expect(view.locator("a").getAttribute("href")).resolves.toBeNull();
    expect(await page.evaluate(() => (window as { __ran?: number }).__ran)).toBeUndefined();
    expect(await view.locator("script").count()).toBe(0);
    expect(await view.locator("img").getAttribute("onerror")).toBeNull();

    // The editor holds the source as text.
    await page.getByRole("button", { name: "Edit" }).click();
    await expect(page.getByRole("textbox", { name: "Body" }).textContent()).resolves.toContain("<script>");
    expect(await page.evaluate(() => (window as { __ran?: number }).__ran)).toBeUndefined();
    expect(errors).toEqual([]);
  });
});
