// The build flow signed out, in Chromium with the real sandbox: choosing a
// builder, building, previewing an item, the npm build after a failed
// sandboxed one, a builder update, and the Publish screen's domain form.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests, type Answer, type HostCall } from "./harness";
import { createItems, makeSite, readItem } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

const PUBLISHED = "https://builders.kelvane.app/microblog";
const OUT = "/data/sites/out";
const ok = (value: unknown): Answer => ({ ok: true, value });
const BUILD_ANSWERS = { dump_graph: ok("/data/graph.json"), write_site_build: ok(OUT), open_preview: ok(null) };

const notification = (page: Page, text: string | RegExp) => page.getByRole("region", { name: /Notifications/ }).getByText(text);
const calls = (page: Page, cmd: string) =>
  page.evaluate((c) => (window.__hostCalls ?? []).filter((call) => call.cmd === c), cmd) as Promise<HostCall[]>;

async function chooseBuilder(page: Page, label: string | RegExp): Promise<void> {
  await page.getByRole("region", { name: "Builder" }).locator(".choice-trigger").click();
  await page.getByRole("menuitemradio", { name: label }).click();
}

async function installFromUrl(page: Page, manifest: string): Promise<void> {
  await page.getByRole("button", { name: "+ Install from URL" }).click();
  const dialog = page.getByRole("dialog", { name: "Install a builder" });
  await dialog.getByLabel("URL").fill(manifest);
  await dialog.getByRole("button", { name: "Resolve" }).click();
  await dialog.getByLabel("Builder to install").getByText("from builders.kelvane.app").waitFor();
  await dialog.getByRole("button", { name: "Install" }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("the Build screen, signed out", () => {
  it("starts with nothing chosen when only the built-in builder suits, and can't adopt it without an account", async () => {
    const { page, errors } = await open(BUILD_ANSWERS);
    const site = await makeSite(page, url(""), "Field notes", "microblog");
    await page.goto(url(`/sites/${site}/build`));
    const region = page.getByRole("region", { name: "Builder" });
    await region.getByText("Choose a builder").waitFor();
    await expect(page.getByRole("button", { name: "Build", exact: true }).isDisabled()).resolves.toBe(true);

    await chooseBuilder(page, "Microblog 0.4.0 · built-in");
    await notification(page, "Couldn't use Microblog").waitFor();
    await notification(page, "Sign in to publish a builder.").waitFor();
    await region.getByText("Choose a builder").waitFor();
    expect((await readItem(page, site, site))?.builder).toBeUndefined();
    await page.getByText("Building and previewing stay on this device. Sign in to publish.").waitFor();
    expect(errors).toEqual([]);
  });

  it("builds with an installed builder, previews an item on its page, and reuses a preview's files", async () => {
    const { page, errors } = await open(BUILD_ANSWERS);
    const site = await makeSite(page, url(""), "Field notes", "microblog");
    await createItems(page, site, [
      { "@id": "first-light", "@type": "Post", publishedDate: "2026-03-01T09:00:00Z", body: { en: "First light over the marsh" } },
      { "@id": "second", "@type": "Post", publishedDate: "2026-03-02T09:00:00Z", body: { en: "Second note" } },
    ]);
    await page.goto(url(`/sites/${site}/build`));
    const manifest = `${PUBLISHED}/0.3.0/driftmark.builder.json`;
    await installFromUrl(page, manifest);
    await chooseBuilder(page, "Microblog 0.3.0 · published");
    await expect.poll(async () => (await readItem(page, site, site))?.builder).toBe(manifest);
    expect((await readItem(page, site, site))?.builderIntegrity).toMatch(/^sha256-/);

    await page.getByRole("button", { name: "Build", exact: true }).click();
    await notification(page, "Built").waitFor();
    await notification(page, new RegExp(`^\\d+ files → ${OUT}$`)).waitFor();
    await expect.poll(async () => typeof (await readItem(page, site, site))?.builtAt).toBe("string");
    const [dump] = await calls(page, "dump_graph");
    expect(dump.args.siteId).toBe(site);
    // Signed out, the site is built for the local-only placeholder address.
    expect(JSON.parse(dump.args.payload as string)["@context"]).toBeDefined();
    expect(dump.args.payload as string).toContain('\n  "');
    expect(dump.args.payload as string).toContain("https://site.kelvane.localhost/");
    const [written] = await calls(page, "write_site_build");
    const paths = (written.args.files as { relPath: string }[]).map((f) => f.relPath);
    expect(paths).toContain("index.html");
    expect(paths).toContain("p/first-light/index.html");
    await page.getByText(/^Last built /).waitFor();

    // The Build's own stamp was a write, so the item's preview builds again, then opens on the item's page.
    await page.goto(url(`/sites/${site}/Post/first-light`));
    await page.getByRole("button", { name: "Preview" }).click();
    await expect.poll(async () => (await calls(page, "open_preview")).length).toBe(1);
    const [preview] = await calls(page, "open_preview");
    expect(preview.args.path).toBe("p/first-light/index.html");
    expect(await calls(page, "write_site_build")).toHaveLength(1);
    expect(await calls(page, "dump_graph")).toHaveLength(1);

    // A preview writes nothing: the next one sends the same files without building.
    await page.getByRole("button", { name: "Preview" }).click();
    await expect.poll(async () => (await calls(page, "open_preview")).length).toBe(2);
    expect(await calls(page, "dump_graph")).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it("offers the npm build after a local builder's sandboxed build fails, and drops it once a build succeeds", async () => {
    const theme = {
      id: "/home/user/builders/theme",
      name: "Theme",
      description: "",
      version: "1.0.0",
      ontology: "https://vocab.kelvane.app/vocab/microblog#",
      v2: { version: "2.0.0", modifiedAt: 1_780_000_000 },
    };
    const { page, errors } = await open({
      ...BUILD_ANSWERS,
      list_builders: ok([theme]),
      read_builder_package: { ok: false, error: "no package in /home/user/builders/theme" },
      build_site: ok("/home/user/builders/theme/dist"),
      read_build_output: ok([{ relPath: "index.html", base64: btoa("<h1>Theme</h1>") }]),
    });
    const site = await makeSite(page, url(""), "Themed", "microblog");
    await page.goto(url(`/sites/${site}`));
    // The first suitable builder that isn't built in is chosen and kept in the site.
    await page.getByText("Theme 2.0.0 · local").waitFor();
    await expect.poll(async () => (await readItem(page, site, site))?.builder).toBe(theme.id);
    expect((await readItem(page, site, site))?.builderIntegrity).toBeNull();
    await page.getByText("Not built yet").waitFor();

    await page.getByRole("button", { name: "Build", exact: true }).click();
    await notification(page, "Build failed").waitFor();
    await notification(page, "no package in /home/user/builders/theme").waitFor();
    await page.getByRole("button", { name: "Build with npm" }).click();
    await notification(page, "1 files → /home/user/builders/theme/dist").waitFor();
    await page.getByRole("button", { name: "Build with npm" }).waitFor({ state: "detached" });
    expect((await calls(page, "build_site"))[0].args.builderId).toBe(theme.id);
    // The package build's own folder is the output: nothing is written again.
    expect(await calls(page, "write_site_build")).toHaveLength(0);
    await page.getByRole("link", { name: /^Built / }).getByText("Not published").waitFor();
    expect(errors).toEqual([]);
  });

  it("offers a newer builder that renders the site's model, and keeps it on this device when signed out", async () => {
    const { page, errors } = await open(BUILD_ANSWERS);
    const site = await makeSite(page, url(""), "Older", "microblog");
    await page.goto(url(`/sites/${site}/build`));
    const older = `${PUBLISHED}/0.2.0/driftmark.builder.json`;
    await installFromUrl(page, older);
    await chooseBuilder(page, "Microblog 0.2.0 · published");
    await page.getByText(/^Microblog 0\.4 available: Posts keep their Markdown and safe inline HTML/).waitFor();
    await page.getByRole("button", { name: "Update" }).click();
    await notification(page, "Microblog 0.4 cached on this device").waitFor();
    await page.getByText("Cached on this device — sign in to use it on all your devices.").waitFor();
    // Without an account the site keeps its builder.
    expect((await readItem(page, site, site))?.builder).toBe(older);
    expect(errors).toEqual([]);
  });
});

describe("the Publish screen, signed out", () => {
  it("keeps its controls still until the site is read, so nothing typed is overwritten", async () => {
    const { page, errors } = await open(BUILD_ANSWERS);
    await makeSite(page, url(""), "Elsewhere", "microblog");
    // A site this device doesn't hold is never read: the screen stays as it is before reading.
    await page.goto(url("/sites/not-here/publish"));
    await page.getByRole("heading", { name: "Publish", level: 1 }).waitFor();
    await expect(page.getByLabel("Domain").isDisabled()).resolves.toBe(true);
    await expect(page.getByRole("button", { name: "Save" }).isDisabled()).resolves.toBe(true);
    expect(errors).toEqual([]);
  });

  it("asks for an account, and saves a domain only when it is a host name", async () => {
    const { page, errors } = await open(BUILD_ANSWERS);
    const site = await makeSite(page, url(""), "Domains", "microblog");
    await page.goto(url(`/sites/${site}/publish`));
    await page.getByText("Sign in to control who can read your published site.").waitFor();
    await page.getByText(/^Publishing needs an account — sign in/).waitFor();
    const field = page.getByLabel("Domain");
    await expect(field.getAttribute("placeholder")).resolves.toBe("blog.example.com");

    await field.fill("localhost");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("alert").getByText('"localhost" isn\'t a hostname (like blog.example.com)').waitFor();
    await expect(field.getAttribute("aria-invalid")).resolves.toBe("true");

    await field.fill("  Notes.Example.COM. ");
    await page.getByRole("button", { name: "Save" }).click();
    await notification(page, "Domain saved").waitFor();
    await expect.poll(async () => (await readItem(page, site, site))?.domain).toBe("notes.example.com");
    await expect(field.inputValue()).resolves.toBe("notes.example.com");

    await field.fill("");
    await page.getByRole("button", { name: "Save" }).click();
    await notification(page, "Domain cleared").waitFor();
    await expect.poll(async () => (await readItem(page, site, site))?.domain ?? null).toBeNull();
    expect(errors).toEqual([]);
  });
});
