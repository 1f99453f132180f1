// Publishing builders from the Settings screen: the built UI in Chromium,
// signed in to the real Solid server, copies a host builder's package and the
// built-in one into the pod; one publish at a time, and a copy that would
// replace different bytes under the same version is refused.
import { createHash } from "node:crypto";
import type { Page, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { openSignedInApp, type SignedInApp } from "../../tests/it/page-sign-in";
import { createAccount, type PodAccount } from "../../tests/it/solid-server";
import type { Answer } from "../../tests/page/harness";

const ok = (value: unknown): Answer => ({ ok: true, value });
const integrity = (text: string) => `sha256-${createHash("sha256").update(text).digest("base64")}`;

/** A host builder's v2 package as `read_builder_package` answers it. */
function hostPackage(name: string, version: string, code: string) {
  return {
    manifest: {
      manifest: 2,
      name,
      version,
      ontology: "https://vocab.kelvane.app/vocab/microblog#",
      entry: "builder.js",
      files: { "builder.js": integrity(code) },
    },
    files: [{ relPath: "builder.js", base64: Buffer.from(code).toString("base64") }],
  };
}

const THEME = {
  id: "file:///home/ann/builders/theme",
  name: "Theme",
  description: "",
  version: "1.1.0",
  ontology: "https://vocab.kelvane.app/vocab/microblog#",
  v2: { version: "1.1.0", manifestPath: "/home/ann/builders/theme/driftmark.builder.json", modifiedAt: 1_780_000_000 },
};
// A folder that claims the built-in builder's name and version with other code.
const IMPOSTOR = { ...THEME, id: "file:///home/ann/builders/microblog", name: "Microblog", version: "0.4.0", v2: { ...THEME.v2, version: "0.4.0" } };
const CLASSIC = { ...THEME, id: "github:ann/classic", name: "Classic", v2: null };

let account: PodAccount;
let signedIn: SignedInApp;
let app: SignedInApp["app"];
let page: Page;
const errors: string[] = [];

beforeAll(async () => {
  account = await createAccount(inject("pod").base, `settings-publish-${crypto.randomUUID().slice(0, 8)}`);
  signedIn = await openSignedInApp(account, {
    answers: {
      list_builders: ok([THEME, IMPOSTOR, CLASSIC]),
      // Every host builder reads as this package: the built-in builder's name and version, other code.
      read_builder_package: ok(hostPackage("Microblog", "0.4.0", "export function build() { return []; }\n")),
    },
    prepare: (_, p) => void p.on("pageerror", (e) => errors.push(e.message)),
  });
  ({ app, page } = signedIn);
});

afterEach(() => {
  expect(errors).toEqual([]);
});

afterAll(async () => {
  await signedIn?.close();
});

const notification = (text: string | RegExp) => page.getByRole("region", { name: /Notifications/ }).getByText(text);
const rows = () => page.getByRole("list", { name: "Installed builders" }).getByRole("listitem");
const row = (title: string) => rows().filter({ has: page.locator(".row-title", { hasText: title }) });
const publishButton = (title: string) => row(title).getByRole("button", { name: /^Publish/ });

describe("publishing builders from Settings, signed in", () => {
  it("offers Publish only for v2 packages that aren't URL-installed, one publish at a time", async () => {
    await page.goto(`${app.url}/settings`);
    await row("Microblog 0.4.0 · built-in").waitFor();
    await expect(rows().locator(".row-title").allTextContents()).resolves.toEqual([
      "Theme 1.1.0 · local",
      "Microblog 0.4.0 · local",
      "Classic 1.1.0 · local",
      "Microblog 0.4.0 · built-in",
    ]);
    await expect(publishButton("Classic 1.1.0 · local").count()).resolves.toBe(0);
    await expect(row("Theme 1.1.0 · local").getByRole("button").allTextContents()).resolves.toEqual(["Publish"]);

    // Hold the copy's uploads so the running publish can be seen.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const hold = async (route: Route) => {
      if (route.request().method() === "PUT") await held;
      await route.continue();
    };
    await page.route(`${account.pod}driftmark-builders/**`, hold);
    await publishButton("Microblog 0.4.0 · built-in").click();
    await expect.poll(() => publishButton("Microblog 0.4.0 · built-in").getAttribute("aria-busy")).toBe("true");
    await expect(publishButton("Theme 1.1.0 · local").isDisabled()).resolves.toBe(true);
    await expect(publishButton("Microblog 0.4.0 · local").isDisabled()).resolves.toBe(true);
    release();
    await page.unroute(`${account.pod}driftmark-builders/**`, hold);

    await notification("Builder published").waitFor();
    await notification("Microblog 0.4.0 · published — choose it in a site's Config to use it everywhere.").waitFor();
    // The pod copy has the built-in bytes, so it now stands for the built-in builder.
    const copy = row("Microblog 0.4.0 · published");
    await copy.getByText(`${account.pod}driftmark-builders/microblog/0.4.0/driftmark.builder.json`).waitFor();
    await expect(row("Microblog 0.4.0 · built-in").count()).resolves.toBe(0);
    await expect(copy.getByRole("button").allTextContents()).resolves.toEqual(["Share", "Remove"]);
    await expect(publishButton("Theme 1.1.0 · local").isDisabled()).resolves.toBe(false);
  });

  it("refuses to publish other bytes under a name and version already in the pod", async () => {
    await publishButton("Microblog 0.4.0 · local").click();
    await notification("Couldn't publish builder").waitFor();
    await notification(/A different Microblog 0\.4\.0 is already published/).waitFor();
    await expect(publishButton("Microblog 0.4.0 · local").isDisabled()).resolves.toBe(false);
  });
});
