// The agent endpoint of the real application: a request posted with curl
// reaches the page as an "mcp-request" event, and the page's answer reaches curl.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { startDriver } from './harness.mjs';

const run = promisify(execFile);

// Answers body and status; curl sends no Origin header unless told to.
async function curl(url, body, headers = []) {
  const args = ['-sS', '--max-time', '40', '-X', 'POST', '-H', 'Content-Type: application/json'];
  for (const h of headers) args.push('-H', h);
  args.push('--data-binary', body, '-w', '\n%{http_code}', url);
  const { stdout } = await run('curl', args);
  const cut = stdout.lastIndexOf('\n');
  return { body: stdout.slice(0, cut), status: Number(stdout.slice(cut + 1)) };
}

let driver;
before(async () => {
  driver = await startDriver();
});
after(async () => {
  await driver?.stop();
});

describe('the agent endpoint', () => {
  let s;
  let status;
  before(async () => {
    s = await driver.session();
    // Another running copy of the application may hold 7878, so the port is read back.
    status = (await s.invoke('mcp_status')).ok;
  });
  after(async () => {
    await s?.close();
  });

  test('is running and off after start-up', () => {
    assert.deepEqual(Object.keys(status), ['enabled', 'port', 'running', 'url']);
    assert.equal(status.enabled, false);
    assert.equal(status.running, true);
    assert.equal(status.url, `http://127.0.0.1:${status.port}/mcp`);
  });

  test('switched off, it answers not found', async () => {
    assert.deepEqual(await curl(status.url, '{"jsonrpc":"2.0","id":1,"method":"ping"}'), { body: 'not found', status: 404 });
  });

  test("switched on, a posted request reaches the page and the page's answer reaches the agent", async () => {
    assert.deepEqual(await s.invoke('mcp_set_enabled', { enabled: true }), { ok: true });
    // Watches what arrives; the page's own agent bridge answers.
    const installed = await s.run(`
      window.__mcpSeen = [];
      await window.__kelvane.listen('mcp-request', ({ requestId, message }) => {
        window.__mcpSeen.push({ requestId, message, keys: Object.keys(message) });
      });
      return true;`);
    assert.deepEqual(installed, { ok: true });

    const answer = await curl(status.url, '{"method":"tools/list","params":{"z":1,"a":2},"jsonrpc":"2.0","id":"app-1"}');
    assert.equal(answer.status, 200);
    assert.ok(answer.body.startsWith('{"id":"app-1","jsonrpc":"2.0","result":{"tools":[{"name":"list_sites",'), answer.body);
    assert.equal(JSON.parse(answer.body).result.tools.length, 7);
    const seen = await s.execute('return window.__mcpSeen;');
    assert.equal(seen.length, 1);
    assert.equal(typeof seen[0].requestId, 'number');
    assert.deepEqual(seen[0].keys, ['method', 'params', 'jsonrpc', 'id']);
    assert.deepEqual(seen[0].message.params, { z: 1, a: 2 });

    const failed = await curl(`http://localhost:${status.port}/mcp`, '{"jsonrpc":"2.0","id":0,"method":"fail"}');
    assert.deepEqual(failed, {
      body: '{"error":{"code":-32601,"message":"method not found: fail"},"id":0,"jsonrpc":"2.0"}',
      status: 200,
    });
  });

  test('a notification or a browser request never reaches the page', async () => {
    const before = (await s.execute('return window.__mcpSeen.length;'));
    assert.deepEqual(await curl(status.url, '{"jsonrpc":"2.0","method":"notifications/initialized"}'), { body: '', status: 202 });
    assert.deepEqual(await curl(status.url, '{"jsonrpc":"2.0","id":2,"method":"ping"}', ['Origin: app://kelvane']), {
      body: 'no browser requests',
      status: 403,
    });
    assert.equal(await s.execute('return window.__mcpSeen.length;'), before);
  });
});
