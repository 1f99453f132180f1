import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { startWithModelHost } from './harness.mjs';

const assets = new URL('../../assets/ontologies/', import.meta.url);
const hosting = new URL('../../hosting/models/', import.meta.url);
const integrity = (bytes) => 'sha256-' + createHash('sha256').update(bytes).digest('base64');

let app;
let s;
let modelHost;
before(async () => {
  app = await startWithModelHost();
  ({ session: s, modelHost } = app);
});
after(async () => {
  await app?.stop();
});

test('the shipped models are served on the page origin under /ontologies/, byte for byte', async () => {
  const files = [
    'microblog/1.0.0/ontology.json',
    'professional-services/3.0.0/ontology.json',
    'professional-services/3.1.0/ontology.json',
  ];
  const served = await s.run(`
    const digest = async (bytes) =>
      'sha256-' + btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))));
    const index = await fetch('/ontologies/index.json').then((r) => r.json());
    const out = { index, files: {} };
    for (const file of a[0]) {
      const r = await fetch('/ontologies/' + file);
      out.files[file] = { status: r.status, type: r.headers.get('content-type'), integrity: await digest(await r.arrayBuffer()) };
    }
    return out;`, [files]);
  assert.ok(served.ok, JSON.stringify(served));
  const { index, files: got } = served.ok;
  assert.deepEqual(index, JSON.parse(readFileSync(new URL('index.json', assets), 'utf8')));
  for (const file of files) {
    assert.equal(got[file].status, 200, file);
    assert.match(got[file].type, /^application\/json/, file);
    assert.equal(got[file].integrity, integrity(readFileSync(new URL(file, assets))), file);
  }
  for (const entry of index.ontologies) assert.equal(got[entry.file].integrity, entry.integrity, entry.file);
});

test('the window reads the model host it is pointed at, across origins, byte for byte', async () => {
  const file = 'professional-services/1.0.0/ontology.json';
  const got = await s.run(`
    const host = window.__KELVANE_SETTINGS__.modelHost;
    const r = await fetch(host + '/' + a[0], { credentials: 'omit' });
    const bytes = await r.arrayBuffer();
    const digest = 'sha256-' + btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))));
    return { host, status: r.status, digest };`, [file]);
  assert.ok(got.ok, JSON.stringify(got));
  assert.deepEqual(got.ok, { host: modelHost.url, status: 200, digest: integrity(readFileSync(new URL(file, hosting))) });
});
