// An agent on this computer works on the user's sites in the real window: the
// official MCP client over Streamable HTTP, pointed at the address the
// endpoint reports, against a site made through the page's content layer.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { startWithModelHost } from './harness.mjs';

// The client is a dev dependency of the page's package.
const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const MICROBLOG = { id: 'microblog', name: 'Microblog', source: 'seed' };

let app;
let s;
let url;
let siteId;
const clients = [];

async function connect(name = 'kelvane-app-test') {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  clients.push(client);
  return client;
}

/** A tool's value; fails the test on an isError result. */
async function value(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError ?? false, false, result.content?.[0]?.text);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

/** Runs `body` in the page and answers its value, failing on a thrown error. */
async function inPage(body, args = []) {
  const answer = await s.run(body, args);
  assert.equal(answer.error, undefined, answer.error);
  return answer.ok;
}

before(async () => {
  app = await startWithModelHost();
  s = app.session;
  siteId = await inPage(
    `const { content } = window.__kelvane;
     const siteId = await content.newSite('Agent Notes', a[0]);
     await content.createItem(siteId, { '@id': 'first', '@type': 'Post', body: 'Made in the page', publishedDate: '2026-01-01T00:00:00Z' });
     await content.createItem(siteId, { '@id': 'second', '@type': 'Post', body: 'A draft', draft: true });
     return siteId;`,
    [MICROBLOG],
  );
  assert.equal(await inPage('return await window.__kelvane.agent.setEndpointEnabled(true);'), true);
  const status = await inPage('return await window.__kelvane.agent.endpointStatus();');
  assert.equal(status.enabled, true);
  url = status.url;
});

after(async () => {
  await Promise.all(clients.map((c) => c.close().catch(() => {})));
  await app?.stop();
});

describe('an MCP client', () => {
  let client;
  before(async () => {
    client = await connect();
  });

  test('initializes with the app and lists the seven tools', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'driftmark-local', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ['list_sites', 'list_types', 'list_items', 'get_item', 'create_item', 'update_item', 'delete_item'],
    );
    assert.deepEqual(tools[3].inputSchema, {
      type: 'object',
      properties: { site: { type: 'string', description: 'Site id' }, id: { type: 'string', description: "The item's @id" } },
      required: ['site', 'id'],
      additionalProperties: false,
    });
  });

  test('lists the sites, the types and the items the page made', async () => {
    assert.deepEqual(await value(client, 'list_sites'), [{ id: siteId, title: 'Agent Notes', ontology: 'microblog' }]);
    assert.deepEqual(await value(client, 'list_types', { site: siteId }), [{ type: 'Post', count: 2 }]);
    assert.deepEqual(await value(client, 'list_items', { site: siteId }), [
      { id: 'first', type: 'Post', label: 'Made in the page', draft: false },
      { id: 'second', type: 'Post', label: 'A draft', draft: true },
    ]);
  });

  test('creates, reads, updates and deletes, and the page sees each write', async () => {
    const { id } = await value(client, 'create_item', {
      site: siteId,
      doc: { '@type': 'Post', body: 'From the agent', octothorpes: ['mcp'] },
    });
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const read = `return await window.__kelvane.content.readItem(a[0], a[1]) ?? null;`;
    assert.equal((await inPage(read, [siteId, id])).body, 'From the agent');

    const got = await value(client, 'get_item', { site: siteId, id });
    assert.equal(got['@id'], id);
    assert.deepEqual(got.octothorpes, ['mcp']);
    assert.match(got._rev, /^1-/);

    const updated = await value(client, 'update_item', { site: siteId, id, patch: { body: 'Edited by the agent', octothorpes: null } });
    assert.equal(updated.body, 'Edited by the agent');
    assert.equal(updated.octothorpes, null);
    const inThePage = await inPage(read, [siteId, id]);
    assert.equal(inThePage.body, 'Edited by the agent');
    assert.equal(inThePage.octothorpes, null);

    assert.deepEqual(await value(client, 'delete_item', { site: siteId, id }), { id, deleted: true });
    assert.equal(await inPage(read, [siteId, id]), null);
  });

  test("reads the page's own writes", async () => {
    await inPage(`await window.__kelvane.content.updateItem(a[0], 'first', { body: 'Rewritten in the page' });`, [siteId]);
    assert.equal((await value(client, 'get_item', { site: siteId, id: 'first' })).body, 'Rewritten in the page');
  });

  test('gets isError results for a bad site and a bad id', async () => {
    const cases = [
      ['list_items', { site: 'no-such-site' }, 'no such site: no-such-site'],
      ['get_item', { site: siteId, id: 'missing' }, `no item missing in ${siteId}`],
      ['update_item', { site: siteId, id: 'missing', patch: { body: 'x' } }, `no item missing in ${siteId}`],
      ['list_items', {}, 'site is required (the site id, e.g. "my-site")'],
      ['create_item', { site: siteId, doc: { '@type': 'Config' } }, "a site's Config is not an item; edit it in the app"],
      ['rename_site', {}, 'unknown tool: rename_site'],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await client.callTool({ name, arguments: args }), { isError: true, content: [{ type: 'text', text }] }, name);
    }
  });

  test("the open site's screen follows an agent's write", async () => {
    await inPage(`history.pushState(null, '', '/sites/' + a[0]); dispatchEvent(new PopStateEvent('popstate'));`, [siteId]);
    const title = () => s.run(`return document.querySelector('#site-title')?.textContent ?? null;`);
    await s.waitFor(async () => (await title()).ok === 'Agent Notes', 'the site open');
    await value(client, 'update_item', { site: siteId, id: siteId, patch: { title: 'Renamed by the agent' } });
    await s.waitFor(async () => (await title()).ok === 'Renamed by the agent', 'the new title on screen');
  });
});

test('eight clients at once each get their own answers', async () => {
  const eight = await Promise.all(Array.from({ length: 8 }, (_, i) => connect(`agent-${i}`)));
  const made = await Promise.all(
    eight.map((c, i) => value(c, 'create_item', { site: siteId, doc: { '@id': `from-${i}`, '@type': 'Post', body: `Agent ${i}` } })),
  );
  assert.deepEqual(
    made.map((m) => m.id),
    eight.map((_, i) => `from-${i}`),
  );
  // Several rounds, all in flight together, each client asking for its own item.
  for (let round = 0; round < 3; round++) {
    const got = await Promise.all(eight.map((c, i) => value(c, 'get_item', { site: siteId, id: `from-${i}` })));
    assert.deepEqual(
      got.map((g) => g.body),
      eight.map((_, i) => `Agent ${i}`),
    );
  }
  const counts = await Promise.all(eight.map((c) => value(c, 'list_types', { site: siteId })));
  for (const count of counts) assert.deepEqual(count, [{ type: 'Post', count: 10 }]);
});
