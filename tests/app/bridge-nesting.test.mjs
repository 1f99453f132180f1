// A call the host's JSON parser refuses still settles in the page: the host
// answers it under its id with the parser's reason.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startDriver } from './harness.mjs';

let driver, s;
before(async () => {
  driver = await startDriver();
  s = await driver.session();
});
after(async () => {
  await s?.close();
  await driver?.stop();
});

test('a call with an argument nested past the cap is refused, and the bridge goes on', async () => {
  const got = await s.run(`let name = 'deep';
    for (let i = 0; i < 520; i++) name = [name];
    try {
      return { answered: await window.__kelvane.invoke('greet', { name }) };
    } catch (e) {
      return { refused: String(e.message) };
    }`);
  assert.equal(got.error, undefined, got.error);
  assert.match(got.ok.refused ?? JSON.stringify(got.ok), /^bridge: the message is not JSON: .*nesting deeper than 512 levels/);
  assert.match((await s.invoke('greet', { name: 'after' })).ok, /after/);
});
