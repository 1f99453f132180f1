// The Settings screen's Models section in Chromium: the installed models from
// the settings document, installing one from the model host on loopback,
// sharing it to a phone through its QR code, and removing it.
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { pageTests, settle, waitForCommand } from "./harness";
import { readShareQr } from "./share-dialog";

const { open, url } = pageTests({ width: 1280, height: 900 });
const INSTALL_BASE = "https://kelvane.app/install";

const notification = (page: Page, text: string | RegExp) => page.getByRole("region", { name: /Notifications/ }).getByText(text);
const models = (page: Page) => page.getByRole("region", { name: "Models" });

async function openSettings(page: Page): Promise<void> {
  await page.goto(url("/settings"));
  await page.waitForFunction(() => "__kelvane" in window);
  await models(page).waitFor();
}

/** Writes the installed-model list as another device or an earlier version may have left it. */
async function setInstalled(page: Page, list: Record<string, unknown>[]): Promise<void> {
  await page.evaluate(
    (l) =>
      (
        window as unknown as { __kelvane: { settingsDocument: { change(f: () => Record<string, unknown>): Promise<void> } } }
      ).__kelvane.settingsDocument.change(() => ({ installedOntologies: l })),
    list,
  );
}

async function installFromUrl(page: Page, address: string): Promise<void> {
  await models(page).getByRole("button", { name: "+ Install from URL" }).click();
  const dialog = page.getByRole("dialog", { name: "Install a model" });
  await dialog.getByLabel("URL").fill(address);
  await dialog.getByRole("button", { name: "Resolve" }).click();
  await dialog.getByLabel("Model to install").getByText(`from ${new URL(address).host}`).waitFor();
  await dialog.getByRole("button", { name: "Install" }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("the Models section", () => {
  it("installs a model from its versions feed, shares its install link as a QR code, and removes it", async () => {
    const { page, errors } = await open();
    await openSettings(page);
    await models(page).getByText("No models installed beyond the bundled ones.").waitFor();

    const feed = `${inject("modelHost")}/professional-services/versions.json`;
    const file = `${inject("modelHost")}/professional-services/3.1.0/ontology.json`;
    await installFromUrl(page, feed);
    const row = models(page).getByRole("listitem");
    await row.getByText("Professional Services", { exact: true }).waitFor();
    await row.getByText(`3.1.0 · ${file}`).waitFor();

    await row.getByRole("button", { name: "Share" }).click();
    const dialog = page.getByRole("dialog", { name: "Share to phone" });
    await dialog
      .getByText(
        "Scan this with the phone's camera to install Professional Services there. The link opens Driftmark and asks before installing anything.",
      )
      .waitFor();
    const link = `${INSTALL_BASE}?ontology=${encodeURIComponent(file)}`;
    await expect(dialog.locator("code").textContent()).resolves.toBe(link);
    const qr = await readShareQr(page);
    expect(qr).toMatchObject({ text: link, whiteBorder: true, darkInside: true, blackOnWhite: true });
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });

    await row.getByRole("button", { name: "Remove" }).click();
    await notification(page, "Removed").waitFor();
    await notification(page, "Professional Services").waitFor();
    await models(page).getByText("No models installed beyond the bundled ones.").waitFor();
    expect(errors).toEqual([]);
  });

  it("titles a model without a name by its id, and says what it removed", async () => {
    const { page, errors } = await open();
    await openSettings(page);
    await setInstalled(page, [
      { "@id": "recipes", version: "1.2.0", url: "https://models.example.org/recipes/1.2.0/ontology.json" },
      { "@id": "events", name: "Events", version: "2.0.0", url: "https://models.example.org/events/2.0.0/ontology.json" },
    ]);
    const rows = models(page).getByRole("listitem");
    await expect.poll(() => rows.count()).toBe(2);
    await expect(rows.locator(".row-title").allTextContents()).resolves.toEqual(["recipes", "Events"]);
    await expect(rows.locator(".row-subtitle").allTextContents()).resolves.toEqual([
      "1.2.0 · https://models.example.org/recipes/1.2.0/ontology.json",
      "2.0.0 · https://models.example.org/events/2.0.0/ontology.json",
    ]);
    await rows.first().getByRole("button", { name: "Remove" }).click();
    await notification(page, "recipes").waitFor();
    await expect.poll(() => rows.locator(".row-title").allTextContents()).toEqual(["Events"]);
    expect(errors).toEqual([]);
  });

  it("keeps the install dialog open with the failure under the field", async () => {
    const { page, errors } = await open();
    await openSettings(page);
    const missing = `${inject("modelHost")}/no-such-model/versions.json`;
    await models(page).getByRole("button", { name: "+ Install from URL" }).click();
    const dialog = page.getByRole("dialog", { name: "Install a model" });
    await dialog.getByLabel("URL").fill(missing);
    await dialog.getByRole("button", { name: "Resolve" }).click();
    await dialog.getByRole("alert").getByText(`${missing} answered 404`).waitFor();
    await expect(dialog.getByLabel("URL").getAttribute("aria-invalid")).resolves.toBe("true");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await models(page).getByText("No models installed beyond the bundled ones.").waitFor();
    expect(errors).toEqual([]);
  });

  it("offers no Share off the desktop", async () => {
    const { page, errors } = await open({ platform_kind: { ok: true, value: "mobile" } });
    await openSettings(page);
    await setInstalled(page, [{ "@id": "events", name: "Events", version: "2.0.0", url: "https://models.example.org/events.json" }]);
    const row = models(page).getByRole("listitem");
    await row.getByText("Events", { exact: true }).waitFor();
    await waitForCommand(page, "platform_kind");
    await settle(page);
    await expect(row.getByRole("button").allTextContents()).resolves.toEqual(["Remove"]);
    expect(errors).toEqual([]);
  });
});

describe("the share dialog's link", () => {
  it("copies the link and reads Copied for a while; a refused clipboard changes nothing", async () => {
    const { page, errors } = await open();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: url("") });
    await openSettings(page);
    const address = "https://models.example.org/events/2.0.0/ontology.json";
    await setInstalled(page, [{ "@id": "events", name: "Events", version: "2.0.0", url: address }]);
    await models(page).getByRole("button", { name: "Share" }).click();
    const dialog = page.getByRole("dialog", { name: "Share to phone" });
    const link = `${INSTALL_BASE}?ontology=${encodeURIComponent(address)}`;

    await dialog.getByRole("button", { name: "Copy link" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(link);
    await dialog.getByRole("button", { name: "Copy link" }).waitFor();

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
    });
    await dialog.getByRole("button", { name: "Copy link" }).click();
    await settle(page);
    await expect(dialog.getByRole("button", { name: "Copied" }).count()).resolves.toBe(0);
    await expect(dialog.getByRole("button", { name: "Copy link" }).isVisible()).resolves.toBe(true);
    expect(errors).toEqual([]);
  });

  it.each([
    ["a short link", "https://m.example/a.json"],
    ["a long link needing a larger symbol", `https://models.example.org/${"long-path/".repeat(20)}ontology.json`],
  ])("draws %s that decodes back to the link", async (_name, address) => {
    const { page, errors } = await open();
    await openSettings(page);
    await setInstalled(page, [{ "@id": "m", name: "M", version: "1.0.0", url: address }]);
    await models(page).getByRole("button", { name: "Share" }).click();
    const qr = await readShareQr(page);
    expect(qr).toMatchObject({
      text: `${INSTALL_BASE}?ontology=${encodeURIComponent(address)}`,
      whiteBorder: true,
      darkInside: true,
      blackOnWhite: true,
    });
    expect(errors).toEqual([]);
  });
});
