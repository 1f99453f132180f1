// The Responses screen, the overview's Responses row and the Publish screen
// in Chromium, signed out: what each says without an inbox and without a session.
import { describe, expect, it } from "vitest";
import { pageTests } from "./harness";
import { makeSite, updateItem } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

describe("responses signed out", () => {
  it("point a site without an inbox to the Publish screen, and show no row on the overview", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Field Notes", "microblog");
    await page.goto(url(`/sites/${site}/responses`));
    await page.getByText("Responses aren't set up for this site", { exact: false }).waitFor();
    expect(await page.locator(".screen-state").textContent()).toBe(
      `Responses aren't set up for this site — turn on "Accept responses" on the Publish screen.`,
    );
    expect(await page.getByRole("link", { name: "Publish screen" }).getAttribute("href")).toBe(`/sites/${site}/publish`);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Responses");
    expect(await page.locator(".back-link").textContent()).toContain("Field Notes");

    await page.goto(url(`/sites/${site}`));
    await page.getByRole("heading", { name: "Field Notes" }).waitFor();
    expect(await page.getByRole("link", { name: /^Responses/ }).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("ask to sign in to read an inbox, and the overview's row says it is unavailable", async () => {
    const { page, errors } = await open();
    const site = await makeSite(page, url(""), "Studio", "professional-services");
    await updateItem(page, site, site, { inbox: "http://localhost:9/driftmark-inbox/studio/", enquiriesOpen: true });
    await page.goto(url(`/sites/${site}/responses`));
    await page.getByText("Couldn't read the inbox", { exact: false }).waitFor();
    expect(await page.locator(".screen-state").textContent()).toMatch(/^Couldn't read the inbox: .+\. Sign in to read your enquiries\.$/);

    await page.getByRole("link", { name: "Studio" }).first().click();
    const row = page.getByRole("link", { name: /^Responses/ });
    await row.waitFor();
    expect(await row.getAttribute("href")).toBe(`/sites/${site}/responses`);
    await page.getByText("Unavailable").waitFor();

    // Nobody signed in: no switch to open or close the inbox.
    await page.goto(url(`/sites/${site}/publish`));
    await page.getByRole("heading", { name: "Publish", level: 1 }).waitFor();
    expect(await page.getByText("Accept responses", { exact: false }).count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
