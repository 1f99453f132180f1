// The Settings screen in the real window: its "Local MCP endpoint" switch
// turns the host's agent endpoint on and off, at the address the screen shows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { startDriver } from './harness.mjs';

const run = promisify(execFile);

async function curl(url, body) {
  const args = ['-sS', '--max-time', '40', '-X', 'POST', '-H', 'Content-Type: application/json'];
  args.push('-H', 'Accept: application/json, text/event-stream', '--data-binary', body, '-w', '\n%{http_code}', url);
  const { stdout } = await run('curl', args);
  const cut = stdout.lastIndexOf('\n');
  return { body: stdout.slice(0, cut), status: Number(stdout.slice(cut + 1)) };
}

const INITIALIZE = JSON.stringify({
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'curl', version: '1' } },
});

let driver;
let s;
before(async () => {
  driver = await startDriver();
  s = await driver.session();
  await s.run(`history.pushState(null, '', '/settings'); dispatchEvent(new PopStateEvent('popstate'));`);
});
after(async () => {
  await s?.close();
  await driver?.stop();
});

const hint = () => s.textOf('.settings-endpoint');
const flag = async () => (await s.run("return localStorage.getItem('driftmark.mcpLocal');")).ok;

describe('the Local MCP endpoint switch', () => {
  let address;

  test('starts off, and the endpoint it names answers nothing', async () => {
    await s.waitText('.settings-endpoint', 'Off — the endpoint answers nothing.');
    const status = (await s.invoke('mcp_status')).ok;
    assert.equal(status.enabled, false);
    assert.equal((await curl(status.url, INITIALIZE)).status, 404);
  });

  test('switched on, an agent reaches the endpoint at the address the screen shows', async () => {
    await s.click('#settings-mcp');
    await s.waitFor(async () => (await hint())?.startsWith('Point a client at'), 'the endpoint address');
    address = await s.textOf('.settings-endpoint code');
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
    assert.equal(await flag(), '1');

    const answer = await curl(address, INITIALIZE);
    assert.equal(answer.status, 200, answer.body);
    const reply = JSON.parse(answer.body);
    assert.equal(reply.id, 1);
    assert.equal(typeof reply.result.protocolVersion, 'string');
    assert.equal(typeof reply.result.serverInfo.name, 'string');
    const ping = await curl(address, '{"jsonrpc":"2.0","id":"p","method":"ping"}');
    assert.deepEqual([ping.status, JSON.parse(ping.body).result], [200, {}]);
  });

  test('switched off again, the endpoint answers nothing and no flag is kept', async () => {
    await s.click('#settings-mcp');
    await s.waitText('.settings-endpoint', 'Off — the endpoint answers nothing.');
    assert.equal(await flag(), null);
    assert.deepEqual(await curl(address, INITIALIZE), { body: 'not found', status: 404 });
  });
});
