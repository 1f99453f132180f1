// Builders and frame scripts that answer with hostile messages, shared by the
// Chromium page tests and the WebKitGTK application tests: every run must end,
// with a result the page can read or an error text of bounded length, and no
// more bytes may reach the page than the files it keeps.

/** What the sandbox reports for an error that is no text. */
export const NOT_TEXT = 'the builder reported an error that is not text';
/** The most characters of an error text that reach the page. */
export const ERROR_TEXT_CHARS = 16384;
const KEPT = ERROR_TEXT_CHARS - 40;
/** A text of `length` times `char` as it reaches the page: cut, with a note of how much. */
export const cut = (char, length) => `${char.repeat(KEPT)}… (${length - KEPT} more characters)`;

const MiB = 1024 * 1024;
const hang = 'await new Promise(() => {});';
/** A builder that posts `messages` itself, then never returns: only what it posted can end the run. */
const posting = (...messages) => `export async function build() {\n${messages.map((m) => `  self.postMessage(${m});\n`).join('')}  ${hang}\n}`;
const returning = (files) => `export function build() {\n  ${files}\n}`;

/**
 * [name, builder source, what the run ends with]. `error` is the exact text or
 * a pattern; `result` lists the files as the `outcome` step describes them.
 */
export const HOSTILE_WORKER_RUNS = [
  ['an error whose toString is null', posting(`{ type: 'error', error: { toString: null } }`), { error: NOT_TEXT }],
  ['an error whose toString and valueOf are no functions', posting(`{ type: 'error', error: { toString: 1, valueOf: 'x' } }`), { error: NOT_TEXT }],
  ['an error whose message is no text', posting(`{ type: 'error', error: { message: { toString: null } } }`), { error: NOT_TEXT }],
  ['an error made of nested objects', posting(`{ type: 'error', error: Array.from({ length: 500 }).reduce((inner) => ({ inner }), {}) }`), { error: NOT_TEXT }],
  ['an error that is a list', posting(`{ type: 'error', error: ['no', 'text'] }`), { error: NOT_TEXT }],
  ['an error without its field', posting(`{ type: 'error' }`), { error: NOT_TEXT }],
  ['an error that is a number', posting(`{ type: 'error', error: 42 }`), { error: '42' }],
  [
    'an error-like object',
    posting(`{ type: 'error', error: { message: 'plain words', stack: 'at build (builder.js:2)', toString: null } }`),
    { error: 'plain words\nat build (builder.js:2)' },
  ],
  ['a cloned Error', posting(`{ type: 'error', error: new TypeError('typed words') }`), { error: /^typed words/ }],
  // The next three cannot be cloned: the worker's postMessage throws, and the build fails with that.
  ['an error with a throwing getter', posting(`{ type: 'error', error: { get message() { throw new Error('getter ran'); } } }`), { error: /^getter ran/ }],
  ['a Proxy as the error', posting(`{ type: 'error', error: new Proxy({}, { get() { throw new Error('trap ran'); } }) }`), { error: /clon/i }],
  ['a symbol as the error', posting(`{ type: 'error', error: Symbol('s') }`), { error: /clon/i }],
  ['60 MB of error text', posting(`{ type: 'error', error: 'x'.repeat(60_000_000) }`), { error: cut('x', 60_000_000) }],
  [
    '60 MB thrown',
    `export function build() { throw new Error('y'.repeat(60_000_000)); }`,
    { error: new RegExp(`^y{${KEPT}}… \\(\\d+ more characters\\)$`) },
  ],
  [
    '60 MB in an uncaught error of the worker',
    `export async function build() { setTimeout(() => { throw new Error('z'.repeat(60_000_000)); }); ${hang} }`,
    { error: new RegExp(`^[^z]*z{${KEPT - 20},}… \\(\\d+ more characters\\)$`) },
  ],
  [
    'messages that are no objects or of unknown types, then a result',
    posting(`'result'`, 'null', '42', `['result']`, `{ type: 'progress' }`, `{ type: 'RESULT' }`, `{ type: ['result'] }`, `{ type: 'result', result: { files: [{ path: 'a.html', body: 'a' }] } }`),
    { result: [{ path: 'a.html', body: 'a' }] },
  ],
  ['an error, then a result', posting(`{ type: 'error', error: 'first' }`, `{ type: 'result', result: { files: [] } }`), { error: 'first' }],
  ['a result, then an error', posting(`{ type: 'result', result: { files: [{ path: 'a.html', body: 'a' }] } }`, `{ type: 'error', error: { toString: null } }`), { result: [{ path: 'a.html', body: 'a' }] }],
  [
    'a 1-byte view of a 64 MiB buffer',
    returning(`const big = new Uint8Array(${64 * MiB}); big[5] = 7; return { files: [{ path: 'one.bin', body: big.subarray(5, 6) }] };`),
    { result: [{ path: 'one.bin', body: [7], buffer: 1 }] },
  ],
  [
    'views of one buffer that together pass the cap',
    returning(`const shared = new Uint8Array(${8 * MiB}); return { files: Array.from({ length: 10 }, (_, i) => ({ path: 'v' + i + '.bin', body: shared })) };`),
    { error: 'output is 83.9 MB (cap 52.4288 MB)' },
  ],
  ['a single view of 64 MiB', returning(`return { files: [{ path: 'big.bin', body: new Uint8Array(${64 * MiB}) }] };`), { error: 'output is 67.1 MB (cap 52.4288 MB)' }],
  [
    'exactly the cap in bytes and text',
    returning(`return { files: [{ path: 'a.bin', body: new Uint8Array(${50 * MiB - 2}) }, { path: 'b.txt', body: 'é' }] };`),
    { result: [{ path: 'a.bin', bytes: 50 * MiB - 2, buffer: 50 * MiB - 2 }, { path: 'b.txt', body: 'é' }] },
  ],
  [
    'one byte of text over the cap',
    returning(`return { files: [{ path: 'a.bin', body: new Uint8Array(${50 * MiB - 1}) }, { path: 'b.txt', body: 'é' }] };`),
    { error: 'output is 52.4 MB (cap 52.4288 MB)' },
  ],
  [
    'a list of 4,294,967,295 slots holding two files',
    returning(`const files = []; files.length = 2 ** 32 - 1; files[3] = { path: 'a.html', body: 'a' }; files[2 ** 31] = { path: 'b.html', body: 'b' }; return { files };`),
    // WebKit clones every slot inside the worker, so there the run meets its time limit instead.
    { either: [{ result: [{ path: null, body: null }, { path: 'a.html', body: 'a' }, { path: 'b.html', body: 'b' }] }, { error: /^build timed out after / }] },
  ],
  [
    'bytes beside the files',
    returning(`const junk = new Uint8Array(${64 * MiB}); return { junk, files: [{ path: 'a.html', body: 'a', junk }, { path: 7, body: junk }, { body: 'x'.repeat(${60 * MiB}) }] };`),
    { result: [{ path: 'a.html', body: 'a' }, { path: null, body: null }, { path: null, body: null }], keys: ['files'] },
  ],
];

/**
 * [name, preamble, what the run ends with]: the frame itself posts to the page,
 * so the page's own reading of a message is what is tested.
 */
export const HOSTILE_FRAME_RUNS = [
  ['an error whose toString is null', `parent.postMessage({ type: 'error', error: { toString: null } }, '*')`, { error: NOT_TEXT }],
  ['an error made of nested objects', `parent.postMessage({ type: 'error', error: { message: { message: {} }, stack: 1 } }, '*')`, { error: NOT_TEXT }],
  ['60 MB of error text', `parent.postMessage({ type: 'error', error: 'w'.repeat(60_000_000) }, '*')`, { error: cut('w', 60_000_000) }],
  ['no object', `(parent.postMessage('error', '*'), parent.postMessage(null, '*'), parent.postMessage({ type: 'error', error: 'after' }, '*'))`, { error: 'after' }],
];

/** Builders whose paths differ from others, or from nothing, only in spelling; run through `build` with its package. */
export const SPELLED_PATHS = [
  ['a leading "." segment', ['./index.html', 'index.html'], { error: 'duplicate path: index.html' }],
  ['a repeat with a leading "." segment', ['index.html', './index.html'], { error: 'duplicate path: ./index.html' }],
  ['an empty segment', ['a//b.html', 'a/b.html'], { error: 'duplicate path: a/b.html' }],
  ['a "." segment inside', ['p/q/index.html', 'p/./q/index.html'], { error: 'duplicate path: p/./q/index.html' }],
  ['an asset spelled with "."', ['./assets/style.css'], { error: 'collides with asset: ./assets/style.css' }],
  ['a path of "." segments only', ['./', 'ok.html'], { error: 'file without path' }],
  ['paths written as they are meant', ['x/.', 'p/./q//index.html', './top.html', 'trailing/'], { paths: ['x', 'p/q/index.html', 'top.html', 'trailing'] }],
];

export const spelledBuilder = (paths) =>
  `export function build() { return { files: ${JSON.stringify(paths)}.map((path, i) => ({ path, body: 'page ' + i })) }; }`;

// Steps run in the application page, the same in both engines; each is an
// async function turned into text by the engine's driver.
export const HOSTILE_STEPS = {
  /**
   * One sandbox run, described compactly; "pending" when it has not ended
   * `graceMs` after its own time limit.
   */
  outcome: async (source, options = {}) => {
    const timeoutMs = options.timeoutMs ?? 5000;
    const graceMs = options.graceMs ?? 30000;
    const bytes = (v) => Object.prototype.toString.call(v) === '[object Uint8Array]';
    const file = (f) => {
      const out = { path: f?.path };
      const body = f?.body;
      if (bytes(body)) {
        if (body.byteLength <= 16) out.body = Array.from(body);
        else out.bytes = body.byteLength;
        out.buffer = body.buffer.byteLength;
      } else out.body = typeof body === 'string' && body.length > 1000 ? `${body.length} characters` : body;
      return out;
    };
    let timer;
    const late = new Promise((r) => (timer = setTimeout(() => r({ state: 'pending' }), timeoutMs + graceMs)));
    const run = window.__kelvane.build
      .runBuilderSandbox({ source, doc: { '@graph': [] }, timeoutMs, preamble: options.preamble })
      .then(
        (result) => ({
          state: 'result',
          keys: result && typeof result === 'object' ? Object.keys(result) : [],
          files: Array.isArray(result?.files) ? result.files.map(file) : result?.files,
        }),
        (err) => ({
          state: 'error',
          name: err?.name,
          message: typeof err?.message === 'string' && err.message.length > 100000 ? `${err.message.length} characters` : err?.message,
        }),
      );
    const outcome = await Promise.race([run, late]);
    clearTimeout(timer);
    return { ...outcome, frames: document.querySelectorAll('iframe').length };
  },
  /** Builds a package whose entry is `entry` and which has an asset, with the real sandbox. */
  build: async (entry) => {
    const enc = new TextEncoder();
    const integrity = async (b) => `sha256-${btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', b))))}`;
    const files = new Map([
      ['builder.js', enc.encode(entry)],
      ['assets/style.css', enc.encode('p { margin: 0; }')],
    ]);
    const listed = {};
    for (const [path, b] of files) listed[path] = await integrity(b);
    const manifest = { manifest: 2, name: 'spelling', version: '1.0.0', ontology: 'microblog', entry: 'builder.js', files: listed };
    try {
      const result = await window.__kelvane.build.buildWithBuilder({
        builder: { id: 'builtin:spelling@1.0.0', source: 'builtin', v2: { version: '1.0.0' } },
        doc: { '@graph': [] },
        invoke: window.__kelvane.invoke,
        loadPackage: async () => ({ manifest, files }),
      });
      return { paths: result.files.map((f) => f.path).filter((p) => !p.startsWith('assets/')), files: result.files.length };
    } catch (err) {
      return { error: err.message, name: err.name };
    }
  },
};

// Member order left out: WebDriver answers keep none.
const canonical = (value) =>
  JSON.stringify(value, (_key, v) => (v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v));

/** Whether an `outcome` matches what a table row expects; the reason when it does not. */
export function mismatch(outcome, expected) {
  if ('either' in expected) return expected.either.some((one) => mismatch(outcome, one) === undefined) ? undefined : mismatch(outcome, expected.either[0]);
  if (outcome.frames !== 0) return `${outcome.frames} frames left`;
  if ('error' in expected) {
    if (outcome.state !== 'error') return `ended as ${JSON.stringify(outcome).slice(0, 300)}`;
    if (outcome.name !== 'BuilderRunError') return `error named ${outcome.name}`;
    const ok = expected.error instanceof RegExp ? expected.error.test(outcome.message) : outcome.message === expected.error;
    return ok ? undefined : `error text ${JSON.stringify(outcome.message).slice(0, 100)} … ${JSON.stringify(outcome.message).slice(-100)}`;
  }
  if (outcome.state !== 'result') return `ended as ${JSON.stringify(outcome).slice(0, 300)}`;
  if (canonical(outcome.files) !== canonical(expected.result)) return `files ${JSON.stringify(outcome.files).slice(0, 300)}`;
  if (expected.keys && canonical(outcome.keys) !== canonical(expected.keys)) return `result members ${outcome.keys}`;
  return undefined;
}
