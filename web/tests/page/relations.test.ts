// Relations, rich text mentions and JSON-LD import in Chromium, driven by role
// and label as a user would.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, listItems, makeSite, readItem, serveChangedModel } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

const services = [
  { "@id": "s-a", "@type": "Service", title: "Audits" },
  { "@id": "s-b", "@type": "Service", title: "Brand work" },
  { "@id": "s-c", "@type": "Service", title: "Coaching" },
];

const chips = (page: Page) => page.locator(".chip").evaluateAll((els) => els.map((el) => el.querySelector(".chip-open, .chip-text")?.textContent));

describe("the relation editor", () => {
  it("adds items from the picker, reorders them with the keyboard and stores them in order", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await createItems(page, site, services);
    await page.goto(url(`/sites/${site}/Testimonial/t1?edit`));
    await page.getByRole("button", { name: "Add About…" }).click();
    const picker = page.getByRole("dialog", { name: "About" });
    await picker.getByRole("searchbox", { name: "Search About…" }).fill("a");
    // "Audits", "Brand work", "Coaching" all hold an "a".
    await picker.getByText("3 matches").waitFor();
    await picker.getByRole("searchbox", { name: "Search About…" }).fill("co");
    await picker.getByText("1 match").waitFor();
    await picker.getByRole("button", { name: /Coaching/ }).click();
    await picker.getByText("Selected · 1").waitFor();
    await picker.getByRole("searchbox", { name: "Search About…" }).fill("zzz");
    await picker.getByText("No matches").waitFor();
    await picker.getByRole("searchbox", { name: "Search About…" }).fill("");
    await picker.getByRole("button", { name: /Audits/ }).click();
    await picker.getByRole("button", { name: /Brand work/ }).click();
    // Reordered from the keyboard: Brand work up twice.
    expect(await picker.getByRole("button", { name: "Move Coaching up" }).isDisabled()).toBe(true);
    expect(await picker.getByRole("button", { name: "Move Brand work down" }).isDisabled()).toBe(true);
    await picker.getByRole("button", { name: "Move Brand work up" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    expect(await chips(page)).toEqual(["Brand work", "Coaching", "Audits"]);
    await page.getByRole("button", { name: "Remove Coaching" }).click();
    expect(await chips(page)).toEqual(["Brand work", "Audits"]);

    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Edit" }).waitFor();
    expect((await readItem(page, site, "t1"))?.about).toEqual(["s-b", "s-a"]);
    expect(errors).toEqual([]);
  });

  it("replaces a single relation's item and closes the picker, and makes a new item in a sheet", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await createItems(page, site, services);
    await page.goto(url(`/sites/${site}/Link/l1?edit`));
    await page.getByRole("button", { name: "Add Service…" }).click();
    await page.getByRole("dialog", { name: "Service" }).getByRole("button", { name: /Audits/ }).click();
    await page.getByRole("dialog", { name: "Service" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Change Service…" }).click();
    await page.getByRole("dialog", { name: "Service" }).getByRole("button", { name: /Coaching/ }).click();
    expect(await chips(page)).toEqual(["Coaching"]);

    await page.getByRole("button", { name: "Change Service…" }).click();
    await page.getByRole("dialog", { name: "Service" }).getByRole("button", { name: "New Service" }).click();
    const sheet = page.getByRole("dialog", { name: "New Service" });
    await sheet.getByLabel("Title").fill("Design sprints");
    await sheet.getByRole("button", { name: "Save" }).click();
    await sheet.waitFor({ state: "detached" });
    expect(await chips(page)).toEqual(["Design sprints"]);
    // The page's own form was not saved by the sheet's.
    expect(await readItem(page, site, "l1")).toBeUndefined();
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Edit" }).waitFor();
    const made = (await listItems(page, site)).find((d) => d.title === "Design sprints");
    expect((await readItem(page, site, "l1"))?.service).toBe(made?.["@id"]);

    // In view mode the related item opens in a sheet, and from there its page.
    await page.getByRole("button", { name: "Design sprints" }).click();
    await page.getByRole("dialog", { name: "Edit Service" }).getByRole("link", { name: "Open Service" }).click();
    await page.getByRole("heading", { name: "Design sprints" }).waitFor();
  });
});

/** A microblog whose Post also has rich text notes that lift their mentions into `mentions`. */
const withRichText = (page: Page) =>
  serveChangedModel(page, "microblog/1.0.0/ontology.json", (model) => {
    for (const node of model["@graph"]) if (node["@id"] === "Post") node.fields = [...(node.fields as string[]), "note", "mentions"];
    model["@graph"].push(
      { "@id": "note", "@type": "Field", label: "Note", range: "rdf:HTML", render: "RichText", liftsRefsTo: "mentions" },
      { "@id": "mentions", "@type": "Field", label: "Mentions", range: "Post", render: "Relation", multiple: true },
    );
  });

describe("rich text", () => {
  it("mentions an item with @, lifts it into its relation, and opens it from the view", async () => {
    const { page, errors } = await open();
    await withRichText(page);
    const site = await makeSite(page, url(""), "Notes", "microblog");
    await createItems(page, site, [
      { "@id": "p-alpha", "@type": "Post", body: "# Alpha\nfirst" },
      { "@id": "p-beta", "@type": "Post", body: "# Beta\nsecond", mentions: ["p-beta"] },
    ]);
    await page.goto(url(`/sites/${site}/Post/p-new?edit`));
    const editor = page.getByRole("textbox", { name: "Note" });
    await editor.click();
    await page.keyboard.type("See ");
    await page.keyboard.type("@");
    const picker = page.getByRole("dialog", { name: "Mention" });
    await picker.getByText("2 items").waitFor();
    await picker.getByRole("searchbox", { name: "Search items…" }).fill("alp");
    await picker.getByText("1 item").waitFor();
    await picker.getByRole("button", { name: /Alpha/ }).click();
    await picker.waitFor({ state: "detached" });
    await editor.locator('a[data-ref="p-alpha"]').waitFor();
    // The toolbar's "@" mentions too.
    await page.getByRole("button", { name: "Mention an item" }).click();
    await page.getByRole("dialog", { name: "Mention" }).getByRole("button", { name: /Beta/ }).click();

    await page.keyboard.press("Control+s");
    await page.getByRole("button", { name: "Edit" }).waitFor();
    const saved = await readItem(page, site, "p-new");
    expect(saved?.note).toContain('<a data-ref="p-alpha">Alpha</a>');
    expect(saved?.note).toContain('<a data-ref="p-beta">Beta</a>');
    expect(saved?.mentions).toEqual(["p-alpha", "p-beta"]);

    await page.locator(".rich-text-view").getByRole("link", { name: "Alpha" }).click();
    await page.waitForURL((u) => u.pathname === `/sites/${site}/Post/p-alpha`);
    expect(errors).toEqual([]);
  });

  it("shows references with the items' current titles, and script in stored rich text never runs", async () => {
    const { page, errors } = await open();
    await withRichText(page);
    const site = await makeSite(page, url(""), "Notes", "microblog");
    await createItems(page, site, [
      { "@id": "p-alpha", "@type": "Post", body: "# Alpha renamed" },
      {
        "@id": "p-x",
        "@type": "Post",
        body: "x",
        note: '<p>About <a data-ref="p-alpha">Old title</a> <img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script></p>',
      },
    ]);
    await page.goto(url(`/sites/${site}/Post/p-x?edit`));
    await page.getByRole("textbox", { name: "Note" }).locator('a[data-ref="p-alpha"]', { hasText: "Alpha renamed" }).waitFor();
    await page.goto(url(`/sites/${site}/Post/p-x`));
    await page.locator(".rich-text-view").waitFor();
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(errors).toEqual([]);
  });
});

describe("JSON-LD import", () => {
  it("plans one new, one replacing and one skipped document, merges them and says what it did", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Imports", "microblog");
    await createItems(page, site, [{ "@id": "kept", "@type": "Post", body: "old body", octothorpes: ["keep"] }]);
    await page.goto(url(`/sites/${site}/content`));
    await page.getByRole("button", { name: "Import…" }).click();
    const dialog = page.getByRole("dialog", { name: "Import" });
    await dialog.getByRole("button", { name: "Choose a JSON-LD file…" }).waitFor();
    const graph = [
      { "@type": "Post", body: "# Fresh post" },
      { "@id": "kept", "@type": "Post", body: "# New body" },
      { "@type": "Widget", name: "Gizmo" },
    ];
    await dialog.locator('input[type="file"]').setInputFiles({ name: "posts.jsonld", mimeType: "application/ld+json", buffer: Buffer.from(JSON.stringify(graph)) });
    await dialog.getByText("posts.jsonld").waitFor();
    await dialog.getByRole("region", { name: "Replaces · 1" }).getByText("replaces old body").waitFor();
    await dialog.getByRole("region", { name: "New · 1" }).getByText("Fresh post").waitFor();
    await dialog.getByRole("region", { name: "Skipped · 1" }).getByText("unknown type Widget").waitFor();
    await dialog.getByRole("button", { name: "Choose a different file…" }).waitFor();

    await dialog.getByRole("button", { name: "Import 2" }).click();
    await dialog.waitFor({ state: "detached" });
    const toast = page.getByRole("region", { name: /Notifications/ }).getByRole("listitem").filter({ hasText: "Imported 2 items" });
    await expect(toast.textContent()).resolves.toContain("1 replaced");
    const kept = await readItem(page, site, "kept");
    expect(kept).toMatchObject({ body: "# New body", octothorpes: ["keep"] });
    const posts = (await listItems(page, site)).filter((d) => d["@type"] === "Post");
    expect(posts.map((d) => d.body).sort()).toEqual(["# Fresh post", "# New body"]);
  });

  it("says a file that is not a graph is not one, and offers nothing", async () => {
    const { page } = await open();
    const site = await makeSite(page, url(""), "Imports", "microblog");
    await page.goto(url(`/sites/${site}/content`));
    await page.getByRole("button", { name: "Import…" }).click();
    const dialog = page.getByRole("dialog", { name: "Import" });
    await dialog.locator('input[type="file"]').setInputFiles({ name: "n.json", mimeType: "application/json", buffer: Buffer.from("42") });
    await dialog.getByText("Not a JSON-LD graph: expected an object or array").waitFor();
    expect(await dialog.getByRole("button", { name: "Import", exact: true }).isDisabled()).toBe(true);
  });
});
