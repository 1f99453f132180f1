// The agent endpoint of the real application, with a site of ITEMS items,
// against mcp_bench --serve's loopback echo and C++ stand-in page, all measured
// in this run by one keep-alive Node client: ping, tools/call list_items and
// tools/call get_item, with one client and with eight.
//   node bench/mcp/app.mjs            (under a display and a session bus; see run.sh)
// Settings (environment): ITEMS (1000), REQUESTS timed round trips per row,
// shared by its clients (400), WARMUP round trips per client before timing (20),
// PROFILE round trips for the split of list_items' time (40; 0 skips it),
// MCP_BENCH (build/bench/mcp_bench), KELVANE_BINARY (build/kelvane).
import { spawn } from 'node:child_process';
import http from 'node:http';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { startDriver } from '../../tests/app/harness.mjs';
import { setting } from '../setting.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const ITEMS = setting('ITEMS', 1000);
const REQUESTS = setting('REQUESTS', 400);
const WARMUP = setting('WARMUP', 20);
const PROFILE = setting('PROFILE', 40);
const BATCH = 50;
const mcpBench = process.env.MCP_BENCH ?? `${root}build/bench/mcp_bench`;

const log = (...a) => console.log(...a);
const now = () => performance.timeOrigin + performance.now();

// The echo and the stand-in page, until this process lets go of their stdin.
function startStandIns() {
  const proc = spawn(mcpBench, ['--serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((ok, fail) => {
    proc.on('error', fail);
    proc.on('exit', (code) => fail(new Error(`mcp_bench --serve ended (${code}) before naming its ports`)));
    createInterface({ input: proc.stdout }).once('line', (line) => {
      const m = /^ports echo=(\d+) standin=(\d+)$/.exec(line);
      if (!m) return fail(new Error(`mcp_bench --serve said: ${line}`));
      ok({ echo: Number(m[1]), standin: Number(m[2]), stop: () => proc.stdin.end() });
    });
  });
}

// The one client of every row: a keep-alive POST of a JSON-RPC message, as an
// agent sends it (no Origin, a loopback Host). Answers status, body and time.
function poster(port, clients) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: clients });
  const headers = { host: `127.0.0.1:${port}`, 'content-type': 'application/json' };
  return {
    post(body) {
      return new Promise((ok, fail) => {
        const start = performance.now();
        const req = http.request(
          { host: '127.0.0.1', port, path: '/mcp', method: 'POST', agent, headers: { ...headers, 'content-length': Buffer.byteLength(body) } },
          (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => ok({ status: res.statusCode, body: Buffer.concat(chunks).toString(), ms: performance.now() - start }));
            res.on('error', fail);
          },
        );
        req.on('error', fail);
        req.end(body);
      });
    },
    close: () => agent.destroy(),
  };
}

let nextId = 1;
const rpc = (method, params) => {
  const id = nextId++;
  return { id, body: JSON.stringify({ jsonrpc: '2.0', id, method, ...(params ? { params } : {}) }) };
};

// Every answer is checked, so that a row cannot time failures.
function rpcResult(answer, id) {
  if (answer.status !== 200) throw new Error(`answered ${answer.status}: ${answer.body.slice(0, 200)}`);
  const json = JSON.parse(answer.body);
  if (json.id !== id) throw new Error(`answered id ${JSON.stringify(json.id)} for ${id}`);
  if (json.error) throw new Error(`answered an error: ${JSON.stringify(json.error)}`);
  return json.result;
}
function toolValue(answer, id) {
  const result = rpcResult(answer, id);
  const text = result?.content?.[0]?.text;
  if (result?.isError) throw new Error(`the tool failed: ${text}`);
  return JSON.parse(text);
}

// A row: what is sent and how its answer is checked.
function rows({ ports, appPort, site, ids }) {
  const listItems = () => rpc('tools/call', { name: 'list_items', arguments: { site } });
  return [
    {
      name: 'echo',
      port: ports.echo,
      make: listItems,
      check: (a, m) => {
        if (a.status !== 200 || a.body !== m.body) throw new Error(`the echo answered ${a.status}: ${a.body.slice(0, 200)}`);
      },
    },
    {
      name: 'stand-in',
      port: ports.standin,
      make: listItems,
      check: (a, m) => {
        if (rpcResult(a, m.id)?.content?.[0]?.text !== 'pong') throw new Error(`the stand-in answered ${a.body.slice(0, 200)}`);
      },
    },
    {
      name: 'app ping',
      port: appPort,
      make: () => rpc('ping'),
      check: (a, m) => {
        const r = rpcResult(a, m.id);
        if (typeof r !== 'object' || r === null || Object.keys(r).length !== 0) throw new Error(`ping answered ${a.body}`);
      },
    },
    {
      name: 'app list_items',
      port: appPort,
      make: listItems,
      check: (a, m) => {
        const listed = toolValue(a, m.id);
        if (!Array.isArray(listed) || listed.length !== ITEMS) throw new Error(`list_items gave ${listed?.length} entries, not ${ITEMS}`);
      },
    },
    {
      name: 'app get_item',
      port: appPort,
      make: () => {
        const want = ids[Math.floor(Math.random() * ids.length)];
        return { ...rpc('tools/call', { name: 'get_item', arguments: { site, id: want } }), want };
      },
      check: (a, m) => {
        const doc = toolValue(a, m.id);
        if (doc?.['@id'] !== m.want || doc?.['@type'] !== 'Post') throw new Error(`get_item ${m.want} gave ${a.body.slice(0, 200)}`);
      },
    },
  ];
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

async function measure(row, clients) {
  const client = poster(row.port, clients);
  const perClient = Math.max(1, Math.ceil(REQUESTS / clients));
  const once = async () => {
    const m = row.make();
    const a = await client.post(m.body);
    row.check(a, m);
    return a.ms;
  };
  const times = [];
  try {
    await Promise.all(Array.from({ length: clients }, async () => {
      for (let i = 0; i < WARMUP; i++) await once();
    }));
    const start = performance.now();
    await Promise.all(Array.from({ length: clients }, async () => {
      for (let i = 0; i < perClient; i++) times.push(await once());
    }));
    const seconds = (performance.now() - start) / 1000;
    times.sort((x, y) => x - y);
    return { median: quantile(times, 0.5), p99: quantile(times, 0.99), perSecond: times.length / seconds, n: times.length };
  } finally {
    client.close();
  }
}

// Makes the site and its posts in the page, in batches; answers the site id and the post ids.
async function makeSite(s) {
  const made = await s.run(
    `return await window.__kelvane.content.newSite("Bench", { id: "microblog", name: "Microblog", source: "seed" });`,
  );
  if (made.error) throw new Error(`newSite: ${made.error}`);
  const site = made.ok;
  const ids = [];
  for (let from = 0; from < ITEMS; from += BATCH) {
    const count = Math.min(BATCH, ITEMS - from);
    const got = await s.run(
      `const [site, from, count] = a;
       const ids = [];
       await Promise.all(Array.from({ length: count }, async (_, k) => {
         const id = crypto.randomUUID();
         await window.__kelvane.content.createItem(site, {
           "@id": id, "@type": "Post", body: "Bench post " + (from + k) + ": " + "words ".repeat(20).trim(),
           publishedDate: "2026-01-01T00:00:00Z",
         });
         ids.push(id);
       }));
       return ids;`,
      [site, from, count],
    );
    if (got.error) throw new Error(`createItem: ${got.error}`);
    ids.push(...got.ok);
    process.stdout.write(`\r  items ${ids.length}/${ITEMS}`);
  }
  process.stdout.write('\n');
  return { site, ids };
}

// Where list_items' time goes, from stamps taken in the page beside the
// bridge: when the forwarded event arrives, and when the bridge hands its
// mcp_reply to the host (the host bridge's "kelvane:invoke" document event).
// With Node's send and receive times (the same epoch clock) that splits a
// round trip into the way in, the page's work and the way back.
async function profile(s, appPort, site) {
  const installed = await s.run(`
    const stamp = () => performance.timeOrigin + performance.now();
    window.__bench = { arrived: {}, replied: {} };
    window.__benchUnlisten = await window.__kelvane.listen('mcp-request', ({ requestId, message }) => {
      window.__bench.arrived[message.id] = { at: stamp(), requestId };
    });
    window.__benchOnInvoke = (e) => {
      const call = JSON.parse(e.detail);
      if (call.cmd === 'mcp_reply') window.__bench.replied[call.args.requestId] = stamp();
    };
    document.addEventListener('kelvane:invoke', window.__benchOnInvoke);
    return true;`);
  if (installed.error) throw new Error(`the page's stamps: ${installed.error}`);
  const client = poster(appPort, 1);
  const sends = [];
  try {
    for (let i = 0; i < PROFILE; i++) {
      const m = rpc('tools/call', { name: 'list_items', arguments: { site } });
      const sent = now();
      const a = await client.post(m.body);
      const done = now();
      toolValue(a, m.id);
      sends.push({ id: m.id, sent, done, bytes: Buffer.byteLength(a.body) });
    }
  } finally {
    client.close();
  }
  const stamps = await s.run(`
    window.__benchUnlisten();
    document.removeEventListener('kelvane:invoke', window.__benchOnInvoke);
    return window.__bench;`);
  if (stamps.error) throw new Error(`the page's stamps: ${stamps.error}`);
  // The page's work, part by part, timed where it runs: the content layer's
  // listing; a shaping and JSON text like the tool's; and handing a reply of
  // that size to the host (an mcp_reply for a request nobody waits for, which
  // the host refuses only after reading it). The page's clock is coarse (its
  // step is printed), so every figure here is a mean over the rounds.
  const inPage = await s.run(
    `const [site, rounds] = a;
     let step = Infinity;
     for (let i = 0, last = performance.now(); i < 1e6 && step === Infinity; i++) {
       const t = performance.now();
       if (t > last) step = t - last;
       last = t;
     }
     let docs, text;
     let t = performance.now();
     for (let i = 0; i < rounds; i++) docs = await window.__kelvane.content.listItems(site);
     const list = (performance.now() - t) / rounds;
     t = performance.now();
     for (let i = 0; i < rounds; i++) {
       const rows = docs.filter((d) => typeof d["@id"] === "string" && d["@type"] !== "Config")
         .map((d) => ({ id: d["@id"], type: d["@type"], label: d.body, draft: d.draft === true }));
       text = JSON.stringify(rows, null, 2);
     }
     const shaped = (performance.now() - t) / rounds;
     const result = { content: [{ type: "text", text }] };
     t = performance.now();
     for (let i = 0; i < rounds; i++) JSON.stringify({ id: i, cmd: "mcp_reply", args: { requestId: i, result } });
     const replyText = (performance.now() - t) / rounds;
     t = performance.now();
     for (let i = 0; i < rounds; i++) {
       await window.__kelvane.invoke("mcp_reply", { requestId: 4000000000 + i, result }).catch(() => undefined);
     }
     const reply = (performance.now() - t) / rounds;
     // The floor under the store's listing: the site's database read whole
     // with plain IndexedDB getAll, both of the stores the documents live in.
     let raw = null;
     const name = (await indexedDB.databases()).map((d) => d.name).find((n) => n.endsWith("/" + site));
     const db = name && await new Promise((ok, no) => {
       const r = indexedDB.open(name);
       r.onsuccess = () => ok(r.result);
       r.onerror = () => no(r.error);
     });
     const wanted = ["document-store", "by-sequence"];
     if (db && wanted.every((n) => db.objectStoreNames.contains(n))) {
       t = performance.now();
       for (let i = 0; i < rounds; i++) {
         const tx = db.transaction(wanted);
         await Promise.all(wanted.map((n) => new Promise((ok, no) => {
           const r = tx.objectStore(n).getAll();
           r.onsuccess = () => ok(r.result);
           r.onerror = () => no(r.error);
         })));
       }
       raw = (performance.now() - t) / rounds;
     }
     db?.close();
     return { step, list, shaped, replyText, reply, raw };`,
    [site, PROFILE],
  );
  if (inPage.error) throw new Error(`the in-page timing: ${inPage.error}`);
  const mean = (xs) => xs.reduce((p, q) => p + q, 0) / xs.length;
  const parts = sends.map((x) => {
    const arrived = stamps.ok.arrived[x.id];
    const replied = stamps.ok.replied[arrived?.requestId];
    if (!arrived || replied === undefined) throw new Error(`no page stamps for request ${x.id}`);
    return { total: x.done - x.sent, in: arrived.at - x.sent, page: replied - arrived.at, out: x.done - replied };
  });
  const { step, list, shaped, replyText, reply, raw } = inPage.ok;
  const page = mean(parts.map((p) => p.page));
  const f = (ms) => `${ms.toFixed(2)} ms`.padStart(10);
  log(`\nwhere list_items' time goes (${PROFILE} round trips, one client, means; answer ${sends[0].bytes} bytes; page clock step ${step.toFixed(3)} ms):`);
  log(`  whole round trip                                        ${f(mean(parts.map((p) => p.total)))}`);
  log(`  Node send -> event in the page (screening, emit)        ${f(mean(parts.map((p) => p.in)))}`);
  log(`  event -> the bridge's mcp_reply (the page's work)       ${f(page)}`);
  log(`    content listItems                                     ${f(list)}`);
  if (raw !== null) log(`      of it, the same documents read with plain IndexedDB ${f(raw)}`);
  log(`    shaping + JSON text like the tool's                   ${f(shaped)}`);
  log(`    the reply's JSON text, as the host bridge makes it    ${f(replyText)}`);
  log(`    the rest (site list check, handler, GC; a difference)${f(page - list - shaped - replyText)}`);
  log(`  mcp_reply -> answer in Node (crossing, relay)           ${f(mean(parts.map((p) => p.out)))}`);
  log(`    an mcp_reply of that size, JSON text to host and back ${f(reply)}`);
}

async function main() {
  const ports = await startStandIns();
  const driver = await startDriver();
  let s;
  try {
    s = await driver.session();
    await s.request('POST', '/timeouts', { script: 120000 });
    log(`site: ${ITEMS} Post items, made through the page's content layer in batches of ${BATCH}`);
    const started = Date.now();
    const { site, ids } = await makeSite(s);
    log(`  made in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const on = await s.run('return await window.__kelvane.agent.setEndpointEnabled(true);');
    if (on.ok !== true) throw new Error(`switching the endpoint on: ${JSON.stringify(on)}`);
    const status = (await s.run('return await window.__kelvane.agent.endpointStatus();')).ok;
    const appPort = Number(new URL(status.url).port);

    log(
      `\nbaseline "echo": mcp_bench's HTTP echo (same HttpServer, endpoint settings), answering the list_items body back.\n` +
        `"stand-in": mcp_bench's endpoint with a C++ stand-in page answering at once. "app": the real application.\n` +
        `one Node client (keep-alive http.Agent); ${REQUESTS} timed round trips per row shared by its clients, ` +
        `after ${WARMUP} per client of warm-up; every answer checked.\n`,
    );
    const table = rows({ ports, appPort, site, ids });
    const figures = new Map();
    log(`${'server'.padEnd(16)} ${'clients'.padStart(7)} ${'median ms'.padStart(10)} ${'p99 ms'.padStart(10)} ${'req/s'.padStart(10)}`);
    for (const clients of [1, 8]) {
      for (const row of table) {
        const f = await measure(row, clients);
        figures.set(`${row.name}/${clients}`, f);
        log(
          `${row.name.padEnd(16)} ${String(clients).padStart(7)} ${f.median.toFixed(3).padStart(10)} ${f.p99.toFixed(3).padStart(10)} ${f.perSecond.toFixed(0).padStart(10)}`,
        );
      }
    }

    log('\nagainst the baseline (echo, same client count):');
    for (const clients of [1, 8]) {
      const e = figures.get(`echo/${clients}`);
      for (const row of table.slice(1)) {
        const f = figures.get(`${row.name}/${clients}`);
        const target = row.name === 'app list_items' ? ' (target <= 10 ms)' : '';
        log(
          `  ${row.name.padEnd(16)} ${clients} client(s): median ${(f.median - e.median >= 0 ? '+' : '') + (f.median - e.median).toFixed(3)} ms${target}, ` +
            `p99 ${(f.p99 - e.p99 >= 0 ? '+' : '') + (f.p99 - e.p99).toFixed(3)} ms`,
        );
      }
    }
    log('\neight clients against one (throughput; target >= 1):');
    for (const row of table) {
      const one = figures.get(`${row.name}/1`);
      const eight = figures.get(`${row.name}/8`);
      log(`  ${row.name.padEnd(16)} ${(eight.perSecond / one.perSecond).toFixed(2)}x  (p99 ${one.p99.toFixed(3)} -> ${eight.p99.toFixed(3)} ms)`);
    }

    if (PROFILE > 0) await profile(s, appPort, site);
  } finally {
    await s?.close().catch(() => undefined);
    await driver.stop();
    ports.stop();
  }
}

main().then(
  () => process.exit(0),
  (err) => {
    console.error(err?.stack ?? err);
    process.exit(1);
  },
);
