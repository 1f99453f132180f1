// The sync server over real HTTP: tokens of the run's Solid server, real DPoP
// proofs, pouchdb-server behind it. A recording proxy between gateway and
// engine shows what reached the engine.
import { createHmac, createPublicKey, randomUUID } from "node:crypto";
import { createServer, request as httpRequest, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { base64url, DpopClient, jwtClaims, rawJwt, SigningKey, type Claims } from "./dpop";
import { createAccount, type PodAccount } from "./solid-server";
import { settingsDatabase, siteDatabase, startEngine, startGateway, type Engine, type Gateway } from "./sync-stack";
import { testIssuer, type TestIssuer } from "./test-issuer";
import { waitFor } from "./wait";

const pod = inject("pod");

interface Recorder {
  /** "127.0.0.1:{port}" */
  address: string;
  seen: string[];
  /** Requests not yet over, by path and query. */
  open: Set<string>;
  close(): Promise<void>;
}

// Passes every request on to the engine and notes it.
async function recordingProxy(target: string): Promise<Recorder> {
  const seen: string[] = [];
  const open = new Set<string>();
  const to = new URL(target);
  const server: Server = createServer((req, res) => {
    const line = `${req.method} ${req.url}`;
    seen.push(line);
    open.add(line);
    const up = httpRequest(
      { host: to.hostname, port: to.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode!, answer.headers);
        answer.pipe(res);
      },
    );
    up.on("error", () => res.destroy());
    res.on("close", () => {
      open.delete(line);
      up.destroy();
    });
    req.pipe(up);
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  return {
    address: `127.0.0.1:${(server.address() as AddressInfo).port}`,
    seen,
    open,
    close: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(() => r()));
    },
  };
}

let engine: Engine;
let recorder: Recorder;
let gateway: Gateway;
let issuer: TestIssuer;
let alice: DpopClient;
let bob: DpopClient;
let bobAccount: PodAccount;

beforeAll(async () => {
  engine = await startEngine();
  recorder = await recordingProxy(engine.origin);
  issuer = await testIssuer();
  const credentials = new URL(engine.withCredentials);
  gateway = await startGateway(`http://${credentials.username}:${credentials.password}@${recorder.address}/`, [pod.base, issuer.url]);
  bobAccount = await createAccount(pod.base, `sync-bob-${randomUUID().slice(0, 6)}`);
  alice = await DpopClient.signIn(gateway.url, pod);
  bob = await DpopClient.signIn(gateway.url, bobAccount);
});
afterAll(async () => {
  await gateway?.stop();
  await recorder?.close();
  await issuer?.close();
  await engine?.dispose();
});

const siteId = () => `blog-${randomUUID().slice(0, 8)}`;

function engineGet(relative: string): Promise<Response> {
  return fetch(new URL(relative, engine.origin), { headers: { Authorization: engine.authorization } });
}

describe("routes", () => {
  it("answers /_health without credentials", async () => {
    const res = await fetch(`${gateway.url}_health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({ ok: true });
  });

  it("makes the settings database on POST /me, once, and opens it to its account only", async () => {
    const db = settingsDatabase(pod.webId);
    expect((await alice.send("POST", "/me")).status).toBe(200);
    expect((await alice.send("POST", "/me")).status).toBe(200);
    expect((await engineGet(db)).status).toBe(200);
    expect((await alice.send("GET", `/db/${db}/`)).status).toBe(200);
    expect((await alice.send("GET", "/me")).status).toBe(405);
    const refused = await bob.send("GET", `/db/${db}/`);
    expect(refused.status).toBe(403);
    expect(await refused.json()).toMatchObject({ error: "forbidden" });
  });

  it("takes a site through its whole life: none, claimed, existing, deleted for good", async () => {
    const id = siteId();
    const db = siteDatabase(pod.webId, id);
    const steps: [string, string, number, unknown?][] = [
      ["GET", `/sites/${id}`, 404],
      ["GET", `/db/${db}/`, 403],
      ["POST", `/sites/${id}`, 201],
      ["POST", `/sites/${id}`, 200],
      ["GET", `/sites/${id}`, 200, { state: "live" }],
      ["PUT", `/db/${db}/page-1`, 201],
      ["GET", `/db/${db}/page-1`, 200],
      ["DELETE", `/sites/${id}`, 200],
      ["POST", `/sites/${id}`, 410],
      ["GET", `/sites/${id}`, 410],
      ["GET", `/db/${db}/`, 410],
      ["GET", `/db/${db}/page-1`, 410],
      ["PUT", `/db/${db}/page-2`, 410],
    ];
    for (const [method, relative, status, body] of steps) {
      const res = await alice.send(method, relative, method === "PUT" ? { body: { title: "t" } } : {});
      expect([method, relative, res.status]).toEqual([method, relative, status]);
      if (body) expect(await res.json()).toMatchObject(body as object);
    }
    // The database went with the site.
    expect((await engineGet(db)).status).toBe(404);
  });

  it("keeps site ids per account: the same id is another site for another account", async () => {
    const id = siteId();
    expect((await alice.send("POST", `/sites/${id}`)).status).toBe(201);
    expect((await bob.send("GET", `/sites/${id}`)).status).toBe(404);
    expect((await bob.send("POST", `/sites/${id}`)).status).toBe(201);
    expect((await bob.send("PUT", `/db/${siteDatabase(bobAccount.webId, id)}/p`, { body: { by: "bob" } })).status).toBe(201);
    expect((await bob.send("GET", `/db/${siteDatabase(pod.webId, id)}/`)).status).toBe(403);
    expect((await alice.send("DELETE", `/sites/${id}`)).status).toBe(200);
    expect((await bob.send("GET", `/sites/${id}`)).status).toBe(200);
    expect((await bob.send("GET", `/db/${siteDatabase(bobAccount.webId, id)}/p`)).status).toBe(200);
  });

  it("decodes a percent-encoded site id before naming its database", async () => {
    const id = `café ${randomUUID().slice(0, 4)}`;
    expect((await alice.send("POST", `/sites/${encodeURIComponent(id)}`)).status).toBe(201);
    expect((await alice.send("GET", `/db/${siteDatabase(pod.webId, id)}/`)).status).toBe(200);
  });

  it("speaks the replication protocol with the engine", async () => {
    const id = siteId();
    const db = `/db/${siteDatabase(pod.webId, id)}`;
    expect((await alice.send("POST", `/sites/${id}`)).status).toBe(201);
    const made = await alice.send("POST", `${db}/_bulk_docs`, {
      body: { docs: [{ _id: "a", _rev: "1-aa", n: 1 }], new_edits: false },
    });
    expect(made.status).toBe(201);
    const diff = await alice.send("POST", `${db}/_revs_diff`, { body: { a: ["1-aa", "1-bb"] } });
    expect(await diff.json()).toEqual({ a: { missing: ["1-bb"] } });
    const got = await alice.send("POST", `${db}/_bulk_get?revs=true`, { body: { docs: [{ id: "a", rev: "1-aa" }] } });
    expect((await got.json()).results[0].docs[0].ok).toMatchObject({ _id: "a", n: 1 });
    expect((await alice.send("PUT", `${db}/_local/checkpoint`, { body: { last_seq: 1 } })).status).toBe(201);
    expect(await (await alice.send("GET", `${db}/_local/checkpoint`)).json()).toMatchObject({ last_seq: 1 });
    const changes = await (await alice.send("GET", `${db}/_changes?style=all_docs&since=0&limit=10`)).json();
    expect(changes.results.map((c: { id: string }) => c.id)).toEqual(["a"]);
    const all = await (await alice.send("GET", `${db}/_all_docs?include_docs=true`)).json();
    expect(all.rows[0].doc).toMatchObject({ _id: "a", n: 1 });
    const attached = await alice.send("PUT", `${db}/a/note.txt?rev=1-aa`, {
      body: "hello",
      headers: { "Content-Type": "text/plain" },
    });
    expect(attached.status).toBe(201);
    const note = await alice.send("GET", `${db}/a/note.txt`);
    expect([note.status, note.headers.get("content-type"), await note.text()]).toEqual([200, "text/plain", "hello"]);
  });

  it.each([
    ["a design document", "PUT", (db: string) => `/db/${db}/_design/x`],
    ["a design document's view", "GET", (db: string) => `/db/${db}/_design/x/_view/v`],
    ["the security object", "PUT", (db: string) => `/db/${db}/_security`],
    ["the security object, encoded", "GET", (db: string) => `/db/${db}/%5Fsecurity`],
    ["the list of databases", "GET", () => "/_all_dbs"],
    ["server replication", "POST", () => "/_replicate"],
    ["sessions", "POST", () => "/_session"],
    ["configuration", "PUT", () => "/_config/admins/eve"],
    ["node configuration", "GET", () => "/_node/_local/_config"],
  ])("refuses %s with 403 and forwards nothing", async (_what, method, target) => {
    const before = recorder.seen.length;
    const res = await alice.send(method, target(settingsDatabase(pod.webId)), method === "GET" ? {} : { body: {} });
    expect(res.status).toBe(403);
    expect(recorder.seen.slice(before)).toEqual([]);
  });
});

describe("pages of another origin", () => {
  const origin = { Origin: "app://kelvane" };

  it("answers a preflight without credentials, granting what the page asks to send", async () => {
    const res = await fetch(`${gateway.url}db/u-0000/_changes`, {
      method: "OPTIONS",
      headers: { ...origin, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization, dpop, content-type" },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
    expect(res.headers.get("access-control-allow-headers")).toBe("authorization, dpop, content-type");
    expect(res.headers.get("access-control-allow-methods")).toContain("DELETE");
    // A plain OPTIONS is no preflight: it needs a token like any request.
    expect((await fetch(`${gateway.url}me`, { method: "OPTIONS", headers: origin })).status).toBe(401);
  });

  it.each([
    ["an answer", () => alice.send("POST", "/me", { headers: origin })],
    ["a refusal", () => alice.raw("POST", "/me", origin)],
    ["a streamed database answer", async () => {
      await alice.send("POST", "/me");
      return alice.send("GET", `/db/${settingsDatabase(pod.webId)}/_changes`, { headers: origin });
    }],
  ])("lets the page read %s", async (_what, make) => {
    const res = await make();
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
    expect(res.headers.get("access-control-expose-headers")).toContain("WWW-Authenticate");
    await res.arrayBuffer();
  });

  it("adds nothing for callers that are no page", async () => {
    const res = await alice.send("POST", "/me");
    expect(res.headers.get("access-control-allow-origin")).toBeNull();
  });
});

describe("authentication", () => {
  const foreignToken = (claims: Claims, header: Claims = {}) => issuer.token(pod.webId, alice.key.thumbprint(), { exp: Math.floor(Date.now() / 1000) + 300, ...claims }, header);

  async function cssPublicPem(): Promise<string> {
    const config = await (await fetch(`${pod.base}.well-known/openid-configuration`)).json();
    const { keys } = await (await fetch(config.jwks_uri)).json();
    return createPublicKey({ key: keys[0], format: "jwk" }).export({ type: "spki", format: "pem" }).toString();
  }

  // The request every case sends: one that would make a site if it got through.
  const target = () => `/sites/${siteId()}`;

  it("lets a valid token of the test issuer through: its fault cases fail for their fault alone", async () => {
    const res = await new DpopClient(gateway.url, alice.key, await foreignToken({})).send("POST", target());
    expect(res.status).toBe(201);
  });

  type Proof = { header?: Claims; claims?: Claims };
  const url = (relative: string) => `${gateway.url}${relative.slice(1)}`;
  // The headers of a POST to `relative`: the token and a proof, which `over` spoils.
  const withProof = async (token: string, relative: string, over: Proof = {}, key = alice.key, method = "POST") => ({
    Authorization: `DPoP ${token}`,
    DPoP: await key.proof(method, url(relative), token, over),
  });
  const cssClaims = () => jwtClaims(alice.token);
  const cssKid = () => (JSON.parse(Buffer.from(alice.token.split(".")[0], "base64url").toString()) as { kid: string }).kid;
  const now = () => Math.floor(Date.now() / 1000);
  const cases: [string, (relative: string) => Promise<Record<string, string>>][] = [
    ["no credentials", async () => ({})],
    ["a bearer token", async () => ({ Authorization: `Bearer ${alice.token}` })],
    ["a token without a proof", async () => ({ Authorization: `DPoP ${alice.token}` })],
    ["an expired token", async (r) => withProof(await foreignToken({ exp: now() - 3600 }), r)],
    ["a token of an issuer not on the list", async (r) => withProof(await foreignToken({ iss: "http://127.0.0.1:9/" }), r)],
    ["an unknown kid", async (r) => withProof(await foreignToken(cssClaims(), { kid: "no-such-key" }), r)],
    ["alg none", async (r) => withProof(rawJwt({ alg: "none", typ: "at+jwt" }, cssClaims()), r)],
    [
      "HS256 signed with the issuer's public key",
      async (r) => {
        const unsigned = `${base64url(JSON.stringify({ alg: "HS256", kid: cssKid() }))}.${base64url(JSON.stringify(cssClaims()))}`;
        const forged = `${unsigned}.${createHmac("sha256", await cssPublicPem()).update(unsigned).digest("base64url")}`;
        return withProof(forged, r);
      },
    ],
    ["a token signed by another key", async (r) => withProof(await foreignToken(cssClaims(), { kid: cssKid() }), r)],
    ["a token bound to another key (cnf)", async (r) => withProof(alice.token, r, {}, await SigningKey.make())],
    ["a token without a webid", async (r) => withProof(await foreignToken({ webid: undefined }), r)],
    ["a token for another audience", async (r) => withProof(await foreignToken({ aud: "someone-else" }), r)],
    ["a proof for another method (htm)", async (r) => withProof(alice.token, r, {}, alice.key, "GET")],
    ["a proof for another path (htu)", async () => withProof(alice.token, "/sites/elsewhere")],
    ["a proof for another host (htu)", async (r) => withProof(alice.token, r, { claims: { htu: `http://localhost:1${r}` } })],
    ["a proof without ath", async (r) => withProof(alice.token, r, { claims: { ath: undefined } })],
    ["a proof with a wrong ath", async (r) => withProof(alice.token, r, { claims: { ath: base64url("x".repeat(32)) } })],
    ["a proof an hour old (iat)", async (r) => withProof(alice.token, r, { claims: { iat: now() - 3600 } })],
    ["a proof from an hour ahead (iat)", async (r) => withProof(alice.token, r, { claims: { iat: now() + 3600 } })],
    ["a proof of another type", async (r) => withProof(alice.token, r, { header: { typ: "JWT" } })],
    ["a proof without jti", async (r) => withProof(alice.token, r, { claims: { jti: undefined } })],
    [
      "a proof signed by another key than it carries",
      async (r) => withProof(alice.token, r, { header: { jwk: (await SigningKey.make()).jwk } }),
    ],
  ];

  it.each(cases)("refuses %s with 401 and forwards nothing", async (_what, make) => {
    const relative = target();
    const headers = await make(relative);
    const before = recorder.seen.length;
    const res = await alice.raw("POST", relative, headers);
    expect(res.status).toBe(401);
    expect(res.headers.get("www-authenticate")).toMatch(/^DPoP /);
    expect(recorder.seen.slice(before)).toEqual([]);
  });

  it("refuses a replayed proof", async () => {
    const relative = target();
    const headers = await withProof(alice.token, relative);
    expect((await alice.raw("POST", relative, headers)).status).toBe(201);
    const before = recorder.seen.length;
    const again = await alice.raw("POST", relative, headers);
    expect(again.status).toBe(401);
    expect(again.headers.get("www-authenticate")).toContain('error="invalid_dpop_proof"');
    expect(recorder.seen.slice(before)).toEqual([]);
  });

  it("logs one line per request, without the token or the proof", async () => {
    const marker = `/sites/logged-${randomUUID().slice(0, 8)}`;
    await alice.send("POST", marker, { body: { secret: "body text" } });
    await alice.raw("POST", marker, { Authorization: `DPoP ${alice.token}` });
    await new Promise((r) => setTimeout(r, 200));
    const lines = gateway.log.filter((l) => l.includes(marker));
    expect(lines).toHaveLength(2);
    expect(lines[0]).toContain(" 201 ");
    expect(lines[1]).toContain(" 401 ");
    const tokenParts = alice.token.split(".");
    for (const line of gateway.log) {
      expect(line).not.toContain(tokenParts[1]);
      expect(line).not.toContain("body text");
    }
  });
});

describe("streams and load", () => {
  it("streams a continuous change feed as it happens", async () => {
    const db = `/db/${settingsDatabase(pod.webId)}`;
    expect((await alice.send("POST", "/me")).status).toBe(200);
    const feed = await alice.send("GET", `${db}/_changes?feed=continuous&since=now&heartbeat=1000`);
    expect(feed.status).toBe(200);
    const reader = feed.body!.getReader();
    const id = `live-${randomUUID().slice(0, 8)}`;
    expect((await alice.send("PUT", `${db}/${id}`, { body: { n: 1 } })).status).toBe(201);
    let text = "";
    const decoder = new TextDecoder();
    while (!text.includes(id)) {
      const { value, done } = await reader.read();
      if (done) break;
      text += decoder.decode(value);
    }
    expect(text).toContain(`"id":"${id}"`);
    await reader.cancel();
  });

  it("holds 200 long polls open while other requests are answered", { timeout: 60_000 }, async () => {
    const db = `/db/${settingsDatabase(pod.webId)}`;
    expect((await alice.send("POST", "/me")).status).toBe(200);
    const before = recorder.seen.length;
    let settled = 0;
    const polls = Array.from({ length: 200 }, () =>
      alice.send("GET", `${db}/_changes?feed=longpoll&since=now&timeout=50000`).then(async (res) => {
        const body = await res.json();
        settled++;
        return [res.status, body.results.map((r: { id: string }) => r.id)];
      }),
    );
    const open = () => recorder.seen.slice(before).filter((l) => l.includes("feed=longpoll")).length;
    for (let waited = 0; open() < 200 && waited < 20_000; waited += 50) await new Promise((r) => setTimeout(r, 50));
    expect(open()).toBe(200);
    for (let i = 0; i < 20; i++) expect((await alice.send("GET", `${db}/`)).status).toBe(200);
    expect(settled).toBe(0);
    const id = `wake-${randomUUID().slice(0, 8)}`;
    expect((await alice.send("PUT", `${db}/${id}`, { body: { n: 1 } })).status).toBe(201);
    for (const [status, ids] of await Promise.all(polls)) expect([status, ids]).toEqual([200, [id]]);
  });
});

describe("updates of an account's databases", () => {
  const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

  async function liveSite(client: DpopClient, account: string): Promise<{ id: string; db: string }> {
    const id = siteId();
    expect((await client.send("POST", `/sites/${id}`)).status).toBe(201);
    return { id, db: `/db/${siteDatabase(account, id)}` };
  }
  async function seqOf(client: DpopClient, db: string): Promise<number> {
    return ((await (await client.send("GET", `${db}/`)).json()) as { update_seq: number }).update_seq;
  }
  function updates(client: DpopClient, body: unknown, signal?: AbortSignal): Promise<Response> {
    return client.send("POST", "/me/updates", { body, signal });
  }
  const engineFeeds = () => [...recorder.open].filter((l) => l.includes("/_changes?feed=longpoll"));
  const until = (test: () => boolean, what: string) => waitFor(test, 15_000, what);

  it("answers as soon as one followed database moves, naming only that one, and lets the other feeds go", async () => {
    expect((await alice.send("POST", "/me")).status).toBe(200);
    const settings = `/db/${settingsDatabase(pod.webId)}`;
    const [quiet, busy] = [await liveSite(alice, pod.webId), await liveSite(alice, pod.webId)];
    const asked = updates(alice, {
      settings: await seqOf(alice, settings),
      sites: { [quiet.id]: await seqOf(alice, quiet.db), [busy.id]: await seqOf(alice, busy.db) },
      timeout: 30_000,
    });
    await until(() => engineFeeds().length === 3, "three engine feeds");
    expect((await alice.send("PUT", `${busy.db}/p1`, { body: { n: 1 } })).status).toBe(201);
    const res = await asked;
    expect([res.status, res.headers.get("content-type"), await res.json()]).toEqual([
      200,
      "application/json",
      { settings: false, sites: [busy.id] },
    ]);
    await until(() => engineFeeds().length === 0, "the engine feeds to close");
  });

  it("answers at once for a database already past its sequence, and for one the engine cannot follow", async () => {
    const site = await liveSite(alice, pod.webId);
    expect((await alice.send("PUT", `${site.db}/p1`, { body: { n: 1 } })).status).toBe(201);
    const behind = await updates(alice, { sites: { [site.id]: 0 }, timeout: 30_000 });
    expect(await behind.json()).toEqual({ settings: false, sites: [site.id] });
    // Never claimed: no database at all. Deleted: the database went with it.
    const never = await updates(alice, { sites: { "never-claimed": 0 }, timeout: 30_000 });
    expect(await never.json()).toEqual({ settings: false, sites: ["never-claimed"] });
    const gone = await liveSite(alice, pod.webId);
    const seq = await seqOf(alice, gone.db);
    expect((await alice.send("DELETE", `/sites/${gone.id}`)).status).toBe(200);
    const deleted = await updates(alice, { sites: { [gone.id]: seq }, timeout: 30_000 });
    expect(await deleted.json()).toEqual({ settings: false, sites: [gone.id] });
  });

  it("answers with nothing moved at the time-out", async () => {
    const site = await liveSite(alice, pod.webId);
    const res = await updates(alice, { sites: { [site.id]: String(await seqOf(alice, site.db)) }, timeout: 300 });
    expect(await res.json()).toEqual({ settings: false, sites: [] });
    await until(() => engineFeeds().length === 0, "the engine feed to close");
  });

  it("follows the caller's own databases: another account's site of the same id does not wake it", async () => {
    const id = siteId();
    expect((await alice.send("POST", `/sites/${id}`)).status).toBe(201);
    expect((await bob.send("POST", `/sites/${id}`)).status).toBe(201);
    const bobsDb = `/db/${siteDatabase(bobAccount.webId, id)}`;
    const asked = updates(bob, { sites: { [id]: await seqOf(bob, bobsDb) }, timeout: 1500 });
    await sleep(300);
    expect((await alice.send("PUT", `/db/${siteDatabase(pod.webId, id)}/p1`, { body: { n: 1 } })).status).toBe(201);
    expect(await (await asked).json()).toEqual({ settings: false, sites: [] });
  });

  it("lets the engine feeds go once the caller has gone away", { timeout: 30_000 }, async () => {
    const site = await liveSite(alice, pod.webId);
    const stop = new AbortController();
    const asked = updates(alice, { sites: { [site.id]: await seqOf(alice, site.db) }, timeout: 60_000 }, stop.signal);
    await until(() => engineFeeds().length === 1, "the engine feed");
    (await asked).body?.cancel().catch(() => undefined);
    stop.abort();
    // Noticed by a newline written after it left, one every 5 s.
    await until(() => engineFeeds().length === 0, "the engine feed to close");
  });

  it.each([
    ["no JSON", "{", "the body must be a JSON object"],
    ["an array", [], "the body must be a JSON object"],
    ["nothing to follow", {}, "nothing to follow"],
    ["no sites at all", { sites: {} }, "nothing to follow"],
    ["an unknown member", { settings: 1, since: 2 }, 'unknown member "since"'],
    ["sites as a list", { sites: ["a"] }, "sites must map site ids to sequences"],
    ["a negative sequence", { sites: { a: -1 } }, 'the sequence of site "a" must be a sequence the database gave'],
    ["an empty sequence", { settings: "" }, "settings must be a sequence the database gave"],
    ["a sequence that is no sequence", { settings: true }, "settings must be a sequence the database gave"],
    ["an empty site id", { sites: { "": 1 } }, "a site id must not be empty"],
    ["a time-out in words", { settings: 1, timeout: "soon" }, "timeout must be a number of milliseconds"],
    ["too many sites", { sites: Object.fromEntries(Array.from({ length: 1001 }, (_, i) => [`s${i}`, 1])) }, "at most 1000 sites can be followed at once"],
  ])("refuses %s with 400 and asks the engine nothing", async (_what, body, reason) => {
    const before = recorder.seen.length;
    const res = await updates(alice, body);
    expect([res.status, await res.json()]).toEqual([400, { error: "bad_request", reason }]);
    expect(recorder.seen.length).toBe(before);
  });

  it("takes POST only", async () => {
    expect((await alice.send("GET", "/me/updates")).status).toBe(405);
  });
});

describe("when the engine goes away", () => {
  it("answers 502 and comes back with the engine", { timeout: 60_000 }, async () => {
    const db = `/db/${settingsDatabase(pod.webId)}`;
    expect((await alice.send("POST", "/me")).status).toBe(200);
    await engine.stop();
    try {
      const res = await alice.send("GET", `${db}/`);
      expect(res.status).toBe(502);
      expect(await res.json()).toMatchObject({ error: "bad_gateway" });
      expect((await alice.send("POST", `/sites/${siteId()}`)).status).toBe(502);
    } finally {
      await engine.resume();
    }
    expect((await alice.send("GET", `${db}/`)).status).toBe(200);
  });
});
