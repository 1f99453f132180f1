// The builder sandbox in the real window (WebKitGTK) against builders and
// frames that answer with hostile messages: every run ends with a readable
// result or a bounded error text, only the files' own bytes reach the page,
// and paths spelled two ways are one path, on disk too.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { NORMAL_BUILDER, NORMAL_FILES, NORMAL_GRAPH, PAGE_STEPS } from '../shared/sandbox-escapes.mjs';
import { HOSTILE_FRAME_RUNS, HOSTILE_STEPS, HOSTILE_WORKER_RUNS, mismatch, SPELLED_PATHS, spelledBuilder } from '../shared/sandbox-hostile.mjs';
import { startWithModelHost } from './harness.mjs';

// Inside the driver's 30 s for a script: a run still going this long after its limit never ends.
const LIMITS = { timeoutMs: 4000, graceMs: 20000 };

let app;
let s;

async function step(steps, name, ...args) {
  const answer = await s.run(`return await (${steps[name]})(...a);`, args);
  assert.equal(answer.error, undefined, answer.error);
  return answer.ok;
}

/** The page still builds a sound builder, and the host still answers. */
async function assertUsable() {
  const normal = await step(PAGE_STEPS, 'run', NORMAL_BUILDER, { doc: NORMAL_GRAPH });
  assert.deepEqual(normal.ok?.files, NORMAL_FILES);
  assert.equal(normal.frames, 0);
  const greeting = await s.invoke('greet', { name: 'after' });
  assert.equal(greeting.error, undefined);
}

before(async () => {
  app = await startWithModelHost();
  s = app.session;
});

after(async () => {
  await app?.stop();
});

describe('the builder sandbox in WebKitGTK, answered with hostile messages', () => {
  for (const [name, source, expected] of HOSTILE_WORKER_RUNS) {
    test(`ends a build whose worker posts ${name}`, async () => {
      assert.equal(mismatch(await step(HOSTILE_STEPS, 'outcome', source, LIMITS), expected), undefined);
      await assertUsable();
    });
  }

  for (const [name, preamble, expected] of HOSTILE_FRAME_RUNS) {
    test(`ends a build whose frame posts ${name}`, async () => {
      const outcome = await step(HOSTILE_STEPS, 'outcome', 'export const build = () => new Promise(() => {});', { ...LIMITS, preamble });
      assert.equal(mismatch(outcome, expected), undefined);
      await assertUsable();
    });
  }

  for (const [name, paths, expected] of SPELLED_PATHS) {
    test(`takes paths spelled with ${name} as one path`, async () => {
      const got = await step(HOSTILE_STEPS, 'build', spelledBuilder(paths));
      if ('error' in expected) assert.deepEqual(got, { error: expected.error, name: 'PackageCheckError' });
      else assert.deepEqual(got, { paths: expected.paths, files: expected.paths.length + 1 });
    });
  }

  test('writes paths spelled oddly where they are meant, each once', async () => {
    const answer = await s.run(
      `const { content, build, invoke } = window.__kelvane;
       const siteId = await content.newSite('Spelled paths', { id: 'microblog', name: 'Microblog', source: 'seed' });
       const files = [['x/.', 'x'], ['./index.html', 'home'], ['p//q/./index.html', 'page'], ['dir/', 'dir']]
         .map(([path, body]) => ({ path, body }));
       const manifest = { manifest: 2, name: 'spelling', version: '1.0.0', ontology: 'microblog', entry: 'builder.js', files: { 'builder.js': 'sha256-x' } };
       const built = await build.buildWithBuilder({
         builder: { id: 'builtin:spelling@1.0.0', source: 'builtin', v2: { version: '1.0.0' } },
         doc: {},
         invoke,
         loadPackage: async () => {
           const entry = new TextEncoder().encode('export const build = () => ({ files: ' + JSON.stringify(files) + ' });');
           const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', entry));
           manifest.files['builder.js'] = 'sha256-' + btoa(String.fromCharCode(...digest));
           return { manifest, files: new Map([['builder.js', entry]]) };
         },
       });
       return await invoke('write_site_build', { siteId, files: build.buildFiles(built.files) });`,
    );
    assert.equal(answer.error, undefined, answer.error);
    const dir = answer.ok;
    const written = readdirSync(dir, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1))
      .sort();
    assert.deepEqual(written, ['dir', 'index.html', 'p/q/index.html', 'x']);
    assert.equal(readFileSync(join(dir, 'x'), 'utf8'), 'x');
    assert.equal(readFileSync(join(dir, 'p/q/index.html'), 'utf8'), 'page');
  });
});
