import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandsSent, pageTests, settle, waitForCommand, type Answer } from "./harness";

const tests = pageTests({ width: 800, height: 600 });

async function open(path = "/", answers: Record<string, Answer> = {}): Promise<Page> {
  const { page, errors } = await tests.open(answers);
  await page.goto(tests.url(path));
  await page.getByRole("heading", { level: 1 }).waitFor();
  expect(errors).toEqual([]);
  return page;
}

const controlLabels = (page: Page) =>
  page.getByRole("banner").getByRole("group", { name: "Window" }).getByRole("button").evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));

describe("main window shell", () => {
  it("shows Close, Minimize and Maximize in that order, each sending its window command", async () => {
    const page = await open();
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    expect(await controlLabels(page)).toEqual(["Close", "Minimize", "Maximize"]);
    await page.screenshot({ path: "/tmp/web-home.png" });

    for (const [label, cmd] of [
      ["Maximize", "window_toggle_maximize"],
      ["Minimize", "window_minimize"],
      ["Close", "window_close"],
    ]) {
      await page.getByRole("button", { name: label, exact: true }).click();
      await waitForCommand(page, cmd);
    }
    const sent = await commandsSent(page);
    expect(sent.filter((c) => c.startsWith("window_"))).toEqual([
      "window_toggle_maximize",
      "window_minimize",
      "window_close",
    ]);
    expect(sent.filter((c) => c === "platform_kind")).toHaveLength(1);
  });

  it("moves the window from the title strip with the primary button, not from its buttons", async () => {
    const page = await open();
    const strip = page.getByRole("banner");
    await page.getByRole("button", { name: "Close" }).waitFor();
    const box = (await strip.boundingBox())!;
    // Between the window controls and the sidebar's toggle.
    const last = (await page.getByRole("button", { name: "Maximize" }).boundingBox())!;
    const toggle = (await strip.getByRole("button", { name: "Toggle sidebar" }).boundingBox())!;
    const emptySpot = { x: (last.x + last.width + toggle.x) / 2, y: box.y + box.height / 2 };

    await page.mouse.move(emptySpot.x, emptySpot.y);
    await page.mouse.down({ button: "right" });
    await page.mouse.up({ button: "right" });
    await page.getByRole("button", { name: "Minimize" }).click();
    await waitForCommand(page, "window_minimize");
    expect(await commandsSent(page)).not.toContain("window_start_drag");

    await page.mouse.move(emptySpot.x, emptySpot.y);
    await page.mouse.down();
    await page.mouse.up();
    await waitForCommand(page, "window_start_drag");
  });

  it.each<[string, Answer, string[]]>([
    ["a failing platform_kind counts as desktop", { ok: false, error: "no such command: platform_kind" }, ["Close", "Minimize", "Maximize"]],
    ["another platform shows no window controls", { ok: true, value: "mobile" }, []],
  ])("%s", async (_name, answer, expected) => {
    const page = await open("/", { platform_kind: answer });
    await waitForCommand(page, "platform_kind");
    await settle(page);
    expect(await controlLabels(page)).toEqual(expected);
    await expect(page.getByRole("banner").isVisible()).resolves.toBe(true);
  });

  it("opens a deep URL and goes home by a client-side route, without reloading", async () => {
    const page = await open("/no/such/screen");
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Nothing here");
    await page.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true));

    await page.getByRole("link", { name: "Home" }).click();
    await page.getByRole("heading", { name: "Sites" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/");
    expect(await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBe(true);
  });
});

describe("window.__kelvane", () => {
  it("invokes, listens and emits through the host bridge", async () => {
    const page = await open("/", { greet: { ok: true, value: "Hello, Ada!" } });
    const result = await page.evaluate(async () => {
      const k = window.__kelvane!;
      const greeting = await k.invoke("greet", { name: "Ada" });
      const failure = await k.invoke("nope").then(
        () => "resolved",
        (e: Error) => e.message,
      );
      const got: unknown[] = [];
      const stop = await k.listen("ping", (p) => got.push(p));
      await k.emit("ping", { n: 1 });
      stop();
      await k.emit("ping", { n: 2 });
      return { greeting, failure, got };
    });
    expect(result).toEqual({ greeting: "Hello, Ada!", failure: "no such command: nope", got: [{ n: 1 }] });
  });
});
