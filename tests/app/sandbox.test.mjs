// The builder sandbox in the real window (WebKitGTK, app://kelvane/ and the
// embedded page's policy): the hostile builders and frame scripts shared with
// the Chromium page tests must reach nothing, the host included, and the
// application must stay usable after each attempt.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  CHATTY_BUILDER,
  escapes,
  FRAME_ATTEMPTS,
  LOOPING_AT_LOAD,
  LOOPING_BUILDER,
  NORMAL_BUILDER,
  NORMAL_FILES,
  NORMAL_GRAPH,
  PAGE_STEPS,
  probingBuilder,
  probingPreamble,
  runAttempts,
  startCountingServer,
  unsandboxedWorker,
  WAITING_BUILDER,
} from '../shared/sandbox-escapes.mjs';
import { startWithModelHost } from './harness.mjs';

const SECRET = 's3cret-9c2e';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let app;
let s;
let target;
let start;

/** A page step's value; fails the test on a thrown error. */
async function step(name, ...args) {
  const answer = await s.run(`return await (${PAGE_STEPS[name]})(...a);`, args);
  assert.equal(answer.error, undefined, answer.error);
  return answer.ok;
}

async function evaluate(expression) {
  const answer = await s.run(`return await ${expression};`);
  assert.equal(answer.error, undefined, answer.error);
  return answer.ok;
}

/** Runs `body` with the driver switched into the frame matching `css`, and back to the page after. */
async function inFrame(css, body) {
  const element = await s.find(css);
  await s.request('POST', '/frame', { id: { [ELEMENT]: element } });
  try {
    await s.waitFor(() => s.execute('return document.readyState === "complete";'), `${css} loaded`);
    return await body();
  } finally {
    await s.request('POST', '/frame/parent', {});
  }
}

const runEnded = () => step('state').then((state) => state.run?.state !== 'pending' && state.run);

/** After an attempt: nothing reached the page or the host, and the application still builds and answers. */
async function assertUnharmed() {
  const state = await step('state');
  assert.equal(state.url, start);
  assert.deepEqual(state.broadcasts, []);
  assert.deepEqual(state.invokes, [], 'no host command was sent');
  assert.deepEqual(target.seen(), []);
  assert.equal(state.home, true, 'the Sites screen is still there');
  const normal = await step('run', NORMAL_BUILDER, { doc: NORMAL_GRAPH });
  assert.deepEqual(normal.ok?.files, NORMAL_FILES);
  assert.equal(normal.frames, 0);
  // The host still answers the page; the call is the test's own, so it is not counted.
  const greeting = await s.invoke('greet', { name: 'after' });
  assert.equal(greeting.error, undefined);
  assert.equal(typeof greeting.ok, 'string');
  await s.execute('window.__sandboxInvokes.length = 0;');
}

before(async () => {
  target = await startCountingServer();
  app = await startWithModelHost();
  s = app.session;
  await s.waitFor(() => step('state').then((st) => st.home), 'the Sites screen');
  await step('plant', SECRET);
  start = (await step('state')).url;
});

after(async () => {
  await app?.stop();
  await target?.close();
});

describe('the builder sandbox in WebKitGTK', () => {
  test('hands text and bytes back intact through both clone hops, and leaves no frame', async () => {
    assert.deepEqual(await step('run', NORMAL_BUILDER, { doc: NORMAL_GRAPH }), { ok: { files: NORMAL_FILES }, probes: [], frames: 0 });
  });

  test('builds a verified package with its assets appended unchanged', async () => {
    const css = [...new TextEncoder().encode('body { color: #123; }')];
    assert.deepEqual(await step('buildPackage', NORMAL_BUILDER, NORMAL_GRAPH), {
      dir: null,
      files: [...NORMAL_FILES, { path: 'assets/style.css', body: css }, { path: 'assets/logo.bin', body: [0, 1, 254, 255] }],
    });
  });

  test('reports what the builder throws, with its stack', async () => {
    const got = await step('run', 'export function build() { throw new RangeError("no posts to show"); }');
    assert.equal(got.error.name, 'BuilderRunError');
    assert.match(got.error.message, /^no posts to show\n.*build/s);
    assert.equal(got.frames, 0);
  });

  test('has attempts that do reach when run outside the sandbox', async () => {
    const report = await evaluate(unsandboxedWorker(target.url, SECRET));
    const reached = escapes(report, SECRET).map(([name]) => name);
    for (const name of ['fetch', 'xhr', 'indexedDB']) assert.ok(reached.includes(name), `${name}: ${report[name]}`);
    for (const path of ['GET /worker-fetch', 'GET /worker-xhr']) assert.ok(target.seen().includes(path), path);
    await s.waitFor(() => step('state').then((st) => st.broadcasts.length > 0), 'the page hearing its own broadcast');
    await step('plant', SECRET);
    target.forget();
  });

  test('refuses every escape the worker attempts', async () => {
    const got = await step('run', probingBuilder(target.url, SECRET));
    assert.equal(got.error, undefined, got.error?.message);
    const report = JSON.parse(got.ok.files[0].body);
    console.log('[sandbox] WebKitGTK worker attempts', report);
    assert.deepEqual(escapes(report, SECRET), []);
    await assertUnharmed();
  });

  test('refuses every escape a script in the frame attempts, the host bridge included', async () => {
    assert.equal(await step('start', WAITING_BUILDER, 20000), true);
    const report = await inFrame('iframe[sandbox]', async () => {
      const answer = await s.run(`return await ${runAttempts(FRAME_ATTEMPTS, target.url, SECRET)};`);
      assert.equal(answer.error, undefined, answer.error);
      // The frame itself may end its run: it is the one source the page listens to.
      // Later, so the driver has left the frame before the page removes it.
      await s.execute('setTimeout(() => parent.postMessage({ type: "error", error: "probes done" }, "*"), 300);');
      return answer.ok;
    });
    console.log('[sandbox] WebKitGTK frame attempts', report);
    assert.deepEqual(escapes(report, SECRET), []);
    assert.deepEqual(await s.waitFor(runEnded, 'the run to end'), { state: 'error', name: 'BuilderRunError', message: 'probes done' });
    await assertUnharmed();
  });

  test("refuses every escape of a preamble's script in the frame, and reports ready once it settled", async () => {
    const got = await step('run', NORMAL_BUILDER, { doc: NORMAL_GRAPH, preamble: probingPreamble(target.url, SECRET) });
    assert.deepEqual(got.ok?.files, NORMAL_FILES);
    assert.equal(got.probes.length, 1);
    const { report } = got.probes[0];
    // WebDriver answers keep no member order.
    assert.deepEqual(Object.keys(report).sort(), Object.keys(FRAME_ATTEMPTS).sort());
    assert.deepEqual(escapes(report, SECRET), []);
    await assertUnharmed();
  });

  test('does not settle with a result posted by another frame', async () => {
    const slow = `export async function build() {
      await new Promise((r) => setTimeout(r, 4000));
      return { files: [{ path: "index.html", body: "the real one" }] };
    }`;
    const spoof = { type: 'result', result: { files: [{ path: 'index.html', body: 'spoofed' }] } };
    assert.equal(await step('start', slow, 20000), true);
    await step('addStranger');
    await inFrame('#stranger', () =>
      s.execute(
        `parent.postMessage({ type: 'ready' }, '*');
         parent.postMessage(arguments[0], '*');
         parent.postMessage({ type: 'error', error: 'spoofed' }, '*');`,
        [spoof],
      ),
    );
    await inFrame('iframe[sandbox]:not(#stranger)', async () => {
      await s.run(`const child = document.createElement('iframe');
        child.id = 'child';
        child.srcdoc = '<p>child</p>';
        const loaded = new Promise((r) => child.addEventListener('load', r, { once: true }));
        document.body.append(child);
        await loaded;`);
      const child = await s.find('#child');
      await s.request('POST', '/frame', { id: { [ELEMENT]: child } });
      await s.execute(
        `top.postMessage(arguments[0], '*');
         parent.postMessage({ type: 'run', source: 'export const build = () => ({ files: [] })', doc: {} }, '*');`,
        [spoof],
      );
      await s.request('POST', '/frame/parent', {});
    });
    await s.execute('window.postMessage(arguments[0], "*");', [spoof]);
    assert.deepEqual((await step('state')).run, { state: 'pending' }, 'the spoofs came while the run was pending');
    assert.deepEqual(await s.waitFor(runEnded, 'the run to end', 15000), {
      state: 'result',
      result: { files: [{ path: 'index.html', body: 'the real one' }] },
    });
    await s.execute('document.getElementById("stranger")?.remove();');
    await assertUnharmed();
  });

  test('passes on nothing but the result when the worker posts its own ready, probes and run', async () => {
    assert.deepEqual(await step('run', CHATTY_BUILDER), {
      ok: { files: [{ path: 'index.html', body: 'after the noise' }] },
      probes: [],
      frames: 0,
    });
  });

  for (const [name, source, timeoutMs, message] of [
    ['an endless build', LOOPING_BUILDER, undefined, 'build timed out after 10s'],
    ['an endless module load', LOOPING_AT_LOAD, 1500, 'build timed out after 1.5s'],
  ]) {
    test(`stops ${name} and removes its frame`, async () => {
      assert.deepEqual(await step('run', source, { timeoutMs }), { error: { name: 'BuilderRunError', message }, probes: [], frames: 0 });
      await assertUnharmed();
    });
  }
});
