// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { emit, invoke, listen } from "./bridge";
import * as host from "./services";
import { fakeHost, type Call, type FakeHost } from "../tests/fake-host";

const fire = (type: string, detail: unknown) => document.dispatchEvent(new CustomEvent(type, { detail }));

async function isPending(p: Promise<unknown>): Promise<boolean> {
  let settled = false;
  p.then(
    () => (settled = true),
    () => (settled = true),
  );
  await new Promise((r) => setTimeout(r, 0));
  return !settled;
}

describe("invoke", () => {
  it("matches each reply to its own call when several are outstanding and answered out of order", async () => {
    const fake = fakeHost();
    const a = invoke("app_version");
    const b = invoke("greet", { name: "Ada" });
    const c = invoke("default_builders");
    const [ca, cb, cc] = fake.calls;

    expect([ca.cmd, cb.cmd, cc.cmd]).toEqual(["app_version", "greet", "default_builders"]);
    expect(ca.args).toEqual({});
    expect(cb.args).toEqual({ name: "Ada" });
    expect(ca.id).toBeLessThan(cb.id);
    expect(cb.id).toBeLessThan(cc.id);

    fake.ok(cc.id, []);
    fake.ok(ca.id, "0.1.0");
    expect(await isPending(b)).toBe(true);
    fake.ok(cb.id, { text: "Hello, Ada", nested: { n: 1 } });

    await expect(a).resolves.toBe("0.1.0");
    await expect(b).resolves.toEqual({ text: "Hello, Ada", nested: { n: 1 } });
    await expect(c).resolves.toEqual([]);
  });

  it.each([
    "no such command: nope",
    'open_preview: argument "siteId" is missing',
    "Ünïcode ✓ and \"quotes\"\nand a second line",
  ])("rejects with the host's text unchanged: %j", async (text) => {
    const fake = fakeHost();
    const p = invoke("anything");
    fake.fail(fake.calls[0].id, text);
    const err = await p.catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(text);
  });

  it("ignores stray and malformed replies and leaves the call waiting for its own", async () => {
    const fake = fakeHost();
    const p = invoke("platform_kind");
    const { id } = fake.calls[0];

    fake.ok(id + 1000, "not yours");
    fire("kelvane:reply", "{not json");
    fire("kelvane:reply", { id, ok: true, value: "an object, not JSON text" });
    fire("kelvane:reply", JSON.stringify({ ok: true, value: "no id" }));
    expect(await isPending(p)).toBe(true);

    fake.ok(id, "desktop");
    fake.ok(id, "a second answer to the same call");
    await expect(p).resolves.toBe("desktop");
  });
});

describe("listen and emit", () => {
  it("delivers payloads to listeners of that event only, until unlistened", async () => {
    const fake = fakeHost();
    const links = vi.fn();
    const urls = vi.fn();
    const stopLinks = await listen("deep-link://new-url", links);
    const stopUrls = await listen("oauth://url", urls);

    fake.send("deep-link://new-url", ["kelvane://install?builder=https%3A%2F%2Fx"]);
    fake.send("deep-link://new-url-other", ["ignored"]);
    fire("kelvane:event", "{broken");
    expect(links.mock.calls).toEqual([[["kelvane://install?builder=https%3A%2F%2Fx"]]]);
    expect(urls).not.toHaveBeenCalled();

    stopLinks();
    stopLinks();
    fake.send("deep-link://new-url", ["after unlisten"]);
    fake.send("oauth://url", "http://127.0.0.1:5000/?code=c&state=s");
    expect(links).toHaveBeenCalledTimes(1);
    expect(urls.mock.calls).toEqual([["http://127.0.0.1:5000/?code=c&state=s"]]);
    stopUrls();
  });

  it("keeps delivering to the other listeners when one throws or unlistens itself", async () => {
    const fake = fakeHost();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    let stopSelf = () => {};
    stopSelf = await listen("tick", () => {
      seen.push("self");
      stopSelf();
    });
    const stopBad = await listen("tick", () => {
      throw new Error("listener bug");
    });
    const stopLast = await listen<number>("tick", (n) => seen.push(`last ${n}`));

    fake.send("tick", 1);
    fake.send("tick", 2);
    expect(seen).toEqual(["self", "last 1", "last 2"]);
    expect(error).toHaveBeenCalled();
    stopBad();
    stopLast();
    error.mockRestore();
  });

  it("emit goes through the host's event_emit and returns to this window's listeners", async () => {
    const fake = fakeHost((call, h) => {
      if (call.cmd !== "event_emit") return;
      h.send(call.args.event as string, call.args.payload);
      h.ok(call.id, null);
    });
    const got = vi.fn();
    const stop = await listen("site-changed", got);

    await emit("site-changed", { siteId: "blog-a1b2c3" });
    await emit("site-changed");
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["event_emit", { event: "site-changed", payload: { siteId: "blog-a1b2c3" } }],
      ["event_emit", { event: "site-changed", payload: null }],
    ]);
    expect(got.mock.calls).toEqual([[{ siteId: "blog-a1b2c3" }], [null]]);
    stop();
  });
});

describe("service wrappers", () => {
  // The native side implements exactly these names and argument members.
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["appVersion", () => host.appVersion(), "app_version", {}],
    ["deepLinkGetCurrent", () => host.deepLinkGetCurrent(), "deep_link_get_current", {}],
    ["oauthStart", () => host.oauthStart(), "oauth_start", {}],
    ["oauthCancel", () => host.oauthCancel(41234), "oauth_cancel", { port: 41234 }],
    ["openUrl", () => host.openUrl("mailto:a@b.c"), "opener_open_url", { url: "mailto:a@b.c" }],
    ["revealPath", () => host.revealPath("/tmp/x"), "opener_reveal", { path: "/tmp/x" }],
    [
      "openDialog",
      () => host.openDialog({ directory: true, filters: [{ name: "JSON-LD", extensions: ["jsonld", "json"] }] }),
      "dialog_open",
      { directory: true, filters: [{ name: "JSON-LD", extensions: ["jsonld", "json"] }] },
    ],
    ["saveDialog", () => host.saveDialog({ defaultPath: "site.zip" }), "dialog_save", { defaultPath: "site.zip" }],
    [
      "messageDialog",
      () => host.messageDialog("Saved", { kind: "warning" }),
      "dialog_message",
      { kind: "warning", message: "Saved" },
    ],
    [
      "confirmDialog",
      () => host.confirmDialog("Delete?", { title: "Delete site", okLabel: "Delete" }),
      "dialog_confirm",
      { title: "Delete site", okLabel: "Delete", message: "Delete?" },
    ],
    ["restart", () => host.restart(), "process_restart", {}],
    ["windowClose", () => host.windowClose(), "window_close", {}],
    ["windowMinimize", () => host.windowMinimize(), "window_minimize", {}],
    ["windowToggleMaximize", () => host.windowToggleMaximize(), "window_toggle_maximize", {}],
    ["windowStartDrag", () => host.windowStartDrag(), "window_start_drag", {}],
    ["greet", () => host.greet("Ada"), "greet", { name: "Ada" }],
    ["defaultBuilders", () => host.defaultBuilders(), "default_builders", {}],
    [
      "openPreview without a path",
      () => host.openPreview("blog-a1b2c3", [{ relPath: "index.html", base64: "PGgxPg==" }]),
      "open_preview",
      { siteId: "blog-a1b2c3", files: [{ relPath: "index.html", base64: "PGgxPg==" }], path: null },
    ],
    ["openPreview with a path", () => host.openPreview("s", [], "/posts/"), "open_preview", { siteId: "s", files: [], path: "/posts/" }],
  ])("%s sends %s", async (_name, call, cmd, args) => {
    const fake = fakeHost((c, h) => h.ok(c.id, null));
    await call();
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0].cmd).toBe(cmd);
    expect(fake.calls[0].args).toStrictEqual(args);
  });

  it.each<[string, (call: Call, h: FakeHost) => void, string]>([
    ["the host's answer", (c, h) => h.ok(c.id, "mobile"), "mobile"],
    ["desktop when the call fails", (c, h) => h.fail(c.id, "no such command: platform_kind"), "desktop"],
  ])("platformKind asks once per run and gives %s", async (_name, answer, expected) => {
    vi.resetModules();
    const fresh = await import("./services");
    const fake = fakeHost((c, h) => c.cmd === "platform_kind" && answer(c, h));
    expect(await fresh.platformKind()).toBe(expected);
    expect(await fresh.platformKind()).toBe(expected);
    expect(fake.calls.filter((c) => c.cmd === "platform_kind")).toHaveLength(1);
  });
});
