import { describe, expect, it } from "vitest";
import { addNotice, errorText, setNotify, showNotification, type Notification } from "./notices";
import { storageState } from "./state";

function error(message: string, extra: { status?: number; name?: string } = {}): Error {
  return Object.assign(new Error(message), extra);
}

describe("error texts in notices", () => {
  it.each([
    ["a plain error", error("boom"), "boom"],
    ["status and name added", error("Failed to fetch", { status: 502, name: "bad_gateway" }), "Failed to fetch (502 bad_gateway)"],
    ["status already in the message", error("GET x → 503", { status: 503 }), "GET x → 503"],
    ["name already in the message", error("unauthorized: token", { status: 401, name: "unauthorized" }), "unauthorized: token (401)"],
    ["word-Error names left out", error("bad", { name: "TypeError" }), "bad"],
    ["a bare Error name left out", error("bad", { name: "Error" }), "bad"],
    ["a plain object from the database", { message: "missing", status: 404, name: "not_found" }, "missing (404 not_found)"],
    ["a text thrown", "offline", "offline"],
  ])("%s", (_what, err, want) => {
    expect(errorText(err)).toBe(want);
  });
});

describe("notices", () => {
  it("keeps the 50 newest, newest first, and shows all but retrying as notifications", () => {
    const shown: Notification[] = [];
    setNotify((n) => shown.push(n));
    for (let i = 0; i < 55; i++) addNotice(i % 2 === 0 ? "info" : "retrying", `n${i}`);
    addNotice("error", "last");
    const list = storageState().syncNotices;
    expect(list).toHaveLength(50);
    expect(list[0]).toMatchObject({ level: "error", message: "last" });
    expect(list[1].message).toBe("n54");
    expect(list.at(-1)!.message).toBe("n6");
    expect(list[0].id).toBeGreaterThan(list[1].id);
    expect(new Date(list[0].at).toISOString()).toBe(list[0].at);
    expect(shown.map((n) => n.title)).not.toContain("n1");
    expect(shown.at(-1)).toEqual({ title: "last", variant: "destructive", duration: 5000 });
    expect(shown.find((n) => n.title === "n0")).toEqual({ title: "n0", variant: "default", duration: 5000 });
  });

  it.each([
    ["a short note", {}, 5000],
    ["a short failure of long work", { destructive: true, long: true }, 8000],
    ["x".repeat(50), { description: "y".repeat(41) }, 8000],
    ["x".repeat(50), { description: "y".repeat(40) }, 5000],
  ])("shows %j for its length or kind of work", (title, options, duration) => {
    const shown: Notification[] = [];
    setNotify((n) => shown.push(n));
    showNotification(title, options);
    expect(shown[0].duration).toBe(duration);
  });
});
