// The editors of the professional-services kinds: what each submits, and what
// the fields without an editor of their own keep.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, makeSite, readItem, serveChangedModel } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

/** Ships a microblog model whose Post also has a field of a render this version doesn't know. */
const withUnknownRender = (page: Page) =>
  serveChangedModel(page, "microblog/1.0.0/ontology.json", (model) => {
    for (const node of model["@graph"]) if (node["@id"] === "Post") node.fields = [...(node.fields as string[]), "gallery"];
    model["@graph"].push({ "@id": "gallery", "@type": "Field", label: "Gallery", range: "xsd:string", render: "Gallery", multiple: true });
  });

describe("the field editors", () => {
  it("store numbers, switches, choices, slugs and addresses in their encodings, and keep relations and rich text", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Kinds", "professional-services");
    await createItems(page, site, [
      { "@id": "pl", "@type": "Place", name: "Hall" },
      {
        "@id": "ev",
        "@type": "Event",
        title: "Open day",
        startsAt: "2025-05-02T09:30:00Z",
        location: "pl",
        about: ["svc-1", { "@id": "svc-2" }],
        enquirable: "true",
      },
      { "@id": "of", "@type": "Offer", title: "Visit", price: 10 },
      { "@id": "fd", "@type": "Field", label: "Name", render: "Text" },
      { "@id": "ar", "@type": "Article", title: "Notes", body: "Hi", summary: "S" },
    ]);

    await page.goto(url(`/sites/${site}/Event/ev?edit`));
    const slug = page.getByRole("textbox", { name: "Slug" });
    await expect(slug.evaluate((el) => [el.getAttribute("autocapitalize"), el.getAttribute("autocorrect"), el.getAttribute("spellcheck")])).resolves.toEqual(["off", "off", "false"]);
    await page.getByText("A short label for builders: lowercase, digits and hyphens.").waitFor();
    await slug.fill("Open-Day");
    await expect(page.getByRole("button", { name: "Starts at" }).textContent()).resolves.toBe(
      await page.evaluate(() => new Date(2025, 4, 2).toLocaleDateString()),
    );
    expect(await page.getByRole("switch", { name: "Takes enquiries" }).getAttribute("aria-checked")).toBe("true");
    await page.getByRole("textbox", { name: "Registration url" }).fill("https://example.org/register");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Open day" }).waitFor();
    expect(await readItem(page, site, "ev")).toMatchObject({
      slug: "Open-Day",
      // The time of day goes on save.
      startsAt: "2025-05-02",
      location: "pl",
      about: ["svc-1", "svc-2"],
      registrationUrl: "https://example.org/register",
      // Range xsd:boolean: a real boolean, not the text.
      enquirable: true,
    });
    await expect(page.getByRole("region", { name: "Takes enquiries" }).textContent()).resolves.toBe("Takes enquiriesYes");

    await page.goto(url(`/sites/${site}/Offer/of?edit`));
    const price = page.getByRole("spinbutton", { name: "Price" });
    await expect(price.evaluate((el) => [el.getAttribute("step"), el.getAttribute("inputmode")])).resolves.toEqual(["any", "decimal"]);
    await price.fill("12.50");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Visit" }).waitFor();
    const offer = await readItem(page, site, "of");
    expect(offer?.price).toBe(12.5);
    // An empty number is none.
    expect(offer?.priceMax).toBeNull();

    await page.goto(url(`/sites/${site}/Field/fd?edit`));
    const render = page.getByRole("combobox", { name: "Input type" });
    await render.waitFor();
    await expect(render.locator("option").allTextContents()).resolves.toEqual(["—", "Text", "TextArea", "Choice"]);
    await expect(render.inputValue()).resolves.toBe("Text");
    await render.selectOption("—");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Name" }).waitFor();
    expect((await readItem(page, site, "fd"))?.render).toBe("");

    await page.goto(url(`/sites/${site}/Article/ar?edit`));
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Notes" }).waitFor();
    // Untouched relations save as empty lists, not as one empty id; translatable
    // tags with no language left are none.
    expect(await readItem(page, site, "ar")).toMatchObject({ author: [], about: [], tag: null, editedDate: "" });
    expect(errors).toEqual([]);
  });

  it("integer fields step by one with a numeric keyboard", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Integers", "professional-services");
    await createItems(page, site, [{ "@id": "fb", "@type": "FeedBlock", title: "Latest", limit: 3 }]);
    await page.goto(url(`/sites/${site}/FeedBlock/fb?edit`));
    const limit = page.getByRole("spinbutton", { name: "Limit" });
    await expect(limit.evaluate((el) => [el.getAttribute("step"), el.getAttribute("inputmode"), (el as HTMLInputElement).value])).resolves.toEqual(["1", "numeric", "3"]);
  });

  it("shows a field of an unknown render read-only and leaves its value as stored", async () => {
    const { page, errors } = await open();
    await withUnknownRender(page);
    const site = await makeSite(page, url(""), "Gallery", "microblog");
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", body: "Pictures", gallery: ["a.jpg", "b.jpg"] }]);
    await page.goto(url(`/sites/${site}/Post/p1?edit`));
    const row = page.locator('[data-field="gallery"]');
    await expect(row.textContent()).resolves.toBe("Gallerya.jpg, b.jpg Update Driftmark to edit this");
    expect(await row.locator("input, textarea, select, button").count()).toBe(0);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("heading", { name: "Pictures" }).waitFor();
    expect((await readItem(page, site, "p1"))?.gallery).toEqual(["a.jpg", "b.jpg"]);
    expect(errors).toEqual([]);
  });

  it("applies the Markdown toolbar to the selection and saves the source", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Toolbar", "microblog");
    await createItems(page, site, [{ "@id": "p1", "@type": "Post", body: "word" }]);
    await page.goto(url(`/sites/${site}/Post/p1?edit`));
    const body = page.getByRole("textbox", { name: "Body" });
    await body.click();
    await page.keyboard.press("Control+a");
    await page.getByRole("button", { name: "Bold" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("item");
    await page.keyboard.press("Shift+Home");
    await page.getByRole("button", { name: "List" }).click();
    await expect(page.locator(".md-stats").textContent()).resolves.toBe("3 words · 15 characters");
    await page.keyboard.press("Control+s");
    await page.getByRole("heading", { name: "word" }).waitFor();
    expect((await readItem(page, site, "p1"))?.body).toBe("**word**\n- item");
    await expect(page.getByRole("region", { name: "Body" }).locator("strong").textContent()).resolves.toBe("word");
  });
});
