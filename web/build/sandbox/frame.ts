// The builder frame's document. Its one inline script is fixed text: the page's
// own policy names it by hash (a srcdoc frame is held to its parent's policy
// too), so nothing that varies between runs may be written into it.
import { ERROR_TEXT_CHARS, NOTE_CHARS, NOT_TEXT } from "./errorText";
import { OUTPUT_CAP_BYTES } from "./output";

/** The frame's own policy: scripts only inline or from blob: URLs, nothing fetched. */
export const FRAME_POLICY = "default-src 'none'; script-src 'unsafe-inline' blob:; worker-src blob:";

// The worker's boot script, built inside the frame around the module's blob
// URL: a classic worker calling import(), since Chromium refuses a module
// worker's static blob import in a sandboxed frame. The import starts at once
// so module loading counts against the run's time.
//
// The frame forwards only "result" and "error" from the worker, so whatever
// else the builder posts (its own "ready", "probes") goes nowhere.
//
// What the worker answers is cut down here, before it crosses into the page:
// errors become text of bounded length, read from own data properties only;
// a result keeps only its files' paths and bodies, each body copied to its own
// bytes (a view's whole buffer would cross otherwise), and a result over the
// output cap crosses as the cap's error instead. The page checks again.
// The script imports nothing, being fixed text pinned by hash, so errorText()
// and utf8Length() are written again inside it; the shared hostile-run tables
// hold both copies to one behaviour.
export const FRAME_SCRIPT = `"use strict";
(() => {
  const reply = (message) => parent.postMessage(message, "*");
  const TEXT_CHARS = ${ERROR_TEXT_CHARS};
  const CAP = ${OUTPUT_CAP_BYTES};
  const NOT_TEXT = ${JSON.stringify(NOT_TEXT)};
  const KEPT_CHARS = ${ERROR_TEXT_CHARS - NOTE_CHARS};
  const capped = (text) =>
    text.length > TEXT_CHARS ? text.slice(0, KEPT_CHARS) + "\\u2026 (" + (text.length - KEPT_CHARS) + " more characters)" : text;
  const own = (value, key) => {
    const found = Object.getOwnPropertyDescriptor(value, key);
    return found !== undefined && "value" in found ? found.value : undefined;
  };
  const errorText = (value) => {
    try {
      if (typeof value === "string") return capped(value);
      if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
      if (value !== null && typeof value === "object") {
        const message = own(value, "message");
        const stack = own(value, "stack");
        if (typeof message === "string") return capped(typeof stack === "string" && stack ? message + "\\n" + stack : message);
      }
    } catch (err) {}
    return NOT_TEXT;
  };
  const isBytes = (value) => Object.prototype.toString.call(value) === "[object Uint8Array]";
  const utf8Length = (text) => {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i++;
      } else bytes += 3;
    }
    return bytes;
  };
  const answerOf = (result) => {
    const files = result !== null && typeof result === "object" ? own(result, "files") : undefined;
    if (!Array.isArray(files)) return { type: "result", result: null };
    const kept = [];
    let total = 0;
    // A list with holes clones cheaply at any length: its missing slots count as one file without path, not one each.
    const present = Object.keys(files);
    if (present.length < files.length) kept.push({ path: null, body: null });
    for (const index of present) {
      const file = files[index];
      const path = file !== null && typeof file === "object" ? own(file, "path") : undefined;
      let body = file !== null && typeof file === "object" ? own(file, "body") : undefined;
      if (typeof path !== "string" || path === "") {
        kept.push({ path: null, body: null });
        continue;
      }
      if (typeof body === "string") total += utf8Length(body);
      else if (isBytes(body)) total += body.byteLength;
      else body = null;
      kept.push({ path, body });
    }
    if (total > CAP) return { type: "error", error: "output is " + (total / 1000000).toFixed(1) + " MB (cap " + CAP / 1000000 + " MB)" };
    for (const file of kept) if (isBytes(file.body)) file.body = new Uint8Array(file.body);
    return { type: "result", result: { files: kept } };
  };
  let started = false;
  let answered = false;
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
      // Only the first answer counts; the page stops listening after it anyway.
      const answer = (make) => {
        if (answered) return;
        answered = true;
        let message;
        try {
          message = make();
        } catch (err) {
          message = { type: "error", error: "the builder's answer could not be read" };
        }
        reply(message);
      };
      worker.addEventListener("message", (event) => {
        const message = event.data;
        if (!message || (message.type !== "result" && message.type !== "error")) return;
        answer(() => (message.type === "result" ? answerOf(message.result) : { type: "error", error: errorText(message.error) }));
      });
      worker.addEventListener("error", (event) => {
        event.preventDefault();
        answer(() => ({ type: "error", error: event.message ? errorText(event.message) : "builder worker failed to start" }));
      });
      worker.postMessage(data.doc);
    } catch (err) {
      reply({ type: "error", error: errorText(err) });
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
