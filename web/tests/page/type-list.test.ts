// The content overview and a type's list: rows, subtitles, drafts, counts and
// the ways to a new item.
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, localDateIn, makeSite } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("a type's list", () => {
  it("lists every item of a long list, the last one too, and follows its links inside the page", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Long blog", "microblog");
    const posts = Array.from({ length: 120 }, (_, i) => ({ "@id": `p${String(i).padStart(3, "0")}`, "@type": "Post", body: `# Post ${i}` }));
    await createItems(page, site, posts);
    await page.goto(url(`/sites/${site}/Post`));
    await expect(page.locator(".screen-footer").textContent()).resolves.toBe("120 Posts");
    await page.waitForFunction(() => document.querySelectorAll(".rows > .row").length === 120);
    await page.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true));
    const last = page.getByRole("link", { name: "Edit Post 119" });
    await last.scrollIntoViewIfNeeded();
    await last.click();
    await page.getByRole("heading", { name: "Edit Post" }).waitFor();
    expect(new URL(page.url()).search).toBe("?edit");
    expect(await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBe(true);
    expect(errors).toEqual([]);
  });

  it("says there are none yet, and opens a new item from the button and from Ctrl+N", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Empty blog", "microblog");
    await page.goto(url(`/sites/${site}/Post`));
    await page.getByRole("heading", { name: "Posts" }).waitFor();
    await page.getByText("No Posts yet.").waitFor();
    await expect(page.locator(".screen-footer").textContent()).resolves.toBe("0 Posts");
    expect(await page.getByRole("main").getByRole("link", { name: "Content" }).getAttribute("href")).toBe(`/sites/${site}/content`);
    // One language: no switcher.
    expect(await page.getByRole("group", { name: "Editing language" }).count()).toBe(0);

    const newPost = page.getByRole("button", { name: "New Post" });
    const background = () => newPost.evaluate((el) => getComputedStyle(el).backgroundColor);
    const resting = await background();
    await newPost.hover();
    await expect(page.getByRole("tooltip").first().textContent()).resolves.toContain("Ctrl+N");
    // A hovered primary button keeps its accent, not the grey of outline buttons.
    expect(await background()).toBe(resting);
    await page.getByRole("button", { name: "New Post" }).click();
    await page.getByRole("heading", { name: "New Post" }).waitFor();
    const [, , , type, first] = new URL(page.url()).pathname.split("/");
    expect(type).toBe("Post");
    expect(first).toMatch(UUID);

    await page.goBack();
    await page.getByText("No Posts yet.").waitFor();
    await page.keyboard.press("Control+n");
    await page.getByRole("heading", { name: "New Post" }).waitFor();
    const second = new URL(page.url()).pathname.split("/").pop();
    expect(second).toMatch(UUID);
    expect(second).not.toBe(first);
    expect(errors).toEqual([]);
  });

  it("lists items with their titles, subtitles and draft badges, and counts them", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await createItems(page, site, [
      // The first Date column is empty here, so the summary is the subtitle.
      { "@id": "e1", "@type": "Event", title: "Spring talk", startsAt: "", summary: "An evening on gardens" },
      { "@id": "e2", "@type": "Event", title: "## **Summer** fair", startsAt: "2025-06-21T10:00:00Z", summary: "Not shown", draft: true },
      { "@id": "e3", "@type": "Event", summary: "Only a summary" },
      { "@id": "t1", "@type": "Testimonial", quote: "Lovely work" },
    ]);
    await page.goto(url(`/sites/${site}/Event`));
    const rows = page.getByRole("list", { name: "Events" }).getByRole("listitem");
    await rows.nth(2).waitFor();
    const texts = await rows.evaluateAll((items) =>
      items.map((li) => ({
        title: li.querySelector(".row-title")?.textContent,
        subtitle: li.querySelector(".row-subtitle")?.textContent ?? null,
        draft: li.querySelector(".badge")?.textContent ?? null,
      })),
    );
    const summer = await page.evaluate(() => new Date("2025-06-21T10:00:00Z").toLocaleDateString());
    expect(texts).toEqual([
      { title: "Spring talk", subtitle: "An evening on gardens", draft: null },
      { title: "Summer fair", subtitle: summer, draft: "Draft" },
      // No title field: the first text field (slug aside) names it.
      { title: "Only a summary", subtitle: "Only a summary", draft: null },
    ]);
    await expect(page.locator(".screen-footer").textContent()).resolves.toBe("3 Events");
    expect(await page.getByRole("link", { name: "View Summer fair" }).getAttribute("href")).toBe(`/sites/${site}/Event/e2`);
    expect(await page.getByRole("link", { name: "Edit Summer fair" }).getAttribute("href")).toBe(`/sites/${site}/Event/e2?edit`);

    await page.getByText("Draft", { exact: true }).hover();
    await page.getByRole("tooltip", { name: "Excluded from builds" }).waitFor();

    await page.goto(url(`/sites/${site}/Testimonial`));
    await page.getByRole("link", { name: "View Lovely work" }).waitFor();
    await expect(page.locator(".screen-footer").textContent()).resolves.toBe("1 Testimonial");
    expect(errors).toEqual([]);
  });

  it("shows a bare date as that calendar day", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Dated", "microblog");
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", publishedDate: "2024-01-01", body: "New year" }]);
    await page.goto(url(`/sites/${site}/Post`));
    await page.getByRole("link", { name: "View New year" }).waitFor();
    await expect(page.locator(".row-subtitle").textContent()).resolves.toBe(await localDateIn(page, "2024-01-01"));
  });
});

describe("the content overview", () => {
  it("has a row per listed type with its count, linking to its list", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Counted", "professional-services");
    await createItems(page, site, [
      { "@id": "s1", "@type": "Service", title: "Pruning" },
      { "@id": "s2", "@type": "Service", title: "Planting" },
      { "@id": "st", "@type": "Step", title: "Not listed" },
    ]);
    await page.goto(url(`/sites/${site}/content`));
    await page.getByRole("heading", { name: "Content" }).waitFor();
    const rows = page.getByRole("list", { name: "Types" }).getByRole("link");
    await rows.first().waitFor();
    const all = await rows.evaluateAll((links) =>
      links.map((a) => [a.querySelector(".row-title")?.textContent, a.querySelector(".row-count")?.textContent, a.getAttribute("href")]),
    );
    expect(all.map((r) => r[0])).toEqual([
      "People", "Services", "Categories", "Offers", "Testimonials", "Events", "Places",
      "Articles", "Projects", "Products", "Organizations", "Images", "Pages", "Forms",
    ]);
    expect(all[1]).toEqual(["Services", "2", `/sites/${site}/Service`]);
    expect(all[0][1]).toBe("0");
    await page.getByRole("button", { name: "Import…" }).waitFor();
    expect(errors).toEqual([]);
  });
});
