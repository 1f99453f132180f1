// Screenshots of the Sites screen, the content overview, the type list, an item's view and its form, wide and compact,
// light and dark, for a person to check the look (build/screenshots/).
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, makeSite, updateItem } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });
const OUT = fileURLToPath(new URL("../../../build/screenshots/", import.meta.url));

const SIZES = [
  { name: "1280", width: 1280, height: 800 },
  { name: "600", width: 600, height: 800 },
] as const;

describe("content screens, as they look", () => {
  it("are captured at both widths in both schemes", async () => {
    await mkdir(OUT, { recursive: true });
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Hedge & Co", "professional-services");
    await updateItem(page, site, site, { languages: ["en", "nl"] });
    await createItems(page, site, [
      {
        "@id": "e1",
        "@type": "Event",
        slug: "open-day",
        title: "Open day at the nursery",
        summary: "Walk the beds with us and take a cutting home.",
        body: "## What to expect\n\nTours every **hour**, tea in the glasshouse.\n\n- Pruning demo\n- Seed swap",
        startsAt: "2025-05-02T09:30:00Z",
        registrationUrl: "https://example.org/register",
        enquirable: true,
        location: "pl",
      },
      { "@id": "e2", "@type": "Event", title: "Autumn planting", startsAt: "", summary: "Bulbs, hedging and a long lunch.", draft: true },
      { "@id": "e3", "@type": "Event", title: "Winter talk" },
    ]);
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const size of SIZES) {
        await page.setViewportSize({ width: size.width, height: size.height });
        const shot = (screen: string) => page.screenshot({ path: `${OUT}${screen}-${size.name}-${scheme}.png` });
        await page.goto(url("/"));
        await page.getByRole("link", { name: /Hedge & Co/ }).waitFor();
        await shot("home");
        await page.goto(url(`/sites/${site}/content`));
        await page.getByRole("link", { name: /Events/ }).waitFor();
        await shot("content");
        await page.goto(url(`/sites/${site}/Event`));
        await page.getByRole("link", { name: "View Winter talk" }).waitFor();
        await shot("type-list");
        await page.goto(url(`/sites/${site}/Event/e1`));
        await page.getByRole("heading", { name: "Open day at the nursery" }).waitFor();
        await shot("item-view");
        await page.getByRole("button", { name: "Edit" }).click();
        await page.getByRole("heading", { name: "Edit Event" }).waitFor();
        await shot("item-edit");
        await page.locator(".window-body").evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await shot("item-edit-end");
        await page.getByRole("button", { name: "Starts at" }).click();
        await page.locator(".popover").waitFor();
        await shot("date-picker");
        await page.keyboard.press("Escape");
      }
    }
    expect(errors).toEqual([]);
  });
});
