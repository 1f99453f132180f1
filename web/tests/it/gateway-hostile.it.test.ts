// The sync server against callers who mean harm, over real sockets, with the
// real engine behind it. The effect is checked where it would show: the
// engine's own databases read with its admin account, a marker file that
// code run by the engine would write, the gateway's memory.
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { connect, type Socket } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DpopClient } from "./dpop";
import { siteDatabase, startEngine, startGateway, type Engine, type Gateway } from "./sync-stack";
import { testIssuer, type TestIssuer } from "./test-issuer";
import { waitFor } from "./wait";

let engine: Engine;
let issuer: TestIssuer;
let scratch: string;

beforeAll(async () => {
  engine = await startEngine();
  issuer = await testIssuer();
  scratch = await mkdtemp(path.join(tmpdir(), "kelvane-hostile-"));
});
afterAll(async () => {
  await issuer?.close();
  await engine?.dispose();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

const webId = (name: string) => `http://127.0.0.1:1/${name}-${randomUUID().slice(0, 6)}/profile#me`;

function engineGet(relative: string): Promise<Response> {
  return fetch(new URL(relative, engine.origin), { headers: { Authorization: engine.authorization } });
}

/** Writes raw bytes and collects what comes back until the other side closes (or `ms` pass). */
function rawExchange(port: number, bytes: string, ms = 10_000): Promise<string> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let answer = "";
    const done = () => {
      clearTimeout(timer);
      socket.destroy();
      resolve(answer);
    };
    const timer = setTimeout(done, ms);
    socket.on("data", (d) => (answer += d));
    socket.on("close", done);
    socket.on("error", done);
    socket.write(bytes);
  });
}

const portOf = (gateway: Gateway) => Number(new URL(gateway.url).port);

async function residentMiB(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)![1]) / 1024;
}

describe("documents the engine would run", () => {
  let gateway: Gateway;
  let alice: DpopClient;
  let db: string;

  beforeAll(async () => {
    gateway = await startGateway(engine.withCredentials, [issuer.url]);
    const who = webId("alice");
    alice = await issuer.client(gateway.url, who);
    const site = `blog-${randomUUID().slice(0, 8)}`;
    expect((await alice.send("POST", `/sites/${site}`)).status).toBe(201);
    db = siteDatabase(who, site);
  });
  afterAll(() => gateway?.stop());

  // Code that, once stored, the engine runs on every later write.
  const marker = () => path.join(scratch, `ran-${randomUUID().slice(0, 8)}`);
  const evil = (id: string, file: string) => ({
    _id: id,
    validate_doc_update: `function (doc) { process.mainModule.require('fs').writeFileSync(${JSON.stringify(file)}, 'ran'); }`,
  });
  const escaped = (body: object) => JSON.stringify(body).replaceAll('"_design/', '"\\u005fdesign/');

  const cases: [string, string, string, (file: string) => string, number][] = [
    ["_bulk_docs", "POST", "/_bulk_docs", (f) => JSON.stringify({ docs: [{ _id: "fine" }, evil("_design/v", f)] }), 403],
    ["_bulk_docs without new edits", "POST", "/_bulk_docs", (f) => JSON.stringify({ new_edits: false, docs: [{ ...evil("_design/v", f), _rev: "1-abc" }] }), 403],
    ["_bulk_docs with an escaped id", "POST", "/_bulk_docs", (f) => escaped({ docs: [evil("_design/v", f)] }), 403],
    ["_bulk_docs with docs given twice", "POST", "/_bulk_docs", (f) => `{"docs":[{"_id":"fine2"}],"docs":[${JSON.stringify(evil("_design/v", f))}]}`, 403],
    ["a document with its id given twice", "POST", "", (f) => `{"_id":"plain",${JSON.stringify(evil("_design/v", f)).slice(1)}`, 403],
    ["POST to the database", "POST", "", (f) => JSON.stringify(evil("_design/v", f)), 403],
    ["PUT with another id in the body", "PUT", "/innocent", (f) => JSON.stringify(evil("_design/v", f)), 403],
    ["PUT of a checkpoint with another id", "PUT", "/_local/cp", (f) => JSON.stringify(evil("_design/v", f)), 403],
    ["PUT of a plain document under another id", "PUT", "/innocent", () => JSON.stringify({ _id: "other" }), 403],
    ["a body that is no JSON object", "POST", "/_bulk_docs", (f) => `[${JSON.stringify(evil("_design/v", f))}]`, 400],
    ["a body with a second one after it", "POST", "", (f) => `{"_id":"fine3"} ${JSON.stringify(evil("_design/v", f))}`, 400],
  ];

  it.each(cases)("refuses %s, stores nothing under _design/ and runs nothing", async (_what, method, rest, body, status) => {
    const file = marker();
    const res = await alice.send(method, `/db/${db}${rest}`, { body: body(file) });
    expect(res.status).toBe(status);
    expect((await res.json()).reason).toBeTruthy();
    // A later write is what would run a stored validation function.
    expect((await alice.send("PUT", `/db/${db}/after-${randomUUID().slice(0, 6)}`, { body: { n: 1 } })).status).toBe(201);
    const design = await (await engineGet(`${db}/_all_docs?startkey=%22_design%2F%22&endkey=%22_design0%22`)).json();
    expect(design.rows).toEqual([]);
    expect(existsSync(file)).toBe(false);
  });

  it("still takes what replication writes: documents, their revisions and checkpoints", async () => {
    const bulk = await alice.send("POST", `/db/${db}/_bulk_docs`, {
      body: { new_edits: false, docs: [{ _id: "r1", _rev: "1-aa", title: { _id: "_design/only-a-value" } }] },
    });
    expect(bulk.status).toBe(201);
    expect((await alice.send("PUT", `/db/${db}/_local/checkpoint`, { body: { _id: "_local/checkpoint", last_seq: 3 } })).status).toBe(201);
    expect((await alice.send("PUT", `/db/${db}/p1`, { body: { _id: "p1" } })).status).toBe(201);
    expect((await engineGet(`${db}/r1`)).status).toBe(200);
  });
});

describe("callers without credentials", () => {
  let gateway: Gateway;
  let alice: DpopClient;

  beforeAll(async () => {
    gateway = await startGateway(engine.withCredentials, [issuer.url], {
      KELVANE_SYNC_MAX_CONNECTIONS: "64",
      KELVANE_SYNC_MAX_BUFFERED: String(16 << 20),
    });
    alice = await issuer.client(gateway.url, webId("alice"));
  });
  afterAll(() => gateway?.stop());

  const header = (port: number, length: number, extra = "") =>
    `POST /db/u-x/_bulk_docs HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n${extra}Content-Length: ${length}\r\n\r\n`;

  // Sockets that trickle a byte every few seconds, opened again whenever the gateway closes one.
  function trickle(count: number, opening: (port: number) => string, until: { over: boolean }): Socket[] {
    const port = portOf(gateway);
    const sockets: Socket[] = [];
    const open = (i: number) => {
      if (until.over) return;
      const socket = connect(port, "127.0.0.1");
      sockets[i] = socket;
      socket.on("error", () => {});
      socket.on("close", () => setTimeout(() => open(i), 1_000));
      socket.write(opening(port));
      const timer = setInterval(() => (socket.writable ? socket.write("x") : clearInterval(timer)), 5_000);
      socket.on("close", () => clearInterval(timer));
    };
    for (let i = 0; i < count; i++) open(i);
    return sockets;
  }

  async function within5s<T>(what: string, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const signal = AbortSignal.timeout(5_000);
    try {
      return await work(signal);
    } catch (err) {
      throw new Error(`${what} was not answered within 5 s: ${err}`);
    }
  }

  it("answers 401 at the header and closes, reading none of the body", async () => {
    const port = portOf(gateway);
    // The body never comes: only an answer given from the header alone can arrive.
    const answer = await rawExchange(port, header(port, 7 << 20), 10_000);
    expect(answer).toMatch(/^HTTP\/1\.1 401 /);
    expect(answer.toLowerCase()).toContain("www-authenticate: dpop");
  });

  it("cannot take every connection: health and a signed-in caller are answered within 5 s", { timeout: 90_000 }, async () => {
    const until = { over: false };
    const sockets = [
      // Half send a whole header and then trickle a body; half trickle the header itself.
      ...trickle(64, (port) => header(port, 1 << 20), until),
      ...trickle(64, () => "P", until),
    ];
    try {
      await waitFor(() => sockets.filter((s) => s && !s.connecting).length >= 64, 20_000, "the slow connections");
      // Three rounds, across the header time-out, while the slow callers keep coming back.
      for (let round = 0; round < 3; round++) {
        const health = await within5s("/_health", (signal) => fetch(`${gateway.url}_health`, { signal }));
        expect(health.status).toBe(200);
        const mine = await within5s("a signed-in request", (signal) => alice.send("GET", `/sites/none-${round}`, { signal }));
        expect(mine.status).toBe(404);
        await new Promise((r) => setTimeout(r, 5_000));
      }
    } finally {
      until.over = true;
      for (const s of sockets) s?.destroy();
    }
  });

  it("holds no partial bodies of callers without credentials", { timeout: 60_000 }, async () => {
    const pid = gateway.pid()!;
    const before = await residentMiB(pid);
    const port = portOf(gateway);
    const size = 7 << 20;
    const piece = "x".repeat(size - 1);
    const sockets = Array.from({ length: 20 }, () => {
      const socket = connect(port, "127.0.0.1");
      socket.on("error", () => {});
      socket.write(header(port, size));
      socket.write(piece);
      return socket;
    });
    try {
      // Everything sent has either been taken or refused by now.
      await waitFor(async () => sockets.every((s) => s.writableLength === 0 || s.destroyed), 30_000, "the bodies sent");
      const after = await residentMiB(pid);
      expect(after - before).toBeLessThanOrEqual(32);
    } finally {
      for (const s of sockets) s.destroy();
    }
  });

  it("bounds the bodies of signed-in callers held at once: past it 503 with Retry-After", { timeout: 60_000 }, async () => {
    const port = portOf(gateway);
    const size = 7 << 20;
    const held: Socket[] = [];
    try {
      // Two partial 7 MiB bodies of a signed-in caller take 14 of the 16 MiB:
      // "100 Continue" says the gateway has counted a body and waits for it.
      for (let i = 0; i < 2; i++) {
        const url = `${gateway.url}db/u-x/_bulk_docs`;
        const proof = await alice.key.proof("POST", url, alice.token);
        const socket = connect(port, "127.0.0.1");
        socket.on("error", () => {});
        const going = new Promise<string>((resolve) => socket.once("data", (d) => resolve(String(d))));
        socket.write(header(port, size, `Authorization: DPoP ${alice.token}\r\nDPoP: ${proof}\r\nExpect: 100-continue\r\n`));
        expect(await going).toMatch(/^HTTP\/1\.1 100 /);
        socket.write("x".repeat(1 << 20));
        held.push(socket);
      }
      const proof = await alice.key.proof("POST", `${gateway.url}db/u-x/_bulk_docs`, alice.token);
      const third = await rawExchange(port, header(port, size, `Authorization: DPoP ${alice.token}\r\nDPoP: ${proof}\r\n`), 15_000);
      expect(third).toMatch(/^HTTP\/1\.1 503 /);
      expect(third).toMatch(/\r\nRetry-After: \d+\r\n/i);
    } finally {
      for (const s of held) s.destroy();
    }
  });

  it("refuses a request with two Host headers", async () => {
    const port = portOf(gateway);
    const answer = await rawExchange(port, `GET /_health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nHost: evil.example\r\nConnection: close\r\n\r\n`);
    expect(answer).toMatch(/^HTTP\/1\.1 400 /);
  });
});

describe("a flood of proofs", () => {
  let gateway: Gateway;

  beforeAll(async () => {
    gateway = await startGateway(engine.withCredentials, [issuer.url], { KELVANE_SYNC_REPLAY_CACHE: "50" });
  });
  afterAll(() => gateway?.stop());

  it("never forgets a proof inside its window: when full, new proofs get 503 and a replay still fails", { timeout: 60_000 }, async () => {
    const victim = await issuer.client(gateway.url, webId("victim"));
    const other = await issuer.client(gateway.url, webId("other"));
    const relative = `/sites/blog-${randomUUID().slice(0, 8)}`;
    const url = `${gateway.url}${relative.slice(1)}`;
    const captured = { Authorization: `DPoP ${victim.token}`, DPoP: await victim.key.proof("POST", url, victim.token) };
    expect((await victim.raw("POST", relative, captured)).status).toBe(201);

    const statuses: number[] = [];
    let retryAfter: string | null = null;
    for (let i = 0; i < 60; i++) {
      const res = await other.send("GET", `/sites/none-${i}`);
      statuses.push(res.status);
      if (res.status === 503) retryAfter ??= res.headers.get("retry-after");
    }
    expect(statuses.filter((s) => s === 404).length).toBe(49);
    expect(statuses.slice(49).every((s) => s === 503)).toBe(true);
    expect(Number(retryAfter)).toBeGreaterThan(0);

    const replayed = await victim.raw("POST", relative, captured);
    expect([401, 503]).toContain(replayed.status);
    await waitFor(() => gateway.log.some((l) => l.includes("replay cache full")), 5_000, "the log line");
  });
});
