// The window shell in Chromium: the two layouts, the sidebar's switcher and
// site navigation, the screen table, install links and dock panels.
import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { pageTests, settle, type Answer } from "./harness";
import { makeSiteOnScreen } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });


const sidebar = (page: Page) => page.getByRole("navigation", { name: "Sidebar" });
const navNames = (page: Page) =>
  sidebar(page).locator(".nav-list a").evaluateAll((els) => els.map((el) => [el.textContent, el.getAttribute("aria-current")]));

describe("the layout", () => {
  it("is compact at 699 px and panes at 700 px, following resizes", async () => {
    const { page, errors } = await open();
    await page.setViewportSize({ width: 699, height: 700 });
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    await page.getByRole("button", { name: "Menu" }).waitFor();
    expect(await page.getByRole("button", { name: "Toggle sidebar" }).count()).toBe(0);
    // The compact Sites screen carries its own way to Settings.
    await page.getByRole("main").getByRole("link", { name: "Settings" }).waitFor();

    await page.getByRole("button", { name: "Menu" }).click();
    await page.getByRole("dialog", { name: "Menu" }).getByRole("link", { name: "New Site" }).click();
    await page.getByRole("heading", { name: "New Site" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);

    await page.setViewportSize({ width: 700, height: 700 });
    await page.getByRole("button", { name: "Toggle sidebar" }).waitFor();
    expect(await page.getByRole("button", { name: "Menu" }).count()).toBe(0);
    await sidebar(page).waitFor();
    await page.getByRole("button", { name: "Toggle sidebar" }).click();
    await sidebar(page).waitFor({ state: "detached" });
    // The controls and the toggle move to the main pane.
    await page.getByRole("button", { name: "Toggle sidebar" }).click();
    await sidebar(page).waitFor();
    expect(errors).toEqual([]);
  });

  it("opens Settings with Ctrl+,", async () => {
    const { page } = await open();
    await page.goto(url("/new"));
    await page.getByRole("heading", { name: "New Site" }).waitFor();
    await page.keyboard.press("Control+,");
    await page.waitForURL((u) => u.pathname === "/settings");
  });

  it("opens a dock panel once, folds it and closes it", async () => {
    const { page } = await open();
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    await page.evaluate(() => {
      const shell = window.__kelvane!.shell as { openPanel(id: string): void };
      shell.openPanel("notes");
      shell.openPanel("notes");
    });
    await page.getByRole("region", { name: "notes" }).waitFor();
    expect(await page.getByRole("region", { name: "notes" }).count()).toBe(1);
    await page.getByRole("button", { name: "Fold notes" }).click();
    await page.getByRole("button", { name: "Unfold notes" }).click();
    await page.getByRole("button", { name: "Close notes" }).click();
    await page.getByRole("region", { name: "notes" }).waitFor({ state: "detached" });
  });
});

describe("the sidebar", () => {
  it("offers New Site without sites, then a switcher reading Select Site with no site navigation", async () => {
    const { page } = await open();
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Welcome to Kelvane" }).waitFor();
    await sidebar(page).getByRole("link", { name: "New Site" }).waitFor();

    const blog = await makeSiteOnScreen(page, url(""), "Field Notes", "Microblog");
    await page.goto(url("/"));
    const switcher = sidebar(page).getByRole("button", { name: "Select Site" });
    await switcher.waitFor();
    expect(await navNames(page)).toEqual([]);
    // The Sites list shows the site with its model.
    await page.getByRole("main").getByRole("link", { name: /Field Notes/ }).getByText("microblog").waitFor();

    await switcher.click();
    const items = await page.getByRole("menuitem").allTextContents();
    expect(items).toEqual(["All Projects", "Field Notes", "New Site"]);
    await page.getByRole("menuitem", { name: "Field Notes" }).click();
    await sidebar(page).getByRole("button", { name: "Field Notes" }).waitFor();
    expect(new URL(page.url()).pathname).toBe(`/sites/${blog}`);
    // A microblog has no Image type: no Media.
    await sidebar(page).getByRole("link", { name: "Overview" }).waitFor();
    expect(await navNames(page)).toEqual([
      ["Overview", "page"],
      ["Content", null],
      ["Config", null],
      ["Build", null],
      ["Publish", null],
    ]);

    await page.goto(url(`/sites/${blog}/Post`));
    await page.waitForFunction(() => document.querySelector('.nav-list a[aria-current="page"]')?.textContent === "Content");
    await page.goto(url("/settings"));
    await sidebar(page).getByRole("link", { name: "Settings" }).and(page.locator('[aria-current="page"]')).waitFor();
  });

  it("shows Media for a model with an Image type and marks it current", async () => {
    const { page } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Studio", "Professional Services");
    await sidebar(page).getByRole("link", { name: "Media" }).waitFor();
    await sidebar(page).getByRole("link", { name: "Media" }).click();
    await page.getByRole("heading", { name: "Media" }).waitFor();
    expect(new URL(page.url()).pathname).toBe(`/sites/${site}/media`);
    await page.waitForFunction(() => document.querySelector('.nav-list a[aria-current="page"]')?.textContent === "Media");
  });
});

describe("the screen table", () => {
  it.each([
    ["/dev/projection", "Cross-version projection check"],
    ["/dev/sandbox", "Builder sandbox check"],
  ])("%s is a developer check page", async (path, heading) => {
    const { page } = await open();
    await page.goto(url(path));
    await page.getByRole("heading", { name: heading }).waitFor();
    await page.getByText("Only available in development builds.").waitFor();
  });

  it("redirects a site's /config to its settings", async () => {
    const { page } = await open();
    const site = await makeSiteOnScreen(page, url(""), "Redirected", "Microblog");
    await page.goto(url(`/sites/${site}/config`));
    await page.waitForURL((u) => u.pathname === `/sites/${site}/settings`);
  });
});

describe("install links", () => {
  // Nothing listens there: a check fails at once and stays on loopback.
  const https = "https://127.0.0.1:9/cafe/versions.json";
  const links = [
    `kelvane://install?ontology=${https}&builder=${https}`,
    "kelvane://install?ontology=http://127.0.0.1:9/cafe.json",
    `https://kelvane.app/install/?ontology=${https}`,
    `kelvane://install?ontology=${encodeURIComponent(https)}`,
  ];

  it("opens the Install screen for the launch link that parses, and ignores the others", async () => {
    const answers: Record<string, Answer> = { deep_link_get_current: { ok: true, value: links } };
    const { page } = await open(answers);
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Install" }).waitFor();
    const here = new URL(page.url());
    expect(here.pathname + here.search).toBe(`/install?ontology=${encodeURIComponent(https)}`);
    // Nothing answers outside loopback: the check fails and can be tried again.
    await page.getByRole("button", { name: "Try again" }).waitFor();
  });

  it("opens a link that arrives while running", async () => {
    const { page } = await open();
    await page.goto(url("/"));
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    await settle(page);
    await page.evaluate((list) => window.__kelvane!.emit("deep-link://new-url", list.slice(0, 3)), links);
    await settle(page);
    expect(new URL(page.url()).pathname).toBe("/");
    await page.evaluate((list) => window.__kelvane!.emit("deep-link://new-url", list.slice(3)), links);
    await page.getByRole("heading", { name: "Install" }).waitFor();
  });

  it("says so when a link names nothing to install", async () => {
    const { page } = await open();
    await page.goto(url("/install?model=x"));
    await page.getByText("This link doesn't say what to install. Ask for a new one, or install from Settings → Models.").waitFor();
  });

  it("checks a model, offers it and installs it, with the site list kept up while the stores reopen", async () => {
    const { page } = await open();
    await makeSiteOnScreen(page, url(""), "Kept Up", "Microblog");
    const feed = `${inject("modelHost")}/professional-services/versions.json`;
    await page.goto(url(`/install?ontology=${encodeURIComponent(feed)}`));
    await page.getByText("Install the model from this link?").waitFor();
    await sidebar(page).getByRole("button", { name: "Select Site" }).waitFor();
    await page.evaluate(() => {
      (window as unknown as { __loadingSeen: boolean }).__loadingSeen = false;
      new MutationObserver(() => {
        if (document.querySelector(".sidebar-loading")) (window as unknown as { __loadingSeen: boolean }).__loadingSeen = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    const card = page.locator(".card");
    await expect(card.textContent()).resolves.toContain(new URL(feed).host);
    await page.getByRole("button", { name: "Install" }).click();
    await page.getByText(/is installed — it's in Settings → Models and the New site picker/).waitFor();
    // Registering the model reopened every store; the switcher stayed.
    await page.waitForFunction(() => document.querySelector(".site-switcher") !== null);
    expect(await page.evaluate(() => (window as unknown as { __loadingSeen: boolean }).__loadingSeen)).toBe(false);
    await page.getByRole("main").getByRole("link", { name: "New site", exact: true }).click();
    await page.getByRole("heading", { name: "New Site" }).waitFor();
  });

  it("checks a builder's versions feed on the publisher, offers the newest and installs exactly that manifest", async () => {
    const { page } = await open();
    const feed = "https://builders.kelvane.app/microblog/versions.json";
    await page.goto(url(`/install?builder=${encodeURIComponent(feed)}`));
    await page.getByText("Install the builder from this link?").waitFor();
    await expect(page.locator(".card").textContent()).resolves.toMatch(/Microblog.*0\.4\.0.*builders\.kelvane\.app/);
    await page.getByRole("button", { name: "Install" }).click();
    await page.getByText(/Microblog 0\.4\.0 is installed — it's in Settings → Builders/).waitFor();
    const listed = await page.evaluate(async () => {
      const build = window.__kelvane!.build as { listAvailableBuilders: () => Promise<{ id: string; source: string }[]> };
      return (await build.listAvailableBuilders()).map(({ id, source }) => ({ id, source }));
    });
    // The installed copy has the shipped package's bytes, so it stands for the built-in one.
    expect(listed).toEqual([{ id: "https://builders.kelvane.app/microblog/0.4.0/driftmark.builder.json", source: "url" }]);
  });

  it("shows why a builder link can't be checked, and checks again on request", async () => {
    const { page } = await open();
    await page.goto(url(`/install?builder=${encodeURIComponent("https://127.0.0.1:9/driftmark.builder.json")}`));
    await page.getByRole("alert").waitFor();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("button", { name: "Try again" }).waitFor();
  });
});
