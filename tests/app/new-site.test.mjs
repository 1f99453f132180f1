// Making a site in the real window: from the home screen through the New Site
// form, with real pointer clicks, into the web view's IndexedDB.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startWithModelHost } from './harness.mjs';

let app;
let s;
before(async () => {
  app = await startWithModelHost();
  s = app.session;
});
after(async () => {
  await app?.stop();
});

const text = (css) => s.run(`return document.querySelector(a[0])?.textContent ?? null;`, [css]);

test('a site made on the New Site screen opens and is kept in the site list', async () => {
  await s.click('a[href="/new"]');
  await s.find('#new-site-title');
  await s.type('input[name="title"]', 'Field Notes');
  await s.waitFor(async () => (await text('.choice-trigger'))?.ok === 'Choose a Model', 'the catalogue');
  await s.click('.choice-trigger');
  await s.click('[role="menuitemradio"]');
  assert.deepEqual(await text('.choice-trigger'), { ok: 'Microblog' });
  await s.click('button[type="submit"]');

  const path = await s.waitFor(async () => {
    const got = await s.run('return location.pathname;');
    return got.ok?.startsWith('/sites/') && got.ok;
  }, 'the new site opened');
  assert.match(path, /^\/sites\/field-notes-[0-9a-f]{6}$/);
  await s.waitFor(async () => (await text('#site-title'))?.ok === 'Field Notes', 'the site title');

  const names = await s.run('return (await indexedDB.databases()).map((d) => d.name);');
  assert.ok(names.ok.includes(`_pouch_driftmark/${path.slice('/sites/'.length)}`), JSON.stringify(names));
});
