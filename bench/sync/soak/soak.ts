// Load and soak of the sync server: simulated devices, each with its own DPoP key
// and access token (from an issuer of the run's own), spread over accounts so that
// several share a site and a settings database, replicate as the app does (a live
// push, and pulls when POST /me/updates says the database moved) through two
// gateways over one engine (pouchdb-server with an admin). Half-way through one
// gateway is killed with SIGKILL and started again; its devices carry on through
// the other and move back once it answers. At the end every revision a gateway
// acknowledged in a _bulk_docs answer is looked up in the engine with its admin.
// Before the soak, in the same run: the first replication of RATIO_DOCS documents
// into an empty database through a gateway against straight from the engine.
//
// Both gateways are given one public address, as behind a load balancer; each
// device's requests go to the gateway it is on, on loopback, proofs naming the
// public address. Nothing resolves or reaches that address.
import { spawn, type ChildProcess } from "node:child_process";
import { readFileSync } from "node:fs";
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";
import MemoryAdapter from "pouchdb-adapter-memory";
import { openRemote, PouchDB, type Database } from "../../../web/store/database";
import { SigningKey } from "../../../web/tests/it/dpop";
import { freePort, stopChild, waitUntilUp } from "../../../web/tests/it/processes";
import { testIssuer, type TestIssuer } from "../../../web/tests/it/test-issuer";
import { engineFetch, settingsDatabase, siteDatabase, startEngine } from "../../../web/tests/it/sync-stack";

PouchDB.plugin(MemoryAdapter);

const env = (name: string, fallback: number) => {
  const v = Number(process.env[name] ?? fallback);
  if (!Number.isFinite(v) || v < 0) throw new Error(`${name} must be a number`);
  return v;
};
const SECONDS = env("SOAK_SECONDS", 600);
const DEVICES = env("SOAK_DEVICES", 200);
const ACCOUNTS = Math.min(env("SOAK_ACCOUNTS", 50), DEVICES);
// Seconds between a device's bursts of writes.
const INTERVAL = env("SOAK_INTERVAL", 180);
const WORKERS = Math.max(1, Math.min(env("SOAK_WORKERS", 4), ACCOUNTS));
const RESTART_DELAY = env("SOAK_RESTART_DELAY", 5);
const RATIO_DOCS = env("RATIO_DOCS", 10000);
const RATIO_ROUNDS = env("RATIO_ROUNDS", 3);
// The store's first catch-up pulls in batches of 2000, its live replication in 500.
const RATIO_BATCH = env("RATIO_BATCH", 2000);
const BATCH = 500;
const SAMPLE_MS = 10_000;
// A device whose pulls or updates kept failing for longer than this, or with a write unacknowledged as long, has not kept working.
const STALL_MS = env("SOAK_STALL", 30) * 1000;
const REWATCH_MS = 2000;
const UPDATES_TIMEOUT_MS = 25_000;
const REQUEST_TIMEOUT_MS = 60_000;
const DRAIN_MS = 60_000;
const PROBE_MS = 5000;
const PUBLIC = "http://sync.soak.test/";

type Request = (url: string, init?: RequestInit) => Promise<Response>;
interface DeviceSpec {
  index: number;
  account: number;
  home: number;
}
interface Setup {
  devices: DeviceSpec[];
  gateways: string[];
  webIds: string[];
  siteIds: string[];
}
interface DeviceReport {
  index: number;
  held: boolean;
  working: boolean;
  why: string;
  failovers: number;
  returns: number;
  pulls: number;
  pullFailures: number;
  maxOutageMs: number;
  maxAckMs: number;
  unacknowledged: number;
}
interface WorkerResult {
  latencies: Record<string, number[]>;
  /** When each error happened (ms since the epoch), by kind. */
  errors: Record<string, number[]>;
  notErrors: Record<string, number>;
  ackDelays: number[];
  /** db \n id \n rev of every revision a _bulk_docs answer took. */
  acknowledged: string[];
  /** Revisions devices wrote and never saw acknowledged. */
  unacknowledged: string[];
  devices: DeviceReport[];
}

const webIdOf = (account: number) => `http://127.0.0.1:3000/soak-${account}/profile/card#me`;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function quantile(values: number[], q: number): number {
  if (values.length === 0) return NaN;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// A request's kind for the figures: its route, with names and ids taken out.
function kindOf(method: string, path: string): string {
  if (path === "" || path === "db/") return `${method} /db/ (server root)`;
  if (path === "_health") return "GET /_health (probe)";
  if (path === "me/updates") return "POST /me/updates (held)";
  if (path === "me") return `${method} /me`;
  if (path.startsWith("sites/")) return `${method} /sites/{id}`;
  const m = /^db\/[^/]+\/?(.*)$/.exec(path);
  if (!m) return `${method} other`;
  const rest = m[1];
  if (rest === "") return `${method} /db/{db}/`;
  if (rest.startsWith("_local/")) return `${method} _local`;
  if (rest.startsWith("_")) return `${method} ${rest.split("/")[0]}`;
  return `${method} doc`;
}

function failure(e: unknown): string {
  const err = e as { name?: string; cause?: { code?: string; name?: string }; code?: string };
  if (err?.name === "TimeoutError" || err?.name === "AbortError") return err.name;
  return err?.cause?.code ?? err?.code ?? err?.cause?.name ?? err?.name ?? "error";
}

// ---------------------------------------------------------------- devices (worker threads)

class Stats {
  latencies: Record<string, number[]> = {};
  errors: Record<string, number[]> = {};
  notErrors: Record<string, number> = {};
  ackDelays: number[] = [];
  acknowledged = new Set<string>();
  latency(kind: string, ms: number) {
    (this.latencies[kind] ??= []).push(ms);
  }
  error(what: string) {
    (this.errors[what] ??= []).push(Date.now());
  }
}

interface Pull {
  local: Database;
  remote: Database;
  db: string;
  since: number | string;
  running: boolean;
  wanted: boolean;
  retryAt: number;
  failures: number;
}

class Device {
  current: number;
  failovers = 0;
  returns = 0;
  pulls = 0;
  pullFailures = 0;
  maxOutage = 0;
  private failingSince = new Map<string, number>();
  maxAck = 0;
  held = false;
  fatal = "";
  stopping = false;
  writing = false;
  private lastProbe = 0;
  private cycle = 0;
  private n = 0;
  private readonly pending = new Map<string, number>();
  private readonly updatesAbort = new AbortController();
  private push: { cancel(): void }[] = [];
  site!: Pull;
  settings!: Pull;
  private loops: Promise<void>[] = [];

  constructor(
    readonly spec: DeviceSpec,
    readonly key: SigningKey,
    readonly token: string,
    readonly setup: Setup,
    readonly stats: Stats,
  ) {
    this.current = spec.home;
  }

  get webId() {
    return this.setup.webIds[this.spec.account];
  }
  get siteId() {
    return this.setup.siteIds[this.spec.account];
  }

  // The device's fetch: a new proof for the public address, sent to the gateway it is on.
  request: Request = async (url, init = {}) => {
    if (!url.startsWith(PUBLIC)) throw new Error(`not the sync server: ${url}`);
    const path = url.slice(PUBLIC.length);
    const method = (init.method ?? "GET").toUpperCase();
    const kind = kindOf(method, path.split("?")[0]);
    const g = this.current;
    this.maybeReturn();
    const proof = await this.key.proof(method, url.split("?")[0], this.token);
    const headers = { ...(init.headers as Record<string, string>), Authorization: `DPoP ${this.token}`, DPoP: proof };
    const timeout = AbortSignal.timeout(REQUEST_TIMEOUT_MS);
    const signal = init.signal ? AbortSignal.any([init.signal, timeout]) : timeout;
    const t = performance.now();
    try {
      const res = await fetch(this.setup.gateways[g] + path, { ...init, headers, signal });
      const body = await res.arrayBuffer();
      this.stats.latency(kind, performance.now() - t);
      if (res.status >= 400) {
        // A first replication asks for checkpoints that are not there yet; the replication id
        // is made from the server root's uuid when it answers, which the gateway keeps to itself.
        const expected = (res.status === 404 && kind === "GET _local") || (res.status === 403 && path === "db/");
        if (expected) this.stats.notErrors[`${kind} ${res.status}`] = (this.stats.notErrors[`${kind} ${res.status}`] ?? 0) + 1;
        else this.stats.error(`${kind} ${res.status}`);
        if (!expected && (res.status === 401 || res.status === 403)) this.fatal ||= `${kind} ${res.status}`;
      }
      if (kind === "POST _bulk_docs" && res.status === 201) this.acknowledge(path, String(init.body), body);
      const empty = res.status === 204 || res.status === 304 || body.byteLength === 0;
      return new Response(empty ? null : body, { status: res.status, statusText: res.statusText, headers: res.headers });
    } catch (e) {
      const why = failure(e);
      if (!(this.stopping && kind.startsWith("POST /me/updates"))) this.stats.error(`${kind} ${why}`);
      // The gateway is gone: on to the other, as a load balancer would send it.
      if (why !== "AbortError" && why !== "TimeoutError" && this.current === g) {
        this.current = 1 - g;
        this.failovers++;
      }
      throw e;
    }
  };

  // Away from its own gateway, now and then asks whether it is back.
  private maybeReturn() {
    if (this.current === this.spec.home || Date.now() - this.lastProbe < PROBE_MS) return;
    this.lastProbe = Date.now();
    const t = performance.now();
    fetch(`${this.setup.gateways[this.spec.home]}_health`, { signal: AbortSignal.timeout(2000) })
      .then((res) => {
        this.stats.latency("GET /_health (probe)", performance.now() - t);
        if (res.ok && this.current !== this.spec.home) {
          this.current = this.spec.home;
          this.returns++;
        }
      })
      .catch(() => undefined);
  }

  private acknowledge(path: string, sent: string, answer: ArrayBuffer) {
    const db = path.split("/")[1];
    const refused = new Set<string>();
    try {
      const results = JSON.parse(Buffer.from(answer).toString() || "[]");
      if (Array.isArray(results)) for (const r of results) if (r?.error) refused.add(r.id);
    } catch {
      this.stats.error("POST _bulk_docs unreadable answer");
      return;
    }
    const now = Date.now();
    for (const doc of JSON.parse(sent).docs as { _id: string; _rev: string; _revisions?: { start: number; ids: string[] } }[]) {
      if (doc._id.startsWith("_local/") || refused.has(doc._id)) continue;
      // Written with new_edits: false, the whole path is in the engine's tree.
      const revs = doc._revisions ? doc._revisions.ids.map((h, i) => `${doc._revisions!.start - i}-${h}`) : [doc._rev];
      for (const rev of revs) {
        const key = `${db}\n${doc._id}\n${rev}`;
        this.stats.acknowledged.add(key);
        const at = this.pending.get(key);
        if (at !== undefined) {
          this.pending.delete(key);
          this.stats.ackDelays.push(now - at);
          this.maxAck = Math.max(this.maxAck, now - at);
        }
      }
    }
  }

  async start(): Promise<void> {
    const me = await this.request(`${PUBLIC}me`, { method: "POST" });
    if (me.status !== 200) throw new Error(`POST /me: ${me.status}`);
    const claim = await this.request(`${PUBLIC}sites/${this.siteId}`, { method: "POST" });
    if (claim.status !== 200 && claim.status !== 201) throw new Error(`POST /sites: ${claim.status}`);
    const open = (db: string): Pull => ({
      local: new PouchDB(`device-${this.spec.index}-${db}`, { adapter: "memory" }),
      remote: openRemote(`${PUBLIC}db/${db}`, this.request),
      db,
      since: 0,
      running: false,
      wanted: false,
      retryAt: 0,
      failures: 0,
    });
    this.site = open(siteDatabase(this.webId, this.siteId));
    this.settings = open(settingsDatabase(this.webId));
    for (const p of [this.site, this.settings]) {
      await this.pull(p);
      if (p.failures) throw new Error(`first pull of ${p.db} failed`);
      const push = p.local.replicate.to(p.remote, { live: true, retry: true, batch_size: BATCH });
      push.on("error", (e: unknown) => (this.fatal ||= `push: ${failure(e)}`));
      this.push.push(push);
    }
    this.held = true;
  }

  run(until: number): void {
    this.writing = true;
    this.loops = [this.tick(until), this.follow()];
  }

  private async tick(until: number) {
    let nextWrite = Date.now() + Math.random() * INTERVAL * 1000;
    while (!this.stopping && Date.now() < until) {
      const now = Date.now();
      if (this.writing && now >= nextWrite) {
        nextWrite = now + INTERVAL * 1000 * (0.8 + Math.random() * 0.4);
        await this.write().catch((e) => this.stats.error(`local write ${failure(e)}`));
      }
      for (const p of [this.site, this.settings])
        if (!p.running && p.wanted && now >= p.retryAt) void this.pull(p);
      await sleep(250);
    }
  }

  // New posts of its own, an edit of a post the account's devices share, now and then a setting.
  private async write() {
    const c = this.cycle++;
    // Saved together, so that they go in one push.
    const save = async (p: Pull, docs: (Record<string, unknown> & { _id: string })[]) => {
      for (const r of (await p.local.bulkDocs(docs)) as { ok?: boolean; id: string; rev: string; error?: string }[]) {
        if (r.error) throw new Error(`local ${r.id}: ${r.error}`);
        this.pending.set(`${p.db}\n${r.id}\n${r.rev}`, Date.now());
      }
    };
    const docs: (Record<string, unknown> & { _id: string })[] = [];
    for (let i = 0; i < 2; i++) {
      const id = `post-${this.spec.index}-${this.n++}`;
      docs.push({ _id: id, "@id": id, "@type": "Post", title: `Post ${id}`, body: "x".repeat(200), at: Date.now() });
    }
    const shared = `shared-${c % 10}`;
    const old = await this.site.local.get<Record<string, unknown>>(shared).catch(() => ({ _id: shared, n: 0 }));
    docs.push({ ...old, _id: shared, "@id": shared, "@type": "Page", n: Number(old.n ?? 0) + 1, by: this.spec.index });
    await save(this.site, docs);
    if (c % 6 === 0) {
      const id = `device-${this.spec.index}`;
      const prev = await this.settings.local.get<Record<string, unknown>>(id).catch(() => ({ _id: id }));
      await save(this.settings, [{ ...prev, _id: id, seen: Date.now() }]);
    }
  }

  private async pull(p: Pull): Promise<void> {
    if (p.running) {
      p.wanted = true;
      return;
    }
    p.running = true;
    p.wanted = false;
    try {
      const r = await p.local.replicate.from(p.remote, { batch_size: BATCH });
      p.since = r.last_seq as number | string;
      this.recovered(p.db);
      p.failures = 0;
      this.pulls++;
    } catch (e) {
      p.failures++;
      this.pullFailures++;
      this.failed(p.db);
      p.wanted = true;
      p.retryAt = Date.now() + Math.min(10_000, 1000 * 2 ** (p.failures - 1));
      if ((e as { status?: number }).status === 401 || (e as { status?: number }).status === 403) this.fatal ||= `pull: ${failure(e)}`;
    } finally {
      p.running = false;
    }
  }

  // One held POST /me/updates at a time, as the page's poller; a named database is pulled, then watched again.
  // Unlike the page it waits for the pulls however slow they are: asked with the sequences of before
  // a running pull, it would be answered at once and pull again, and a slow engine would only get busier.
  private async follow() {
    let failures = 0;
    while (!this.stopping) {
      const asked = Date.now();
      const busy = () => this.site.running || this.settings.running || this.site.wanted || this.settings.wanted;
      for (let w = 0; w < REQUEST_TIMEOUT_MS / 50 && busy() && !this.stopping; w++) await sleep(50);
      if (this.stopping) break;
      try {
        const res = await this.request(`${PUBLIC}me/updates`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ settings: this.settings.since, sites: { [this.siteId]: this.site.since }, timeout: UPDATES_TIMEOUT_MS }),
          signal: this.updatesAbort.signal,
        });
        if (!res.ok) throw new Error(`updates: ${res.status}`);
        const answer = JSON.parse(await res.text()) as { settings?: boolean; sites?: string[] };
        const said = `${answer.sites?.includes(this.siteId) ? "site" : ""}${answer.settings ? "+settings" : ""}` || "nothing (timed out)";
        this.stats.notErrors[`updates: ${said}`] = (this.stats.notErrors[`updates: ${said}`] ?? 0) + 1;
        if (answer.settings) void this.pull(this.settings);
        if (answer.sites?.includes(this.siteId)) void this.pull(this.site);
        failures = 0;
        this.recovered("updates");
      } catch {
        if (this.stopping) break;
        failures++;
        this.failed("updates");
        await sleep(Math.min(10_000, 1000 * 2 ** (failures - 1)));
      }
      const spent = Date.now() - asked;
      if (spent < REWATCH_MS) await sleep(REWATCH_MS - spent);
    }
  }

  // How long each loop (a database's pulls, the updates) went failing before it worked again.
  private failed(loop: string) {
    if (this.writing && !this.failingSince.has(loop)) this.failingSince.set(loop, Date.now());
  }
  private recovered(loop: string) {
    const since = this.failingSince.get(loop);
    if (since === undefined) return;
    this.failingSince.delete(loop);
    this.maxOutage = Math.max(this.maxOutage, Date.now() - since);
  }

  stopWriting() {
    for (const since of this.failingSince.values()) this.maxOutage = Math.max(this.maxOutage, Date.now() - since);
    this.failingSince.clear();
    this.writing = false;
  }
  unacknowledged(): number {
    return this.pending.size;
  }

  async stop(): Promise<string[]> {
    this.stopping = true;
    this.updatesAbort.abort();
    for (const p of this.push) p.cancel();
    await Promise.race([Promise.all(this.loops), sleep(REQUEST_TIMEOUT_MS)]);
    for (let w = 0; w < 600 && (this.site?.running || this.settings?.running); w++) await sleep(100);
    return [...this.pending.keys()];
  }

  report(): DeviceReport {
    const problems = [];
    if (!this.held) problems.push("never started");
    if (this.fatal) problems.push(this.fatal);
    if (this.maxOutage > STALL_MS) problems.push(`pulls or updates failing for ${(this.maxOutage / 1000).toFixed(0)} s`);
    if (this.maxAck > STALL_MS) problems.push(`a write waited ${(this.maxAck / 1000).toFixed(0)} s`);
    if (this.pending.size) problems.push(`${this.pending.size} writes unacknowledged`);
    return {
      index: this.spec.index,
      held: this.held,
      working: problems.length === 0,
      why: problems.join(", "),
      failovers: this.failovers,
      returns: this.returns,
      pulls: this.pulls,
      pullFailures: this.pullFailures,
      maxOutageMs: this.maxOutage,
      maxAckMs: this.maxAck,
      unacknowledged: this.pending.size,
    };
  }
}

async function deviceWorker(setup: Setup) {
  const port = parentPort!;
  const stats = new Stats();
  const keys = await Promise.all(setup.devices.map(() => SigningKey.make("ES256")));
  const tokens: string[] = await new Promise((resolve) => {
    port.once("message", (m) => resolve(m.tokens));
    port.postMessage({ type: "keys", jkts: keys.map((k) => k.thumbprint()) });
  });
  const devices = setup.devices.map((spec, i) => new Device(spec, keys[i], tokens[i], setup, stats));
  // The first device of an account claims its site; the others find it claimed.
  const byAccount = new Map<number, Device[]>();
  for (const d of devices) byAccount.set(d.spec.account, [...(byAccount.get(d.spec.account) ?? []), d]);
  const startErrors: string[] = [];
  await Promise.all(
    [...byAccount.values()].map(async ([first, ...rest]) => {
      for (const group of [[first], rest])
        await Promise.all(group.map((d) => d.start().catch((e) => startErrors.push(`device ${d.spec.index}: ${(e as Error).message}`))));
    }),
  );
  port.postMessage({ type: "held", held: devices.filter((d) => d.held).length, errors: startErrors });
  const { until } = await new Promise<{ until: number }>((r) => port.once("message", r));
  for (const d of devices) if (d.held) d.run(until);
  await new Promise((r) => port.once("message", r));
  for (const d of devices) d.stopWriting();
  const drainUntil = Date.now() + DRAIN_MS;
  while (Date.now() < drainUntil && devices.some((d) => d.unacknowledged() > 0)) await sleep(250);
  const unacknowledged = (await Promise.all(devices.map((d) => d.stop()))).flat();
  const result: WorkerResult = {
    latencies: stats.latencies,
    errors: stats.errors,
    notErrors: stats.notErrors,
    ackDelays: stats.ackDelays,
    acknowledged: [...stats.acknowledged],
    unacknowledged,
    devices: devices.map((d) => d.report()),
  };
  port.postMessage({ type: "result", result });
}

// ---------------------------------------------------------------- the run (main thread)

// A kelvane-sync process that can be killed outright and started again on its port.
class GatewayProcess {
  child?: ChildProcess;
  private tail: string[] = [];
  private errors = "";
  constructor(
    readonly name: string,
    readonly port: number,
    private readonly env: Record<string, string>,
  ) {}
  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }
  get pid() {
    return this.child?.exitCode === null && this.child.signalCode === null ? this.child.pid : undefined;
  }
  async start() {
    const binary = process.env.KELVANE_SYNC_BINARY!;
    const child = spawn(binary, [], { stdio: ["ignore", "pipe", "pipe"], env: { PATH: process.env.PATH ?? "", ...this.env } });
    this.child = child;
    // One access-log line per request: drained, and only the last few kept for a failure's message.
    child.stdout!.on("data", (d) => {
      this.tail.push(String(d));
      if (this.tail.length > 20) this.tail.shift();
    });
    child.stderr!.on("data", (d) => (this.errors = (this.errors + d).slice(-4000)));
    await waitUntilUp(`${this.url}_health`, child, () => this.errors + this.tail.join(""), `gateway ${this.name}`, 30_000);
  }
  async kill() {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGKILL");
    await exited;
  }
  async stop() {
    if (this.child) await stopChild(this.child, 12_000);
  }
}

function rssMiB(pid: number | undefined): number | undefined {
  if (pid === undefined) return undefined;
  try {
    const kb = /VmRSS:\s+(\d+)\s+kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];
    return kb === undefined ? undefined : Number(kb) / 1024;
  } catch {
    return undefined;
  }
}

const fmt = (ms: number) => (Number.isNaN(ms) ? "-" : ms < 10 ? ms.toFixed(2) : ms.toFixed(1));

async function firstReplications(engine: { origin: string; authorization: string }, gateway: GatewayProcess, issuer: TestIssuer) {
  const key = await SigningKey.make("ES256");
  const webId = "http://127.0.0.1:3000/soak-ratio/profile/card#me";
  const now = Math.floor(Date.now() / 1000);
  const token = await issuer.token(webId, key.thumbprint(), { iat: now, exp: now + 3600 });
  // As the page's authenticated fetch: a new proof for each request.
  const viaGateway: Request = async (url, init = {}) => {
    const proof = await key.proof(init.method ?? "GET", url.split("?")[0], token);
    const headers = { ...(init.headers as Record<string, string>), Authorization: `DPoP ${token}`, DPoP: proof };
    return fetch(gateway.url + url.slice(PUBLIC.length), { ...init, headers });
  };
  // Uncompressed, as the gateway asks the engine.
  const viaEngine: Request = (url, init = {}) =>
    fetch(url, { ...init, headers: { ...(init.headers as Record<string, string>), Authorization: engine.authorization, "Accept-Encoding": "identity" } });
  const claimed = await viaGateway(`${PUBLIC}sites/first-sync`, { method: "POST" });
  if (claimed.status !== 201) throw new Error(`claim: ${claimed.status} ${await claimed.text()}`);
  const db = siteDatabase(webId, "first-sync");
  const info = { gateway: gateway.url, engine: engine.origin, engineAuth: engine.authorization };
  for (let i = 0; i < RATIO_DOCS; i += 1000) {
    const docs = [];
    for (let j = i; j < Math.min(RATIO_DOCS, i + 1000); j++) docs.push({ _id: `item-${j}`, "@id": `item-${j}`, "@type": "Post", title: `Post ${j}`, n: j });
    const res = await engineFetch(info, `${db}/_bulk_docs`, { method: "POST", body: JSON.stringify({ docs }) });
    if (res.status !== 201) throw new Error(`seeding: ${res.status} ${await res.text()}`);
  }
  let runs = 0;
  const once = async (url: string, request: Request) => {
    const local = new PouchDB(`first-${runs++}`, { adapter: "memory" });
    const t = performance.now();
    await local.replicate.from(openRemote(url, request), { batch_size: RATIO_BATCH });
    const s = (performance.now() - t) / 1000;
    const count = (await local.info()).doc_count;
    await local.destroy();
    if (count !== RATIO_DOCS) throw new Error(`first replication got ${count} of ${RATIO_DOCS} documents`);
    return s;
  };
  // Unrecorded: a process's first pull warms it up.
  await once(`${engine.origin}${db}`, viaEngine);
  await once(`${PUBLIC}db/${db}`, viaGateway);
  const ratios: number[] = [];
  for (let r = 0; r < RATIO_ROUNDS; r++) {
    const direct = await once(`${engine.origin}${db}`, viaEngine);
    const through = await once(`${PUBLIC}db/${db}`, viaGateway);
    ratios.push(through / direct);
    console.log(`  round ${r + 1}: direct ${direct.toFixed(2)} s, through the gateway ${through.toFixed(2)} s, ratio ${(through / direct).toFixed(2)}x`);
  }
  const sorted = [...ratios].sort((a, b) => a - b);
  console.log(
    `first replication of ${RATIO_DOCS} documents (batches of ${RATIO_BATCH}) into an empty database, through the gateway / direct, ` +
      `${RATIO_ROUNDS} rounds: min ${sorted[0].toFixed(2)}x, median ${sorted[Math.floor(sorted.length / 2)].toFixed(2)}x, max ${sorted[sorted.length - 1].toFixed(2)}x (goal <= 1.1x)`,
  );
}

async function main() {
  const cleanups: (() => Promise<unknown> | unknown)[] = [];
  let cleaning: Promise<void> | undefined;
  const cleanup = () =>
    (cleaning ??= (async () => {
      for (const c of cleanups.reverse()) await Promise.resolve(c()).catch(() => undefined);
    })());
  for (const signal of ["SIGINT", "SIGTERM"] as const)
    process.once(signal, () => {
      console.error(`stopped by ${signal}`);
      void cleanup().then(() => process.exit(1));
    });
  try {
    console.log(`soak: ${DEVICES} devices over ${ACCOUNTS} accounts, ${SECONDS} s, writes every ${INTERVAL} s per device, ${WORKERS} worker threads`);
    const issuer = await testIssuer();
    cleanups.push(() => issuer.close());
    const engine = await startEngine();
    cleanups.push(() => engine.dispose());
    const gateways = await Promise.all(
      ["A", "B"].map(async (name) => {
        const port = await freePort();
        return new GatewayProcess(name, port, {
          KELVANE_SYNC_ENGINE: engine.withCredentials,
          KELVANE_SYNC_ISSUERS: issuer.url,
          KELVANE_SYNC_LISTEN: `127.0.0.1:${port}`,
          KELVANE_SYNC_PUBLIC_URL: PUBLIC,
        });
      }),
    );
    for (const g of gateways) {
      cleanups.push(() => g.stop());
      await g.start();
    }

    console.log("== first replication, through a gateway and straight from the engine");
    await firstReplications(engine, gateways[0], issuer);

    console.log("== soak");
    const now = Math.floor(Date.now() / 1000);
    const webIds = Array.from({ length: ACCOUNTS }, (_, a) => webIdOf(a));
    const siteIds = Array.from({ length: ACCOUNTS }, (_, a) => `site-${a}`);
    const specs: DeviceSpec[] = Array.from({ length: DEVICES }, (_, i) => ({ index: i, account: i % ACCOUNTS, home: Math.floor(i / ACCOUNTS) % 2 }));
    const workers: Worker[] = [];
    const replies: Promise<unknown>[] = [];
    const results: Promise<WorkerResult>[] = [];
    let held = 0;
    const startErrors: string[] = [];
    for (let w = 0; w < WORKERS; w++) {
      const devices = specs.filter((s) => s.account % WORKERS === w);
      const setup: Setup = { devices, gateways: gateways.map((g) => g.url), webIds, siteIds };
      const worker = new Worker(new URL(import.meta.url), { workerData: setup });
      workers.push(worker);
      cleanups.push(() => worker.terminate());
      let failed: (e: Error) => void = () => undefined;
      const crashed = new Promise<never>((_, reject) => (failed = reject));
      worker.on("error", (e) => failed(e));
      worker.on("exit", (code) => failed(new Error(`worker ${w} exited (${code})`)));
      crashed.catch(() => undefined);
      const message = (type: string) =>
        Promise.race([crashed, new Promise<any>((resolve) => worker.on("message", (m) => m.type === type && resolve(m)))]);
      const keys = message("keys").then(async (m: { jkts: string[] }) => {
        const tokens = await Promise.all(
          m.jkts.map((jkt, i) =>
            issuer.token(webIds[devices[i].account], jkt, { iat: now, exp: now + SECONDS + 3600 }),
          ),
        );
        worker.postMessage({ tokens });
      });
      const heldMessage = message("held").then((m: { held: number; errors: string[] }) => {
        held += m.held;
        startErrors.push(...m.errors);
      });
      const result = message("result").then((m) => m.result as WorkerResult);
      // Workers are ended on cleanup; what waited for them is then no longer asked for.
      for (const p of [keys, heldMessage, result]) p.catch(() => undefined);
      replies.push(keys.then(() => heldMessage));
      results.push(result);
    }
    const setupStart = performance.now();
    await Promise.all(replies);
    console.log(`  ${held} of ${DEVICES} devices started in ${((performance.now() - setupStart) / 1000).toFixed(1)} s`);
    for (const e of startErrors.slice(0, 10)) console.log(`  could not start: ${e}`);

    const t0 = Date.now();
    const until = t0 + SECONDS * 1000;
    for (const w of workers) w.postMessage({ until });
    const samples: { t: number; rss: (number | undefined)[] }[] = [];
    const events: string[] = [];
    const sample = () => samples.push({ t: (Date.now() - t0) / 1000, rss: gateways.map((g) => rssMiB(g.pid)) });
    sample();
    const sampler = setInterval(sample, SAMPLE_MS);
    cleanups.push(() => clearInterval(sampler));
    // For comparison: how fast the engine itself answers meanwhile, asked straight as its admin.
    const engineProbe: number[] = [];
    const probeDb = siteDatabase(webIds[0], siteIds[0]);
    const prober = setInterval(() => {
      const t = performance.now();
      fetch(`${engine.origin}${probeDb}/`, { headers: { Authorization: engine.authorization }, signal: AbortSignal.timeout(10_000) })
        .then(async (res) => {
          await res.arrayBuffer();
          if (res.ok) engineProbe.push(performance.now() - t);
        })
        .catch(() => undefined);
    }, 500);
    cleanups.push(() => clearInterval(prober));
    await sleep(Math.max(0, t0 + (SECONDS * 1000) / 2 - Date.now()));
    const killedAt = Date.now();
    await gateways[0].kill();
    events.push(`${((Date.now() - t0) / 1000).toFixed(1)} s: gateway A killed (SIGKILL)`);
    sample();
    await sleep(RESTART_DELAY * 1000);
    await gateways[0].start();
    const backAt = Date.now();
    events.push(`${((Date.now() - t0) / 1000).toFixed(1)} s: gateway A answering again`);
    sample();
    await sleep(Math.max(0, until - Date.now()));
    sample();
    clearInterval(sampler);
    clearInterval(prober);
    for (const w of workers) w.postMessage({ stop: true });
    const all = await Promise.all(results);
    events.push(`${((Date.now() - t0) / 1000).toFixed(1)} s: devices stopped, writes drained`);

    // ---- figures
    const latencies: Record<string, number[]> = {};
    const errors: Record<string, number[]> = {};
    const notErrors: Record<string, number> = {};
    const ackDelays: number[] = [];
    const devices: DeviceReport[] = [];
    const acknowledged = new Set<string>();
    const unacknowledged = new Set<string>();
    for (const r of all) {
      for (const [k, v] of Object.entries(r.latencies)) (latencies[k] ??= []).push(...v);
      for (const [k, v] of Object.entries(r.errors)) (errors[k] ??= []).push(...v);
      for (const [k, v] of Object.entries(r.notErrors)) notErrors[k] = (notErrors[k] ?? 0) + v;
      ackDelays.push(...r.ackDelays);
      devices.push(...r.devices);
      for (const a of r.acknowledged) acknowledged.add(a);
      for (const u of r.unacknowledged) unacknowledged.add(u);
    }
    for (const a of acknowledged) unacknowledged.delete(a);
    for (const e of events) console.log(`  ${e}`);

    const working = devices.filter((d) => d.working);
    console.log(`devices: ${held} of ${DEVICES} held; ${working.length} stayed working throughout`);
    const reasons: Record<string, number> = {};
    for (const d of devices.filter((x) => !x.working)) for (const why of d.why.split(", ")) reasons[why.replace(/\d+/g, "N")] = (reasons[why.replace(/\d+/g, "N")] ?? 0) + 1;
    for (const [why, n] of Object.entries(reasons)) console.log(`  not working: ${why}: ${n} devices`);
    const moved = devices.filter((d) => d.failovers > 0);
    console.log(
      `  ${moved.length} devices moved to the other gateway (${devices.reduce((s, d) => s + d.failovers, 0)} moves), ` +
        `${devices.reduce((s, d) => s + d.returns, 0)} moves back; pulls ${devices.reduce((s, d) => s + d.pulls, 0)}, failed pulls ${devices.reduce((s, d) => s + d.pullFailures, 0)}; ` +
        `longest a device's pulls or updates kept failing ${(Math.max(0, ...devices.map((d) => d.maxOutageMs)) / 1000).toFixed(1)} s`,
    );
    console.log(
      `  write to acknowledgement (local put to the gateway's 201 answer): ${ackDelays.length} writes, p50 ${fmt(quantile(ackDelays, 0.5))} ms, ` +
        `p99 ${fmt(quantile(ackDelays, 0.99))} ms, max ${fmt(Math.max(0, ...ackDelays))} ms`,
    );

    console.log(`latency per request kind (ms, whole answer read; from the devices' start, rates over the soak's ${SECONDS} s):`);
    const rows = Object.entries(latencies).sort((a, b) => b[1].length - a[1].length);
    const width = Math.max(...rows.map(([k]) => k.length));
    const seconds = SECONDS;
    for (const [kind, v] of rows)
      console.log(`  ${kind.padEnd(width)}  n ${String(v.length).padStart(7)} (${(v.length / seconds).toFixed(1)}/s)  p50 ${fmt(quantile(v, 0.5)).padStart(7)}  p99 ${fmt(quantile(v, 0.99)).padStart(7)}  max ${fmt(Math.max(...v)).padStart(8)}`);
    console.log(
      `  (the engine's own pace meanwhile, GET /{db}/ straight as its admin every 0.5 s: n ${engineProbe.length}, ` +
        `p50 ${fmt(quantile(engineProbe, 0.5))}, p99 ${fmt(quantile(engineProbe, 0.99))})`,
    );
    const total = rows.reduce((s, [, v]) => s + v.length, 0);
    console.log(`  all: ${total} answered requests, ${(total / seconds).toFixed(0)}/s`);

    // Around the kill: from it until 10 s after the gateway answers again.
    const aroundUntil = backAt + 10_000;
    console.log("errors (kind, status or failure): all (before the kill / around it / after)");
    const errorRows = Object.entries(errors).sort((a, b) => b[1].length - a[1].length);
    if (errorRows.length === 0) console.log("  none");
    for (const [k, at] of errorRows) {
      const before = at.filter((t) => t < killedAt).length;
      const around = at.filter((t) => t >= killedAt && t < aroundUntil).length;
      console.log(`  ${k}: ${at.length} (${before} / ${around} / ${at.length - before - around})`);
    }
    const because: Record<string, string> = { "GET _local 404": "a checkpoint not written yet", "GET /db/ (server root) 403": "the root, asked for a uuid, refused" };
    for (const [k, n] of Object.entries(notErrors)) if (!k.startsWith("updates: ")) console.log(`  (not counted: ${k}, ${because[k] ?? "expected"}: ${n})`);
    const answers = Object.entries(notErrors).filter(([k]) => k.startsWith("updates: "));
    console.log(`POST /me/updates answers: ${answers.map(([k, n]) => `${k.slice(9)} ${n}`).join(", ")}`);

    console.log(`gateway memory (RSS, MiB), every ${SAMPLE_MS / 1000} s:`);
    console.log(`  ${"t (s)".padStart(7)}  ${"A".padStart(7)}  ${"B".padStart(7)}`);
    const cell = (v: number | undefined) => (v === undefined ? "down" : v.toFixed(1)).padStart(7);
    for (const s of samples) console.log(`  ${s.t.toFixed(1).padStart(7)}  ${cell(s.rss[0])}  ${cell(s.rss[1])}`);

    // Every acknowledged revision, asked of the engine as its admin: _revs_diff names those it lacks.
    const byDb = new Map<string, Map<string, string[]>>();
    const group = (keys: Iterable<string>) => {
      const m = new Map<string, Map<string, string[]>>();
      for (const k of keys) {
        const [db, id, rev] = k.split("\n");
        const docs = m.get(db) ?? new Map<string, string[]>();
        m.set(db, docs);
        docs.set(id, [...(docs.get(id) ?? []), rev]);
      }
      return m;
    };
    const missing = async (grouped: Map<string, Map<string, string[]>>) => {
      let lost = 0;
      const examples: string[] = [];
      for (const [db, docs] of grouped) {
        const ids = [...docs.keys()];
        for (let i = 0; i < ids.length; i += 200) {
          const ask = Object.fromEntries(ids.slice(i, i + 200).map((id) => [id, docs.get(id)!]));
          const res = await fetch(`${engine.origin}${db}/_revs_diff`, {
            method: "POST",
            headers: { Authorization: engine.authorization, "Content-Type": "application/json" },
            body: JSON.stringify(ask),
          });
          if (res.status !== 200) throw new Error(`_revs_diff on ${db}: ${res.status} ${await res.text()}`);
          for (const [id, r] of Object.entries((await res.json()) as Record<string, { missing: string[] }>)) {
            lost += r.missing.length;
            if (examples.length < 5) examples.push(...r.missing.map((rev) => `${db}/${id}@${rev}`));
          }
        }
      }
      return { lost, examples };
    };
    for (const [db, docs] of group(acknowledged)) byDb.set(db, docs);
    // The check itself must see a revision the engine never had.
    const probe = [...byDb.entries()][0];
    const selfTest = probe ? (await missing(new Map([[probe[0], new Map([[[...probe[1].keys()][0], ["1-00000000000000000000000000000000"]]])]]))).lost === 1 : false;
    const { lost, examples } = await missing(byDb);
    console.log(
      `lost revisions: ${lost} of ${acknowledged.size} acknowledged revisions in ${byDb.size} databases are missing from the engine ` +
        `(the check reports a made-up revision missing: ${selfTest ? "yes" : "NO"})${lost ? ` e.g. ${examples.join(", ")}` : ""}`,
    );
    if (unacknowledged.size) {
      const inEngine = unacknowledged.size - (await missing(group(unacknowledged))).lost;
      console.log(`  writes never acknowledged to their device: ${unacknowledged.size}, of which in the engine anyway: ${inEngine}`);
    } else console.log("  writes never acknowledged to their device: 0");
    process.exitCode = lost === 0 && selfTest ? 0 : 1;
  } finally {
    await cleanup();
  }
}

if (isMainThread) {
  await main();
  process.exit(process.exitCode ?? 0);
} else {
  // The main thread ends it once it has the result.
  await deviceWorker(workerData as Setup);
}
