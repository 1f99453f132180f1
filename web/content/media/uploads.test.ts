import { describe, expect, it, vi } from "vitest";
import { endUpload, startUpload, subscribeUploads, uploadsOf } from "./uploads";

describe("the uploads list", () => {
  it("keeps each site's records in the order started, ended in place and never removed", () => {
    const heard = vi.fn();
    const stop = subscribeUploads(heard);
    const a = startUpload("one", "a.png");
    const b = startUpload("one", "b.png");
    startUpload("two", "c.png");
    endUpload("one", b, "upload → 507 Insufficient Storage");
    endUpload("one", a);
    stop();
    expect(uploadsOf("one")).toEqual([
      { id: a, name: "a.png", state: "done" },
      { id: b, name: "b.png", state: "error", error: "upload → 507 Insufficient Storage" },
    ]);
    expect(uploadsOf("two").map((u) => [u.name, u.state])).toEqual([["c.png", "uploading"]]);
    expect(heard).toHaveBeenCalledTimes(5);
  });

  it("reads the same list until it changes, as a subscribed screen needs", () => {
    const before = uploadsOf("three");
    expect(uploadsOf("three")).toBe(before);
    startUpload("three", "d.png");
    const after = uploadsOf("three");
    expect(after).not.toBe(before);
    expect(uploadsOf("three")).toBe(after);
  });
});
