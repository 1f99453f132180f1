// Making sites and items in a page under test through the content layer the
// page exposes for automation.
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";

const ASSETS = new URL("../../../assets/ontologies/", import.meta.url);

type Doc = Record<string, unknown>;
interface Content {
  newSite(title: string, model: { id: string; name: string; source: string }): Promise<string>;
  createItem(siteId: string, doc: Doc): Promise<Doc>;
  updateItem(siteId: string, itemId: string, members: Doc): Promise<Doc>;
  readItem(siteId: string, itemId: string): Promise<Doc | undefined>;
  listItems(siteId: string): Promise<Doc[]>;
}

const MODEL_NAMES: Record<string, string> = { microblog: "Microblog", "professional-services": "Professional Services" };

/** Opens the page and makes a site of a shipped model; gives its id. */
export async function makeSite(page: Page, base: string, title: string, model: string): Promise<string> {
  await page.goto(`${base}/`);
  await page.waitForFunction(() => "__kelvane" in window);
  return page.evaluate(
    ([t, id, name]) => (window as unknown as { __kelvane: { content: Content } }).__kelvane.content.newSite(t, { id, name, source: "seed" }),
    [title, model, MODEL_NAMES[model]] as const,
  );
}

export async function createItems(page: Page, siteId: string, docs: Doc[]): Promise<void> {
  await page.evaluate(
    async ([s, list]) => {
      const c = (window as unknown as { __kelvane: { content: Content } }).__kelvane.content;
      for (const d of list) await c.createItem(s, d);
    },
    [siteId, docs] as const,
  );
}

export async function updateItem(page: Page, siteId: string, itemId: string, members: Doc): Promise<void> {
  await page.evaluate(
    ([s, i, m]) => (window as unknown as { __kelvane: { content: Content } }).__kelvane.content.updateItem(s, i, m).then(() => undefined),
    [siteId, itemId, members] as const,
  );
}

export function readItem(page: Page, siteId: string, itemId: string): Promise<Doc | undefined> {
  return page.evaluate(
    ([s, i]) => (window as unknown as { __kelvane: { content: Content } }).__kelvane.content.readItem(s, i),
    [siteId, itemId] as const,
  );
}

export function listItems(page: Page, siteId: string): Promise<Doc[]> {
  return page.evaluate((s) => (window as unknown as { __kelvane: { content: Content } }).__kelvane.content.listItems(s), siteId);
}

/** The item id at the end of the page's address. */
export const itemIdOf = (page: Page) => decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);

/** A stored YYYY-MM-DD as the page shows dates. */
export const localDateIn = (page: Page, day: string) =>
  page.evaluate((d) => {
    const [y, m, dd] = d.split("-").map(Number);
    return new Date(y, m - 1, dd).toLocaleDateString();
  }, day);

/** Makes a site on the New Site screen, as a user would; gives its id. */
export async function makeSiteOnScreen(page: Page, base: string, title: string, modelName: string): Promise<string> {
  await page.goto(`${base}/new`);
  await page.getByLabel("Site Title").fill(title);
  await page.getByRole("button", { name: "Site Model" }).click();
  await page.getByRole("menuitemradio", { name: modelName }).click();
  await page.getByRole("button", { name: "Create" }).click();
  await page.getByRole("heading", { name: title }).waitFor();
  return decodeURIComponent(new URL(page.url()).pathname.split("/")[2]);
}

/**
 * Ships a changed copy of a shipped model file in its place, with the index's
 * integrity to match, so the page takes it for the shipped one.
 */
export async function serveChangedModel(page: Page, file: string, change: (model: { "@graph": Doc[] }) => void): Promise<void> {
  const model = JSON.parse(await readFile(new URL(file, ASSETS), "utf8"));
  change(model);
  const body = JSON.stringify(model);
  const index = JSON.parse(await readFile(new URL("index.json", ASSETS), "utf8"));
  for (const entry of index.ontologies) {
    if (entry.file === file) entry.integrity = `sha256-${createHash("sha256").update(body).digest("base64")}`;
  }
  await page.route("**/ontologies/index.json", (route) => route.fulfill({ contentType: "application/json", body: JSON.stringify(index) }));
  await page.route(`**/ontologies/${file}`, (route) => route.fulfill({ contentType: "application/json", body }));
}
