import { describe, expect, it } from "vitest";
import { queueJob, queueKeyed } from "./jobs";

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("the job queue", () => {
  it("runs jobs one after another, and goes on after a failing one", async () => {
    const log: string[] = [];
    const slow = queueJob(async () => {
      log.push("a start");
      await new Promise((r) => setTimeout(r, 20));
      log.push("a end");
    });
    const failing = queueJob(async () => {
      log.push("b");
      throw new Error("b failed");
    });
    const after = queueJob(async () => {
      log.push("c");
      return 3;
    });
    await slow;
    await expect(failing).rejects.toThrow("b failed");
    expect(await after).toBe(3);
    expect(log).toEqual(["a start", "a end", "b", "c"]);
  });
});

describe("keyed jobs", () => {
  it("replaces a job asked for again before it starts", async () => {
    const ran: string[] = [];
    queueKeyed("k1", async () => void ran.push("first"));
    queueKeyed("k1", async () => void ran.push("second"));
    await tick();
    await tick();
    expect(ran).toEqual(["second"]);
  });

  it("runs once more, and only once, when asked again while running", async () => {
    const ran: number[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let n = 0;
    const job = async () => {
      const mine = ++n;
      ran.push(mine);
      if (mine === 1) await gate;
    };
    queueKeyed("k2", job);
    await tick();
    queueKeyed("k2", job);
    queueKeyed("k2", job);
    release();
    for (let i = 0; i < 5; i++) await tick();
    expect(ran).toEqual([1, 2]);
  });

  it("keeps different keys apart", async () => {
    const ran: string[] = [];
    queueKeyed("a", async () => void ran.push("a"));
    queueKeyed("b", async () => void ran.push("b"));
    await tick();
    await tick();
    expect(ran.sort()).toEqual(["a", "b"]);
  });
});
