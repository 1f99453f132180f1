// The sync server against its engine (pouchdb-server on disk), in the same run:
// - first sync of N small documents into an empty in-memory PouchDB, pulled in
//   batches of 500 as the store does, from the engine directly and through the
//   gateway with a fresh DPoP proof per request;
// - GET /db/{name}/ at 32 connections with wrk, each gateway request with a
//   proof of its own, pre-signed.
// Tokens come from an issuer of the benchmark's own, so no Solid server is needed.
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import MemoryAdapter from "pouchdb-adapter-memory";
import { openRemote, PouchDB } from "../../web/store/database";
import { SigningKey } from "../../web/tests/it/dpop";
import { engineFetch, settingsDatabase, startEngine, startGateway } from "../../web/tests/it/sync-stack";

PouchDB.plugin(MemoryAdapter);
const N = Number(process.argv[2] ?? 18000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const SECONDS = Number(process.env.DURATION ?? 5);
const CONNECTIONS = 32;
const WRK_THREADS = 2;
const LUA = process.env.PROOF_SCRIPT!;

const ALGS = ["RS256", "ES256"] as const;
type Alg = (typeof ALGS)[number];
type Request = (url: string, init?: RequestInit) => Promise<Response>;

// Serves its discovery document and key set: an RS256 key, and an ES256 one as
// the Solid server uses; signs tokens with either.
async function issuer(): Promise<{ url: string; sign: (alg: Alg, claims: Record<string, unknown>) => Promise<string>; close: () => void }> {
  const keys = { RS256: await SigningKey.make("RS256"), ES256: await SigningKey.make("ES256") };
  let url = "";
  const server = createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    const published = ALGS.map((alg) => ({ ...keys[alg].jwk, kid: alg, alg, use: "sig" }));
    if (req.url === "/.well-known/openid-configuration") res.end(JSON.stringify({ issuer: url, jwks_uri: `${url}jwks` }));
    else if (req.url === "/jwks") res.end(JSON.stringify({ keys: published }));
    else res.writeHead(404).end("{}");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  return {
    url,
    sign: (alg, claims) => keys[alg].sign({ kid: alg, typ: "at+jwt" }, { iss: url, ...claims }),
    close: () => server.close(),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const iss = await issuer();
const engine = await startEngine();
const gateway = await startGateway(engine.withCredentials, [iss.url]);
const info = { gateway: gateway.url, engine: engine.origin, engineAuth: engine.authorization };
const work = await mkdtemp(path.join(tmpdir(), "kelvane-sync-bench-"));
try {
  const key = await SigningKey.make("ES256");
  const webId = "http://127.0.0.1:3000/bench/profile/card#me";
  const now = Math.floor(Date.now() / 1000);
  const claims = { aud: ["solid", "bench"], webid: webId, iat: now, exp: now + 3600, cnf: { jkt: key.thumbprint() } };
  const tokens = { RS256: await iss.sign("RS256", claims), ES256: await iss.sign("ES256", claims) };
  // Uncompressed, as the gateway asks the engine: compressing costs the engine more than it saves on loopback.
  const viaEngine: Request = (url, init = {}) => {
    const headers = { ...(init.headers as Record<string, string>), Authorization: engine.authorization, "Accept-Encoding": "identity" };
    return fetch(url, { ...init, headers });
  };
  // As the page's authenticated fetch does: a new proof for each request.
  const viaGateway = (token: string): Request => async (url, init = {}) => {
    const proof = await key.proof(init.method ?? "GET", url.split("?")[0], token);
    const headers = { ...(init.headers as Record<string, string>), Authorization: `DPoP ${token}`, DPoP: proof };
    return fetch(url, { ...init, headers });
  };

  const made = await viaGateway(tokens.ES256)(`${gateway.url}me`, { method: "POST" });
  if (made.status !== 200) throw new Error(`POST /me: ${made.status} ${await made.text()}`);
  const db = settingsDatabase(webId);
  for (let i = 0; i < N; i += 1000) {
    const docs = [];
    for (let j = i; j < Math.min(N, i + 1000); j++) docs.push({ _id: `item-${j}`, "@id": `item-${j}`, "@type": "Post", title: `Post ${j}`, n: j });
    const res = await engineFetch(info, `${db}/_bulk_docs`, { method: "POST", body: JSON.stringify({ docs }) });
    if (res.status !== 201) throw new Error(`seeding: ${res.status} ${await res.text()}`);
  }

  // 1. First sync.
  let runs = 0;
  const firstSync = async (url: string, request: Request): Promise<number> => {
    const local = new PouchDB(`first-sync-${runs++}`, { adapter: "memory" });
    const t = performance.now();
    await local.replicate.from(openRemote(url, request), { batch_size: 500 });
    const seconds = (performance.now() - t) / 1000;
    const count = (await local.info()).doc_count;
    await local.destroy();
    if (count !== N) throw new Error(`first sync got ${count} of ${N} documents`);
    return seconds;
  };
  const direct: number[] = [];
  const through: Record<Alg, number[]> = { RS256: [], ES256: [] };
  // Unrecorded: the first pull of a process warms it up.
  await firstSync(`${engine.origin}${db}`, viaEngine);
  for (let r = 0; r < ROUNDS; r++) {
    direct.push(await firstSync(`${engine.origin}${db}`, viaEngine));
    for (const alg of ALGS) through[alg].push(await firstSync(`${gateway.url}db/${db}`, viaGateway(tokens[alg])));
    console.log(`  round ${r + 1}: direct ${direct[r].toFixed(2)} s, gateway ${ALGS.map((alg) => `(${alg} token) ${through[alg][r].toFixed(2)} s`).join(", ")}`);
  }
  const d = median(direct);
  console.log(
    `first sync of ${N} documents, median of ${ROUNDS}: direct ${d.toFixed(2)} s; through the gateway ` +
      ALGS.map((alg) => `(${alg} token) ${median(through[alg]).toFixed(2)} s, ratio ${(median(through[alg]) / d).toFixed(2)}x`).join("; "),
  );

  // 3. Requests per second.
  gateway.log.length = 0;
  const wrk = (url: string, args: string[], scriptArgs: string[] = []): Promise<string> =>
    new Promise((resolve, reject) => {
      // Spawned, not run synchronously: the gateway's log pipe must keep draining meanwhile.
      const child = spawn("wrk", [`-t${WRK_THREADS}`, `-c${CONNECTIONS}`, `-d${SECONDS}s`, "--latency", ...args, url, "--", ...scriptArgs]);
      let out = "";
      child.stdout.on("data", (c) => (out += c));
      child.stderr.on("data", (c) => (out += c));
      child.on("error", reject);
      child.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`wrk: ${code}\n${out}`))));
    });
  const figures = (out: string) => {
    const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1]);
    const [, value, unit] = /^\s*99%\s+([\d.]+)(us|ms|s)$/m.exec(out) ?? [];
    const p99 = Number(value) * (unit === "us" ? 0.001 : unit === "s" ? 1000 : 1);
    const failed = Number(/Non-2xx or 3xx responses:\s+(\d+)/.exec(out)?.[1] ?? 0);
    const errors = /Socket errors:.*/.exec(out)?.[0];
    return { rps, p99, failed, errors };
  };
  type Figures = ReturnType<typeof figures>;
  const engineRps: number[] = [];
  const rows: { direct: Figures; RS256: Figures; ES256: Figures }[] = [];
  let short = false;
  const htu = `${gateway.url}db/${db}/`;
  for (let r = 0; r < ROUNDS; r++) {
    const row = { direct: figures(await wrk(`${engine.origin}${db}/`, ["-H", `Authorization: ${engine.authorization}`])) } as (typeof rows)[number];
    engineRps.push(row.direct.rps);
    // The gateway forwards every request to the engine, so it cannot go faster: half as many again is room enough.
    const perThread = Math.ceil((Math.max(...engineRps) * 1.5 * SECONDS) / WRK_THREADS) + 100;
    let line = `  round ${r + 1}: direct ${row.direct.rps.toFixed(0)} req/s p99 ${row.direct.p99.toFixed(2)} ms`;
    for (const alg of ALGS) {
      const prefix = path.join(work, `proofs-${r}-${alg}`);
      for (let t = 0; t < WRK_THREADS; t++) {
        const lines = await Promise.all(Array.from({ length: perThread }, () => key.proof("GET", htu, tokens[alg])));
        await writeFile(`${prefix}-${t}.txt`, `${lines.join("\n")}\n`);
      }
      const out = await wrk(htu, ["-s", LUA], [prefix, `DPoP ${tokens[alg]}`]);
      gateway.log.length = 0;
      row[alg] = figures(out);
      const used = /proofs used (\d+), short (\d+)/.exec(out);
      if (!used || Number(used[2]) > 0) {
        short = true;
        console.log(`  round ${r + 1}: the gateway's proofs ran out (${used?.[2] ?? "?"} requests went without one, and were refused); its figures do not count`);
      }
      line += `; gateway (${alg} token) ${row[alg].rps.toFixed(0)} req/s p99 ${row[alg].p99.toFixed(2)} ms (${used?.[1] ?? "?"} of ${perThread * WRK_THREADS} proofs used)`;
    }
    for (const [what, f] of Object.entries(row))
      if (f.failed || f.errors) console.log(`  round ${r + 1}: ${what}: ${f.failed} refused or failed answers ${f.errors ?? ""}`);
    console.log(line);
    rows.push(row);
  }
  const rps = (k: keyof (typeof rows)[number]) => median(rows.map((x) => x[k].rps));
  const p99 = (k: keyof (typeof rows)[number]) => median(rows.map((x) => x[k].p99)).toFixed(2);
  console.log(
    `GET /db/{name}/ at ${CONNECTIONS} connections, wrk -t${WRK_THREADS} ${SECONDS} s, median of ${ROUNDS}: direct ${rps("direct").toFixed(0)} req/s p99 ${p99("direct")} ms; through the gateway ` +
      ALGS.map((alg) => `(${alg} token) ${rps(alg).toFixed(0)} req/s p99 ${p99(alg)} ms, ratio ${median(rows.map((x) => x[alg].rps / x.direct.rps)).toFixed(2)}x`).join("; ") +
      (short ? " (INVALID: proofs ran out)" : ""),
  );
} finally {
  await gateway.stop();
  await engine.dispose();
  iss.close();
  await rm(work, { recursive: true, force: true });
}
process.exit(0);
