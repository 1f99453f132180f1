import { describe, expect, it } from "vitest";
import { CHECK_DATE_KEY, checkDate, claimToday, downloadCounter } from "./appUpdates";

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

describe("the check date", () => {
  it("is the UTC calendar date, also just before local midnight elsewhere", () => {
    expect(checkDate(new Date("2026-03-01T23:30:00-05:00"))).toBe("2026-03-02");
    expect(checkDate(new Date("2026-03-02T00:00:00Z"))).toBe("2026-03-02");
  });

  it.each([
    ["no check yet", {}, true, "2026-03-02"],
    ["checked yesterday", { [CHECK_DATE_KEY]: "2026-03-01" }, true, "2026-03-02"],
    ["checked today", { [CHECK_DATE_KEY]: "2026-03-02" }, false, "2026-03-02"],
    ["an unrelated value", { [CHECK_DATE_KEY]: "garbage" }, true, "2026-03-02"],
  ])("%s: runs %s and leaves today's date stored", (_name, initial, runs, stored) => {
    const store = memoryStore(initial);
    expect(claimToday(store, "2026-03-02")).toBe(runs);
    expect(store.data.get(CHECK_DATE_KEY)).toBe(stored);
  });

  it("stores the date before the check, so a second start the same day does nothing", () => {
    const store = memoryStore();
    expect(claimToday(store, "2026-03-02")).toBe(true);
    expect(claimToday(store, "2026-03-02")).toBe(false);
  });

  it("still checks when the storage cannot be read or written", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(claimToday(broken, "2026-03-02")).toBe(true);
    expect(claimToday(undefined, "2026-03-02")).toBe(true);
  });
});

describe("the download counter", () => {
  it("adds each chunk and starts again at each Started", () => {
    const totals: number[] = [];
    const count = downloadCounter((t) => totals.push(t));
    count({ event: "Started", data: { contentLength: 300 } });
    count({ event: "Progress", data: { chunkLength: 100 } });
    count({ event: "Progress", data: { chunkLength: 150 } });
    count({ event: "Started", data: { contentLength: null } });
    count({ event: "Progress", data: { chunkLength: 40 } });
    count({ event: "Finished" });
    expect(totals).toEqual([100, 250, 40]);
  });
});
