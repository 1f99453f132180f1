// The builder frame's document. Its one inline script is fixed text: the page's
// own policy names it by hash (a srcdoc frame is held to its parent's policy
// too), so nothing that varies between runs may be written into it.

/** The frame's own policy: scripts only inline or from blob: URLs, nothing fetched. */
export const FRAME_POLICY = "default-src 'none'; script-src 'unsafe-inline' blob:; worker-src blob:";

// The worker's boot script, built inside the frame around the module's blob
// URL: a classic worker calling import(), since Chromium refuses a module
// worker's static blob import in a sandboxed frame. The import starts at once
// so module loading counts against the run's time.
//
// The frame forwards only "result" and "error" from the worker, so whatever
// else the builder posts (its own "ready", "probes") goes nowhere.
export const FRAME_SCRIPT = `"use strict";
(() => {
  const reply = (message) => parent.postMessage(message, "*");
  let started = false;
  addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== parent || !data || data.type !== "run" || started) return;
    started = true;
    try {
      const moduleUrl = URL.createObjectURL(new Blob([String(data.source)], { type: "text/javascript" }));
      const boot = [
        '"use strict";',
        "const post = self.postMessage.bind(self);",
        "const loading = import(" + JSON.stringify(moduleUrl) + ");",
        "loading.catch(() => {});",
        "self.addEventListener('message', async (event) => {",
        "  try {",
        "    const builder = await loading;",
        "    if (typeof builder.build !== 'function') throw new TypeError('the builder module exports no build function');",
        "    post({ type: 'result', result: await builder.build(event.data) });",
        "  } catch (err) {",
        "    const text = err !== null && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);",
        "    const stack = err !== null && typeof err === 'object' && err.stack ? String(err.stack) : '';",
        "    post({ type: 'error', error: stack ? text + '\\\\n' + stack : text });",
        "  }",
        "}, { once: true });",
      ].join("\\n");
      const bootUrl = URL.createObjectURL(new Blob([boot], { type: "text/javascript" }));
      const worker = new Worker(bootUrl);
      worker.addEventListener("message", (event) => {
        const message = event.data;
        if (!message || (message.type !== "result" && message.type !== "error")) return;
        reply({ type: message.type, result: message.result, error: message.error });
      });
      worker.addEventListener("error", (event) => {
        event.preventDefault();
        reply({ type: "error", error: event.message || "builder worker failed to start" });
      });
      worker.postMessage(data.doc);
    } catch (err) {
      reply({ type: "error", error: String(err && err.message !== undefined ? err.message : err) });
    }
  });
  // A preamble arrives as data and runs as a blob: script, so the text above stays the same.
  const preamble = document.querySelector('meta[name="kelvane-preamble"]');
  const settled = new Promise((resolve) => {
    if (!preamble) return resolve();
    self.kelvanePreambleSettled = (value) => Promise.resolve(value).then(resolve, resolve);
    const script = document.createElement("script");
    script.src = URL.createObjectURL(new Blob(
      ["self.kelvanePreambleSettled(Promise.resolve().then(() => (\\n" + preamble.content + "\\n)));"],
      { type: "text/javascript" },
    ));
    script.onerror = () => resolve();
    document.head.append(script);
  });
  settled.then(() => reply({ type: "ready" }));
})();
`;

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** The frame's whole document; `preamble` is an expression of our own, run in the frame before "ready". */
export function frameDocument(preamble = ""): string {
  const carried = preamble.trim() === "" ? "" : `<meta name="kelvane-preamble" content="${escapeAttribute(preamble)}">`;
  return (
    `<!doctype html><html><head>` +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">` +
    carried +
    `<script>${FRAME_SCRIPT}</script>` +
    `</head><body></body></html>`
  );
}
