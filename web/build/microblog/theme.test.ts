// The pages' theme script, run in a DOM: the visitor's choice is kept only
// while it differs from the system's colour scheme.

import { Window } from "happy-dom";
import { afterEach, describe, expect, it } from "vitest";
import { buildSite, config } from "./fixtures";

const html = buildSite([config()]).get("index.html")!;
let window: Window | undefined;
let restore = () => {};

afterEach(async () => {
  restore();
  restore = () => {};
  await window?.happyDOM.close();
  window = undefined;
});

async function open(scheme: "light" | "dark", stored?: string, refuseWrites = false) {
  const w = new Window({
    url: "https://site.invalid/",
    settings: { enableJavaScriptEvaluation: true, suppressInsecureJavaScriptEnvironmentWarning: true, device: { prefersColorScheme: scheme } },
  });
  window = w;
  if (stored) window.localStorage.setItem("dm-theme", stored);
  if (refuseWrites) {
    // As a browser's storage does when it is full or forbidden to the page.
    const storage = window.Storage.prototype;
    const setItem = storage.setItem;
    storage.setItem = () => {
      throw new w.DOMException("refused", "QuotaExceededError");
    };
    // The prototype is shared by every happy-dom window.
    restore = () => (storage.setItem = setItem);
  }
  window.document.write(html);
  window.document.close();
  await window.happyDOM.waitUntilComplete();
  // happy-dom parses the written page at once and fires no DOMContentLoaded; a browser does.
  window.document.dispatchEvent(new window.Event("DOMContentLoaded"));
  const doc = window.document;
  return {
    doc,
    button: doc.querySelector(".theme-toggle") as unknown as HTMLButtonElement,
    colours: () => [...doc.querySelectorAll('meta[name="theme-color"]')].map((m) => m.getAttribute("content")),
    theme: () => doc.documentElement.getAttribute("data-theme"),
    stored: () => window!.localStorage.getItem("dm-theme"),
  };
}

describe("the theme switch", () => {
  it.each([
    ["light", "dark", "#16161a"],
    ["dark", "light", "#ffffff"],
  ] as const)("on a %s system, shows itself, switches to %s and keeps that choice; switching back forgets it", async (system, other, colour) => {
    const page = await open(system);
    expect(page.button.hidden).toBe(false);
    expect(page.theme()).toBeNull();
    expect(page.button.getAttribute("aria-pressed")).toBe(String(system === "dark"));
    page.button.click();
    expect([page.stored(), page.theme(), page.colours()]).toEqual([other, other, [colour, colour]]);
    expect(page.button.getAttribute("aria-pressed")).toBe(String(other === "dark"));
    page.button.click();
    expect([page.stored(), page.theme(), page.colours()]).toEqual([null, null, ["#ffffff", "#16161a"]]);
  });

  it("still switches, for the page, when storage refuses the choice", async () => {
    const page = await open("light", undefined, true);
    page.button.click();
    expect(page.stored()).toBeNull();
    expect([page.theme(), page.button.getAttribute("aria-pressed"), page.colours()]).toEqual(["dark", "true", ["#16161a", "#16161a"]]);
    page.button.click();
    expect([page.theme(), page.button.getAttribute("aria-pressed")]).toEqual([null, "false"]);
  });

  it("starts with a stored choice", async () => {
    const page = await open("light", "dark");
    expect(page.theme()).toBe("dark");
    expect(page.button.getAttribute("aria-pressed")).toBe("true");
    expect(page.colours()).toEqual(["#16161a", "#16161a"]);
  });
});
