// Pages the built-in builder makes of posts carrying hostile markup run none
// of it in a preview window: the published site would run it with the pod's
// origin. The site's own scripts still run there.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

import { PACKAGE, ROOT } from '../../builders/microblog/build.mjs';
import { startDriver } from './harness.mjs';

// Each payload marks the page when it runs.
const RUN = `document.documentElement.setAttribute('data-ran', 'yes')`;
const BODIES = {
  script: `Before <script>${RUN}</script> after.`,
  onerror: `<img src="missing.png" onerror="${RUN}">`,
  svg: `<svg onload="${RUN}"><circle r="1"/></svg>`,
  srcdoc: `<iframe srcdoc="<script>parent.${RUN}</script>"></iframe>`,
  link: `<a id="js-link" href="javascript:${RUN}">a link</a> and [another](javascript:${encodeURIComponent(RUN)})`,
  encoded: `<a href="jav&#x61;script&#58;${RUN}">encoded</a>`,
  details: `<details open ontoggle="${RUN}"><summary>s</summary>x</details>`,
  unclosed: `Last words.\n\n<script>${RUN}`,
};

let driver, s, site;

before(async () => {
  const { build } = await import(pathToFileURL(join(ROOT, PACKAGE, 'builder.js')).href);
  const posts = Object.entries(BODIES).map(([id, body], i) => ({
    '@id': id,
    '@type': 'Post',
    publishedDate: `2026-03-${String(10 + i).padStart(2, '0')}T09:00:00Z`,
    body,
  }));
  const { files } = build({ '@context': {}, '@graph': [{ '@id': 'config', '@type': 'Config', title: 'Hostile', defaultLanguage: 'en', languages: ['en'] }, ...posts] });
  const built = files.map((f) => ({ relPath: f.path, base64: Buffer.from(f.body, 'utf8').toString('base64') }));
  driver = await startDriver();
  s = await driver.session();
  const [main] = await s.handles();
  assert.deepEqual(await s.invoke('open_preview', { siteId: 'hostile', files: built, path: null }), { ok: null });
  const handles = await s.waitFor(() => s.handles().then((h) => (h.length === 2 ? h : null)), 'the preview window');
  await s.switchTo(handles.find((h) => h !== main));
  await s.waitFor(async () => (await s.execute('return document.title;')) === 'Hostile', 'the home page');
  site = await s.url();
});

after(async () => {
  await s?.close();
  await driver?.stop();
});

// Once the theme script has shown its button and every image has loaded or
// failed, every handler that could fire on loading has had its chance.
async function settled(what) {
  await s.waitFor(
    () => s.execute(`return document.querySelector('.theme-toggle')?.hidden === false && [...document.images].every((i) => i.complete) && document.readyState === 'complete';`),
    what,
    30000,
  );
}

// Clicks every link of the posts that leads nowhere a browser would load a page from.
const clickScriptLinks = () =>
  s.execute(`
    for (const a of document.querySelectorAll('.post-body a')) if (!/^(https?:|mailto:)/.test(a.href)) a.click();
    return null;`);

test('the home page of hostile posts runs only its own script', async () => {
  await settled('the home page to settle');
  await clickScriptLinks();
  assert.equal(await s.execute(`return document.documentElement.getAttribute('data-ran');`), null);
  assert.match(await s.textOf('.posts'), /Last words\./);
  assert.equal(await s.execute(`return document.querySelectorAll('script:not([type])').length;`), 1, 'the theme script alone');
});

for (const id of Object.keys(BODIES)) {
  test(`the post page of the ${id} post runs none of it`, async () => {
    const page = new URL(`p/${id}/`, site).href;
    await s.request('POST', '/url', { url: page });
    await s.waitFor(async () => (await s.url()) === page, `the ${id} post page`);
    await settled(`the ${id} post page to settle`);
    await clickScriptLinks();
    assert.equal(await s.url(), page, 'still the post page');
    assert.equal(await s.execute(`return document.documentElement.getAttribute('data-ran');`), null);
  });
}
