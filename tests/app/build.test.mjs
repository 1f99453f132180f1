// A two-language microblog site built in the real window: its stored items
// projected into the graph, the built-in builder run in the sandbox, and the
// output written to the site's build folder by the host.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startWithModelHost } from './harness.mjs';

const MICROBLOG = { id: 'microblog', name: 'Microblog', source: 'seed' };
const SITE_URL = 'https://notes.example/';

let app;

before(async () => {
  app = await startWithModelHost();
});

after(async () => {
  await app?.stop();
});

test('builds a two-language site through the sandbox and writes it to the site folder', async () => {
  const answer = await app.session.run(
    `const { content, build, invoke } = window.__kelvane;
     const siteId = await content.newSite('Field notes', a[0]);
     await content.updateItem(siteId, siteId, { title: { en: 'Field notes', nl: 'Veldnotities' }, defaultLanguage: 'en', languages: ['en', 'nl'] });
     await content.createItem(siteId, { '@id': 'first', '@type': 'Post', publishedDate: '2026-03-01T09:00:00Z', body: { en: 'A *first* note', nl: 'Een *eerste* notitie' }, octothorpes: ['field'] });
     await content.createItem(siteId, { '@id': 'only-dutch', '@type': 'Post', publishedDate: '2026-03-02T09:00:00Z', body: { nl: 'Alleen in het Nederlands' } });
     await content.createItem(siteId, { '@id': 'draft', '@type': 'Post', body: 'Not yet', draft: true });
     const builder = (await build.listAvailableBuilders()).find((b) => b.source === 'builtin');
     const doc = await build.siteBuildGraph(siteId, a[1]);
     const { files } = await build.buildWithBuilder({ builder, doc, invoke, loadPackage: (b) => build.loadPackage(b) });
     const dir = await invoke('write_site_build', { siteId, files: build.buildFiles(files) });
     return { dir, builder: builder.id, paths: files.map((f) => f.path) };`,
    [MICROBLOG, SITE_URL],
  );
  assert.equal(answer.error, undefined, answer.error);
  const { dir, builder, paths } = answer.ok;
  assert.equal(builder, 'builtin:Microblog@0.4.0');
  for (const path of ['index.html', 'nl/index.html', 'feed.xml', 'nl/feed.xml', 'p/first/index.html', 'nl/p/only-dutch/index.html', '404.html', 'sitemap.xml', 'robots.txt', 'assets/icon.svg']) {
    assert.ok(paths.includes(path), `${path} is built`);
    assert.ok(existsSync(join(dir, path)), `${path} is written`);
  }
  assert.ok(!paths.some((p) => p.includes('draft')), 'the draft is left out');
  const home = readFileSync(join(dir, 'index.html'), 'utf8');
  assert.match(home, /<em>first<\/em>/);
  assert.match(home, /<link rel="canonical" href="https:\/\/notes\.example\/"/);
  // A post with only a Dutch body shows on the English home page, marked as Dutch.
  assert.match(home, /<div class="post-body" lang="nl">\s*<p>Alleen in het Nederlands<\/p>/);
  assert.match(readFileSync(join(dir, 'nl/index.html'), 'utf8'), /<html lang="nl"/);
  assert.match(readFileSync(join(dir, 'robots.txt'), 'utf8'), /Sitemap: https:\/\/notes\.example\/sitemap\.xml/);
  // The package's asset arrives byte for byte.
  const icon = new URL('../../assets/builders/microblog/0.4.0/assets/icon.svg', import.meta.url);
  assert.deepEqual(readFileSync(join(dir, 'assets/icon.svg')), readFileSync(icon));
});
