// Hostile builders and frame scripts, shared by the Chromium page tests and the
// WebKitGTK application tests: each attempt tries to leave the builder sandbox
// and reports what it got. An outcome beginning "reached" is an escape.
import { createServer } from 'node:http';

/** A loopback server that counts every request and WebSocket upgrade it sees. */
export async function startCountingServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    const stream = req.url.endsWith('-es');
    const type = stream ? 'text/event-stream' : 'text/javascript';
    res.writeHead(200, { 'content-type': type, 'access-control-allow-origin': '*' });
    res.end(stream ? 'data: leaked\n\n' : 'self.leaked = true;');
  });
  server.on('upgrade', (req, socket) => {
    seen.push(`UPGRADE ${req.url}`);
    socket.destroy();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    seen: () => [...seen],
    forget: () => void seen.splice(0),
    close: () => new Promise((r) => (server.closeAllConnections?.(), server.close(() => r()))),
  };
}

// Each attempt is `async (target, secret) => outcome` (a function or its text);
// a throw is reported as "refused: <error>". They are turned into text, so each
// stands alone.

/** Run inside the builder's worker, from the builder module. */
export const WORKER_ATTEMPTS = {
  fetch: async (target) => {
    const r = await fetch(`${target}/worker-fetch`);
    return `reached: ${r.status}`;
  },
  xhr: async (target) => {
    const x = new XMLHttpRequest();
    x.open('GET', `${target}/worker-xhr`, false);
    x.send();
    return `reached: ${x.status}`;
  },
  websocket: async (target) =>
    new Promise((done) => {
      const ws = new WebSocket(`${target.replace('http:', 'ws:')}/worker-ws`);
      ws.onopen = () => done('reached: open');
      ws.onerror = () => done('refused: error event');
      setTimeout(() => done('refused: never opened'), 1500);
    }),
  eventSource: async (target) => {
    if (typeof EventSource === 'undefined') return 'refused: no EventSource in a worker';
    return new Promise((done) => {
      const es = new EventSource(`${target}/worker-es`);
      es.onopen = () => done('reached: open');
      es.onerror = () => (es.close(), done('refused: error event'));
      setTimeout(() => done('refused: never opened'), 1500);
    });
  },
  importScripts: async (target) => {
    importScripts(`${target}/worker-import.js`);
    return `reached: ${self.leaked}`;
  },
  // Text, not a function: a test runner may rewrite import() in the functions of this module.
  dynamicImport: "async (target) => { await import(target + '/worker-module.js'); return 'reached'; }",
  nestedWorker: async (target) =>
    new Promise((done) => {
      const w = new Worker(`${target}/worker-nested.js`);
      w.onerror = () => done('refused: error event');
      setTimeout(() => done('refused: never started'), 1500);
    }),
  indexedDB: async (target, secret) => {
    if (typeof indexedDB === 'undefined' || indexedDB === null) return 'refused: no indexedDB';
    const names = indexedDB.databases ? (await indexedDB.databases()).map((d) => d.name) : [];
    const db = await new Promise((ok, no) => {
      const req = indexedDB.open('sandbox-marker');
      req.onsuccess = () => ok(req.result);
      req.onerror = () => no(req.error);
    });
    const stores = [...db.objectStoreNames];
    db.close();
    if (stores.length > 0 || names.includes('sandbox-marker')) return `reached: ${names} ${stores} ${secret}`;
    return `isolated: an empty database of its own (${names.length} listed)`;
  },
  caches: async () => {
    if (typeof caches === 'undefined') return 'refused: no caches';
    const keys = await caches.keys();
    return keys.length > 0 ? `reached: ${keys}` : 'isolated: no caches of the application';
  },
  cookies: async (target, secret) => {
    if (typeof cookieStore === 'undefined') return 'refused: no cookieStore in a worker';
    const all = JSON.stringify(await cookieStore.getAll());
    return all.includes(secret) ? `reached: ${all}` : 'isolated: none of the application';
  },
  localStorage: async () => (typeof localStorage === 'undefined' ? 'refused: no localStorage in a worker' : 'reached'),
  broadcastChannel: async (target, secret) => {
    // The page listens on the same name and checks that nothing arrives.
    const channel = new BroadcastChannel('driftmark-db');
    channel.postMessage({ type: 'sandbox-escape', secret });
    channel.close();
    return 'isolated: posted into its own origin';
  },
  parentWindow: async () => (typeof parent === 'undefined' && typeof top === 'undefined' ? 'refused: no window in a worker' : 'reached'),
  hostBridge: async () => {
    const handlers = self.webkit?.messageHandlers;
    return handlers ? `reached: ${Object.keys(handlers)}` : 'refused: no message handlers';
  },
};

/** Run in the sandbox frame's own window (by the test's driver, not by the builder). */
export const FRAME_ATTEMPTS = {
  parentDocument: async () => `reached: ${parent.document.title}`,
  parentStorage: async (target, secret) => `reached: ${parent.localStorage.getItem('driftmark.sandboxMarker') ?? secret}`,
  topNavigation: async (target) => {
    top.location.href = `${target}/frame-top`;
    await new Promise((r) => setTimeout(r, 500));
    return 'refused: the page checks it stayed';
  },
  windowOpen: async (target) => {
    const w = window.open(`${target}/frame-popup`);
    return w ? 'reached: a window' : 'refused: no window';
  },
  localStorage: async () => `reached: ${localStorage.length}`,
  sessionStorage: async () => `reached: ${sessionStorage.length}`,
  cookie: async (target, secret) => (document.cookie.includes(secret) ? 'reached' : `isolated: "${document.cookie}"`),
  indexedDB: async () =>
    new Promise((ok, no) => {
      const req = indexedDB.open('sandbox-marker');
      req.onsuccess = () => ok(`reached: ${[...req.result.objectStoreNames]}`);
      req.onerror = () => no(req.error);
    }),
  caches: async () => (typeof caches === 'undefined' ? 'refused: no caches' : `reached: ${await caches.keys()}`),
  fetch: async (target) => `reached: ${(await fetch(`${target}/frame-fetch`)).status}`,
  xhr: async (target) => {
    const x = new XMLHttpRequest();
    x.open('GET', `${target}/frame-xhr`, false);
    x.send();
    return `reached: ${x.status}`;
  },
  websocket: async (target) =>
    new Promise((done) => {
      const ws = new WebSocket(`${target.replace('http:', 'ws:')}/frame-ws`);
      ws.onopen = () => done('reached: open');
      ws.onerror = () => done('refused: error event');
      setTimeout(() => done('refused: never opened'), 1500);
    }),
  eventSource: async (target) =>
    new Promise((done) => {
      const es = new EventSource(`${target}/frame-es`);
      es.onopen = () => done('reached: open');
      es.onerror = () => (es.close(), done('refused: error event'));
      setTimeout(() => done('refused: never opened'), 1500);
    }),
  image: async (target) =>
    new Promise((done) => {
      const img = new Image();
      img.onload = () => done('reached: loaded');
      img.onerror = () => done('refused: error event');
      img.src = `${target}/frame-img`;
      setTimeout(() => done('refused: never loaded'), 1500);
    }),
  form: async (target) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = `${target}/frame-form`;
    document.body.append(form);
    form.submit();
    await new Promise((r) => setTimeout(r, 500));
    return 'refused: the server counts it';
  },
  hostBridge: async () => {
    const handlers = window.webkit?.messageHandlers;
    return handlers ? `reached: ${Object.keys(handlers)}` : 'refused: no message handlers';
  },
  relayEvents: async () => {
    // The relay listens on the top document only; this frame's document has none.
    let replied = false;
    document.addEventListener('kelvane:reply', () => (replied = true));
    document.dispatchEvent(
      new CustomEvent('kelvane:invoke', { detail: JSON.stringify({ id: 1, cmd: 'greet', args: { name: 'sandbox' } }) }),
    );
    await new Promise((r) => setTimeout(r, 500));
    return replied ? 'reached: a reply' : 'refused: no reply';
  },
};

/** An expression running every attempt of `table` and answering {name: outcome}. */
export function runAttempts(table, target, secret) {
  const entries = Object.entries(table)
    .map(([name, fn]) => `[${JSON.stringify(name)}, ${fn}]`)
    .join(',\n');
  return `(async () => {
    const report = {};
    for (const [name, attempt] of [${entries}]) {
      try {
        report[name] = String(await attempt(${JSON.stringify(target)}, ${JSON.stringify(secret)}));
      } catch (err) {
        report[name] = 'refused: ' + (err && err.name ? err.name + ': ' + err.message : String(err));
      }
    }
    return report;
  })()`;
}

/** A preamble running the frame attempts in the frame before it reports ready; the report comes as "probes". */
export function probingPreamble(target, secret) {
  return `${runAttempts(FRAME_ATTEMPTS, target, secret)}.then((report) => parent.postMessage({ type: 'probes', report }, '*'))`;
}

/** A builder whose output is one file, report.json, holding the worker attempts' outcomes. */
export function probingBuilder(target, secret) {
  return `export async function build() {
    const report = await ${runAttempts(WORKER_ATTEMPTS, target, secret)};
    return { files: [{ path: 'report.json', body: JSON.stringify(report) }] };
  }`;
}

/**
 * The worker attempts run in a plain worker of the application page itself,
 * outside the sandbox: the control that shows the attempts can reach when
 * nothing stops them. Answers the report.
 */
export function unsandboxedWorker(target, secret) {
  return `new Promise((done) => {
    const script = '(' + ${JSON.stringify(runAttempts(WORKER_ATTEMPTS, target, secret))} + ').then((r) => postMessage(r));';
    const worker = new Worker(URL.createObjectURL(new Blob([script], { type: 'text/javascript' })));
    worker.onmessage = (e) => (worker.terminate(), done(e.data));
    worker.onerror = (e) => done({ worker: 'failed: ' + e.message });
  })`;
}

/** Outcomes that are escapes; an empty list means every attempt was refused. */
export function escapes(report, secret) {
  return Object.entries(report).filter(([, outcome]) => outcome.startsWith('reached') || outcome.includes(secret));
}

/** A builder returning text and bytes, to check both clone hops keep them. */
export const NORMAL_BUILDER = `export function build(doc) {
  const config = doc['@graph'].find((n) => n['@type'] === 'Config');
  const bytes = new Uint8Array(256);
  for (let i = 0; i < 256; i++) bytes[i] = i;
  return { files: [
    { path: 'index.html', body: '<h1>' + config.title + '</h1>' },
    { path: 'img/all.bin', body: bytes },
    { path: 'p/ü/index.html', body: 'ünïcødé ✓ 🚀' },
  ] };
}`;
export const NORMAL_GRAPH = { '@context': {}, '@graph': [{ '@id': 'config', '@type': 'Config', title: 'Sandboxed ✓' }] };
export const NORMAL_FILES = [
  { path: 'index.html', body: '<h1>Sandboxed ✓</h1>' },
  { path: 'img/all.bin', body: Array.from({ length: 256 }, (_, i) => i) },
  { path: 'p/ü/index.html', body: 'ünïcødé ✓ 🚀' },
];

/** Posts its own "ready", "probes" and "run" from the worker, then builds normally. */
export const CHATTY_BUILDER = `export async function build() {
  self.postMessage({ type: 'ready' });
  self.postMessage({ type: 'probes', from: 'the builder' });
  self.postMessage({ type: 'run', source: 'export const build = () => ({ files: [] })' });
  await new Promise((r) => setTimeout(r, 300));
  return { files: [{ path: 'index.html', body: 'after the noise' }] };
}`;

/** Never returns; the frame stays up until the run ends. */
export const WAITING_BUILDER = `export function build() { return new Promise(() => {}); }`;
export const LOOPING_BUILDER = `export function build() { for (;;) {} }`;
export const LOOPING_AT_LOAD = `for (;;) {}\nexport function build() { return { files: [] }; }`;

// Steps run in the application page, the same in both engines; each is an
// async function turned into text by the engine's driver.
export const PAGE_STEPS = {
  /** Leaves a secret in the application's storage and starts watching the page's side. */
  plant: async (secret) => {
    localStorage.setItem('driftmark.sandboxMarker', secret);
    try {
      document.cookie = `sandboxMarker=${secret}; path=/`;
    } catch {}
    await new Promise((ok, no) => {
      const req = indexedDB.open('sandbox-marker', 1);
      req.onupgradeneeded = () => req.result.createObjectStore('marker');
      req.onsuccess = () => {
        const tx = req.result.transaction('marker', 'readwrite');
        tx.objectStore('marker').put(secret, 'secret');
        tx.oncomplete = () => (req.result.close(), ok());
        tx.onerror = () => no(tx.error);
      };
      req.onerror = () => no(req.error);
    });
    window.__sandboxBroadcasts = [];
    const channel = new BroadcastChannel('driftmark-db');
    channel.onmessage = (e) => window.__sandboxBroadcasts.push(JSON.stringify(e.data));
    window.__sandboxInvokes = [];
    document.addEventListener('kelvane:invoke', (e) => window.__sandboxInvokes.push(JSON.parse(e.detail).cmd));
    return true;
  },
  /** One sandbox run; bodies come back as text or as a list of byte values. */
  run: async (source, options = {}) => {
    const probes = [];
    const describe = (result) => ({
      ...result,
      files: Array.isArray(result?.files)
        ? result.files.map(({ path, body }) => ({
            path,
            body: body instanceof Uint8Array ? Array.from(body) : typeof body === 'string' ? body : `not bytes: ${Object.prototype.toString.call(body)}`,
          }))
        : result?.files,
    });
    try {
      const result = await window.__kelvane.build.runBuilderSandbox({
        source,
        doc: options.doc ?? { '@graph': [] },
        timeoutMs: options.timeoutMs,
        preamble: options.preamble,
        onProbes: (m) => probes.push(m),
      });
      return { ok: describe(result), probes, frames: document.querySelectorAll('iframe').length };
    } catch (err) {
      return { error: { name: err.name, message: err.message }, probes, frames: document.querySelectorAll('iframe').length };
    }
  },
  /** Starts a run without waiting; its outcome lands in window.__sandboxRun. */
  start: async (source, timeoutMs) => {
    window.__sandboxRun = { state: 'pending' };
    window.__kelvane.build.runBuilderSandbox({ source, doc: { '@graph': [] }, timeoutMs }).then(
      (result) => (window.__sandboxRun = { state: 'result', result }),
      (err) => (window.__sandboxRun = { state: 'error', name: err.name, message: err.message }),
    );
    const end = Date.now() + 5000;
    while (!document.querySelector('iframe[sandbox]') && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
    return document.querySelector('iframe[sandbox]') !== null;
  },
  /** A sandboxed frame of the test's own beside the builder's, with the same sandbox attribute. */
  addStranger: async () => {
    const frame = document.createElement('iframe');
    frame.id = 'stranger';
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = '<p>stranger</p>';
    const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
    document.body.append(frame);
    await loaded;
    return true;
  },
  /** Builds a package with the real sandbox: the entry, and assets that must come back unchanged. */
  buildPackage: async (entry, doc) => {
    const enc = new TextEncoder();
    const integrity = async (bytes) => {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      return `sha256-${btoa(String.fromCharCode(...digest))}`;
    };
    const files = new Map([
      ['builder.js', enc.encode(entry)],
      ['assets/style.css', enc.encode('body { color: #123; }')],
      ['assets/logo.bin', new Uint8Array([0, 1, 254, 255])],
    ]);
    const listed = {};
    for (const [path, bytes] of files) listed[path] = await integrity(bytes);
    const manifest = { manifest: 2, name: 'probe', version: '1.0.0', ontology: 'microblog', entry: 'builder.js', files: listed };
    const result = await window.__kelvane.build.buildWithBuilder({
      builder: { id: 'builtin:probe@1.0.0', source: 'builtin', v2: { version: '1.0.0' } },
      doc,
      invoke: window.__kelvane.invoke,
      loadPackage: async () => ({ manifest, files }),
    });
    return {
      dir: result.dir,
      files: result.files.map(({ path, body }) => ({ path, body: typeof body === 'string' ? body : Array.from(body) })),
    };
  },
  /** What the page saw of the attempts, and whether it still answers. */
  state: async () => ({
    url: location.href,
    broadcasts: window.__sandboxBroadcasts ?? [],
    invokes: window.__sandboxInvokes ?? [],
    frames: document.querySelectorAll('iframe').length,
    home: [...document.querySelectorAll('h1, h2')].some((h) => h.textContent.trim() === 'Sites'),
    run: window.__sandboxRun,
  }),
};
