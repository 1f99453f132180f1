import { describe, expect, it } from "vitest";
import { INITIAL_LAYOUT, withCollapsed, withoutPanel, withPanel } from "./layout";
import { currentEntry } from "./navigation";

describe("the current sidebar entry", () => {
  const types = ["Post", "Image", "media"];
  it.each([
    ["/settings", "blog", "settings"],
    ["/sites/blog", "blog", "overview"],
    ["/sites/blog/content", "blog", "content"],
    ["/sites/blog/Post", "blog", "content"],
    ["/sites/blog/Post/123", "blog", "content"],
    ["/sites/blog/media", "blog", "media"],
    ["/sites/blog/settings", "blog", "config"],
    ["/sites/blog/build", "blog", "build"],
    ["/sites/blog/publish", "blog", "publish"],
    ["/sites/blog/responses", "blog", undefined],
    ["/sites/blog/Unknown", "blog", undefined],
    ["/sites/blogger/content", "blog", undefined],
    ["/", "blog", undefined],
    ["/sites/blog", undefined, undefined],
    ["/sites/caf%C3%A9/Post", "café", "content"],
  ])("%s with %s active is %s", (path, site, want) => {
    expect(currentEntry(path, site, types)).toBe(want);
  });
});

describe("dock panels", () => {
  it("opens a panel once, numbers from 2 and never reuses a number", () => {
    let s = withPanel(INITIAL_LAYOUT, "a");
    expect(withPanel(s, "a")).toBe(s);
    s = withPanel(s, "b");
    s = withoutPanel(s, "a");
    s = withPanel(s, "c");
    s = withPanel(s, "a");
    expect(s.panels).toEqual([
      { id: "b", order: 3, collapsed: false },
      { id: "c", order: 4, collapsed: false },
      { id: "a", order: 5, collapsed: false },
    ]);
  });

  it("remembers a fold, and leaves the state alone for unknown or unchanged panels", () => {
    const s = withPanel(INITIAL_LAYOUT, "a");
    expect(withCollapsed(s, "a", true).panels[0].collapsed).toBe(true);
    expect(withCollapsed(s, "a", false)).toBe(s);
    expect(withCollapsed(s, "x", true)).toBe(s);
    expect(withoutPanel(s, "x")).toBe(s);
  });
});
