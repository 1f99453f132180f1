// @vitest-environment happy-dom
// The bridge between the host's forwarded requests and the handler, against a
// stand-in relay: what it sends, and what it keeps to itself.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost, type Call, type FakeHost } from "../tests/fake-host";
import { endpointStatus, setEndpointEnabled, startAgentBridge, storedPreference } from "./bridge";

const tick = () => new Promise((r) => setTimeout(r, 10));

const answerAll = (answers: Record<string, (call: Call, h: FakeHost) => void>) => (call: Call, h: FakeHost) =>
  (answers[call.cmd] ?? ((c: Call) => h.ok(c.id, null)))(call, h);

beforeEach(() => localStorage.clear());

// The bridge starts once per module, so this comes first and the rest use the started bridge.
describe("starting the bridge", () => {
  it("listens, then re-applies the stored preference, swallowing a failed switch", async () => {
    localStorage.setItem("driftmark.mcpLocal", "1");
    const fake = fakeHost(
      answerAll({
        // A request that arrives as the endpoint comes on is answered.
        mcp_set_enabled: (c, h) => {
          h.send("mcp-request", { requestId: 4, message: { jsonrpc: "2.0", id: 1, method: "ping" } });
          h.fail(c.id, "no endpoint");
        },
      }),
    );
    await expect(startAgentBridge()).resolves.toBeUndefined();
    await tick();
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["mcp_set_enabled", { enabled: true }],
      ["mcp_reply", { requestId: 4, result: {} }],
    ]);
  });

  it("starts once however often it is asked", async () => {
    const fake = fakeHost((c, h) => h.ok(c.id, null));
    await Promise.all([startAgentBridge(), startAgentBridge()]);
    fake.send("mcp-request", { requestId: 1, message: { id: 1, method: "ping" } });
    await tick();
    expect(fake.calls.map((c) => c.cmd)).toEqual(["mcp_reply"]);
  });
});

describe("a forwarded request", () => {
  async function started() {
    const fake = fakeHost(answerAll({ mcp_reply: (c, h) => (c.args.requestId === 13 ? h.fail(c.id, "no pending request 13") : h.ok(c.id, null)) }));
    await startAgentBridge();
    return fake;
  }

  it.each<[string, unknown, unknown[]]>([
    ["a result", { requestId: 2, message: { id: "a", method: "ping" } }, [{ requestId: 2, result: {} }]],
    [
      "an error",
      { requestId: 3, message: { id: 9, method: "resources/list" } },
      [{ requestId: 3, error: { code: -32601, message: "method not found: resources/list" } }],
    ],
    [
      "a failed tool as a result",
      { requestId: 5, message: { id: 9, method: "tools/call", params: { name: "nope" } } },
      [{ requestId: 5, result: { isError: true, content: [{ type: "text", text: "unknown tool: nope" }] } }],
    ],
    ["an id of 0", { requestId: 0, message: { id: 1, method: "ping" } }, [{ requestId: 0, result: {} }]],
    ["no message, as an empty one (no id: no outcome)", { requestId: 6 }, []],
    ["no outcome", { requestId: 7, message: { method: "notifications/initialized" } }, []],
    ["no request id", { message: { id: 1, method: "ping" } }, []],
    ["a null request id", { requestId: null, message: { id: 1, method: "ping" } }, []],
    ["no payload", null, []],
  ])("with %s is answered accordingly", async (_name, payload, replies) => {
    const fake = await started();
    fake.send("mcp-request", payload);
    await tick();
    expect(fake.calls.filter((c) => c.cmd === "mcp_reply").map((c) => c.args)).toEqual(replies);
  });

  it("swallows a reply the host cannot deliver and keeps answering", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      const fake = await started();
      fake.send("mcp-request", { requestId: 13, message: { id: 1, method: "ping" } });
      fake.send("mcp-request", { requestId: 14, message: { id: 2, method: "ping" } });
      await tick();
      expect(fake.calls.map((c) => c.args.requestId)).toEqual([13, 14]);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});

describe("the endpoint state", () => {
  it.each([
    [true, "1"],
    [false, null],
  ])("switched to %s keeps %j and answers the host's state", async (enabled, kept) => {
    localStorage.setItem("driftmark.mcpLocal", "1");
    const fake = fakeHost((c, h) => h.ok(c.id, c.args.enabled));
    expect(await setEndpointEnabled(enabled)).toBe(enabled);
    expect(localStorage.getItem("driftmark.mcpLocal")).toBe(kept);
    expect(storedPreference()).toBe(enabled);
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([["mcp_set_enabled", { enabled }]]);
  });

  it("switches even when the preference cannot be kept, and reads an unreadable one as off", async () => {
    fakeHost((c, h) => h.ok(c.id, true));
    const broken = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    const unreadable = vi.spyOn(localStorage, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    try {
      expect(await setEndpointEnabled(true)).toBe(true);
      expect(storedPreference()).toBe(false);
    } finally {
      broken.mockRestore();
      unreadable.mockRestore();
    }
  });

  it.each([
    ["1", true],
    ["true", false],
    ["", false],
    [null, false],
  ])("reads a stored preference of %j as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem("driftmark.mcpLocal", stored);
    expect(storedPreference()).toBe(on);
  });

  it("reads the status from the host", async () => {
    const status = { enabled: true, port: 7880, running: true, url: "http://127.0.0.1:7880/mcp" };
    const fake = fakeHost((c, h) => h.ok(c.id, status));
    expect(await endpointStatus()).toEqual(status);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["mcp_status"]);
  });
});
