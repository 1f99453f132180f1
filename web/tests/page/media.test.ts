// The Media screen in Chromium, signed out: a model without images, the
// sign-in text in place of uploads, and the site's Image items as cards whose
// pictures come from untrusted content.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { createItems, listItems, makeSite } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

const NO_IMAGE_TYPE = "This site's ontology doesn't declare an Image type, so there's no media to collect.";
const SIGNED_OUT = "Sign in to upload images — they live in your pod, beside the site.";
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg==", "base64");

// Pictures from another loopback origin, named as a pod on localhost is.
let images: Server;
let imageBase: string;
beforeAll(async () => {
  images = createServer((req, res) => {
    if (req.url === "/dot.png") res.writeHead(200, { "content-type": "image/png" }).end(PNG);
    else res.writeHead(404).end();
  });
  await new Promise<void>((resolve) => images.listen(0, "127.0.0.1", resolve));
  imageBase = `http://localhost:${(images.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => images.close(() => resolve())));

const sidebarEntries = (page: Page) =>
  page.getByRole("navigation", { name: "Sidebar" }).locator(".nav-list a").evaluateAll((els) => els.map((el) => el.textContent));

/** Each card as the screen shows it: its link, its picture (or the text in its place) and its title. */
const cards = (page: Page) =>
  page.locator(".media-card").evaluateAll((els) =>
    els.map((el) => {
      const img = el.querySelector("img");
      return {
        href: el.querySelector("a")?.getAttribute("href"),
        picture: img ? { src: img.getAttribute("src"), alt: img.alt, loading: img.loading } : el.querySelector(".media-fallback")?.textContent,
        title: el.querySelector(".media-title")?.textContent,
      };
    }),
  );

describe("the Media screen", () => {
  it("says so for a model without an Image type, offering nothing to upload", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Field Notes", "microblog");
    await page.goto(url(`/sites/${site}/media`));
    await page.getByText(NO_IMAGE_TYPE).waitFor();
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Media");
    expect(await page.getByRole("link", { name: "Overview" }).first().getAttribute("href")).toBe(`/sites/${site}`);
    expect(await page.getByRole("button", { name: "Upload…" }).count()).toBe(0);
    expect(await page.getByText(SIGNED_OUT).count()).toBe(0);
    // Reached by its address, the screen still has no entry in the sidebar.
    expect(await sidebarEntries(page)).toEqual(["Overview", "Content", "Config", "Build", "Publish"]);
    expect(errors).toEqual([]);
  });

  it("signed out, asks to sign in instead of offering uploads", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await page.goto(url(`/sites/${site}/media`));
    await page.getByText(SIGNED_OUT).waitFor();
    expect(await page.getByRole("link", { name: "Sign in" }).getAttribute("href")).toBe("/login");
    expect(await page.getByRole("button", { name: "Upload…" }).count()).toBe(0);
    expect(await page.locator('input[type="file"]').count()).toBe(0);
    expect(await page.getByText("No images yet.", { exact: false }).count()).toBe(0);
    expect(await page.locator(".media-card").count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("shows the site's Image items in list order, with lazy pictures, safe addresses and text where a picture fails", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await createItems(page, site, [
      { "@id": "e-script", "@type": "Image", file: "javascript:alert(1)", alt: "" },
      { "@id": "a-heron", "@type": "Image", file: `${imageBase}/dot.png`, alt: "A heron" },
      { "@id": "d-data", "@type": "Image", file: "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>", alt: "Inline" },
      { "@id": "b-gone", "@type": "Image", file: `${imageBase}/gone.png`, alt: "Gone heron" },
      { "@id": "c-untitled", "@type": "Image", file: `${imageBase}/gone.png`, alt: "" },
      { "@id": "f-none", "@type": "Image", alt: { en: "Only words" } },
      { "@id": "g #1", "@type": "Image", file: { "@id": `${imageBase}/dot.png` }, alt: "" },
      { "@id": "s1", "@type": "Service", title: "Not an image", image: "a-heron" },
    ]);
    await page.goto(url(`/sites/${site}/media`));
    await page.locator(".media-card").nth(6).waitFor();
    // The heron loads; the missing pictures turn into their text.
    await page.waitForFunction(() => (document.querySelector('img[alt="A heron"]') as HTMLImageElement | null)?.naturalWidth === 1);
    await page.waitForFunction(() => document.querySelectorAll(".media-card img").length === 1);

    const order = (await listItems(page, site)).filter((d) => d["@type"] === "Image").map((d) => d["@id"]);
    const shown = await cards(page);
    expect(shown.map((c) => c.href)).toEqual(order.map((id) => `/sites/${site}/Image/${encodeURIComponent(String(id))}`));
    const byId = Object.fromEntries(order.map((id, i) => [id, shown[i]]));
    expect(byId["a-heron"]).toEqual({
      href: `/sites/${site}/Image/a-heron`,
      picture: { src: `${imageBase}/dot.png`, alt: "A heron", loading: "lazy" },
      title: "A heron",
    });
    expect(byId["b-gone"].picture).toBe("Gone heron");
    // Without alt text, the item's title stands in: here its address, shown as text only.
    expect(byId["c-untitled"].picture).toBe(byId["c-untitled"].title);
    expect(byId["e-script"].picture).toBe("javascript:alert(1)");
    expect(byId["d-data"].picture).toBe("Inline");
    expect(byId["f-none"].picture).toBe("Only words");
    expect(byId["g #1"].picture).toBe(byId["g #1"].title);
    expect(byId["g #1"].href).toBe(`/sites/${site}/Image/g%20%231`);
    // Signed out, no card offers to delete.
    expect(await page.getByRole("button", { name: /^Delete the / }).count()).toBe(0);

    await page.getByRole("link", { name: /A heron/ }).click();
    await page.waitForURL(url(`/sites/${site}/Image/a-heron`));
    await page.getByRole("heading", { name: "A heron" }).waitFor();
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
  });

  it("offers no upload in an image relation's picker while signed out", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await createItems(page, site, [{ "@id": "a-heron", "@type": "Image", file: `${imageBase}/dot.png`, alt: "A heron" }]);
    await page.goto(url(`/sites/${site}/Service/s1?edit`));
    await page.getByRole("button", { name: "Add Image…" }).click();
    const picker = page.getByRole("dialog", { name: "Image" });
    await picker.getByRole("button", { name: /A heron/ }).waitFor();
    await picker.getByRole("region", { name: "Create" }).waitFor();
    expect(await picker.getByRole("region", { name: "Upload" }).count()).toBe(0);
    expect(await picker.getByText("Upload image…").count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
