// A microblog site built, previewed and published from the real window,
// signed in to a Solid server on loopback: the built-in builder copied into
// the pod, the build folder, the preview window, and who can read the pod's
// copy as the visibility switch changes. One application launch for the file;
// the steps follow one another on the same site.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { startStaticHost } from '../../tools/static-host.mjs';
import { startWithPod } from './sign-in.mjs';

const MICROBLOG = { id: 'microblog', name: 'Microblog', source: 'seed' };
const FIRST = 'First light over the marsh';
const SECOND = 'Second note from the dyke';
const VISIBILITY = 'Public site — anyone can read the published files';
const BUILTIN = new URL('../../assets/builders/microblog/0.4.0/', import.meta.url);

let stack;
let builders;
let s;
let main;
let siteId;
let container;
let buildDir;

before(async () => {
  // Update feeds and pins name the published builder host; its copy is served here instead.
  builders = await startStaticHost(fileURLToPath(new URL('../../hosting/builders/', import.meta.url)));
  stack = await startWithPod({ settings: { KELVANE_BUILDER_PUBLISHER_HOST: builders.url } });
  s = stack.app.session;
  [main] = await s.handles();
  // The page logs what it fails at, also what it shows no notification for.
  await s.keepErrors();
  await stack.signIn();
});

after(async () => {
  await stack?.stop();
  await builders?.close();
});

// The screen shown last: its buttons are looked for there, never in one still on its way out.
let screen;
async function go(path, titleId) {
  await s.run(`history.pushState(null, '', a[0]); dispatchEvent(new PopStateEvent('popstate'));`, [path]);
  screen = `section[aria-labelledby="${titleId}"]`;
  await s.find(screen);
}
const site = () => s.readItem(siteId, siteId);

const ELEMENT = 'element-6066-11e4-a94c-4a4b0d4f4c10';
const enabled = (id, what) =>
  s.waitFor(() => s.execute('return !arguments[0].disabled;', [{ [ELEMENT]: id }]), `${what} to be enabled`, 20000);

// A button found by its name, clicked once it can be used.
async function press(name) {
  const id = await s.named(`${screen} button`, name);
  await enabled(id, `"${name}"`);
  await s.request('POST', `/element/${id}/click`, {});
}

// The visibility switch, clicked once it can be used: on its label's text, or on itself.
async function flipVisibility({ onLabel }) {
  const control = await s.find('[role="switch"]');
  await enabled(control, 'the visibility switch');
  const target = onLabel ? await s.named('label.switch-row span', VISIBILITY) : control;
  await s.request('POST', `/element/${target}/click`, {});
}

// What anybody without an account gets for a URL.
async function anonymous(url) {
  const res = await fetch(url);
  return { status: res.status, text: await res.text() };
}

async function previewWindow() {
  const handles = await s.waitFor(() => s.handles().then((h) => (h.length === 2 ? h : null)), 'the preview window');
  return handles.find((h) => h !== main);
}

async function inPreview(fn) {
  await s.switchTo(await previewWindow());
  try {
    return await fn();
  } finally {
    await s.switchTo(main);
  }
}

// The files of a build folder, as paths under it; the pod gets all but .well-known/.
const builtFiles = (dir) =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => relative(dir, join(e.parentPath ?? e.path, e.name)))
    .filter((p) => !p.startsWith('.well-known/'));

const previewText = () => s.execute('return document.body ? document.body.innerText : "";');

test('signed in, choosing the built-in builder copies it into the pod and makes the copy the site builder', async () => {
  const made = await s.run(
    `const { content } = window.__kelvane;
     const siteId = await content.newSite('Field notes', a[0]);
     await content.createItem(siteId, { '@id': 'first-light', '@type': 'Post', publishedDate: '2026-03-01T09:00:00Z', body: { en: a[1] } });
     await content.createItem(siteId, { '@id': 'second', '@type': 'Post', publishedDate: '2026-03-02T09:00:00Z', body: { en: a[2] } });
     return siteId;`,
    [MICROBLOG, FIRST, SECOND],
  );
  assert.equal(made.error, undefined, made.error);
  siteId = made.ok;
  container = `${stack.account.pod}driftmark-sites/${siteId}/`;

  await go(`/sites/${siteId}/build`, 'build-title');
  const trigger = '[aria-label="Builder"] .choice-trigger';
  await s.named(trigger, 'Choose a builder');
  await s.click(trigger);
  await s.clickNamed('[role="menuitemradio"]', 'Microblog 0.4.0 · built-in');

  const folder = `${stack.account.pod}driftmark-builders/microblog/0.4.0/`;
  const manifest = `${folder}driftmark.builder.json`;
  const config = await s.waitFor(async () => {
    const doc = await site();
    return doc?.builder === manifest ? doc : null;
  }, 'the pod copy to become the site builder', 30000);
  const bundled = readFileSync(new URL('driftmark.builder.json', BUILTIN));
  // The site is pinned to the bundled manifest's bytes.
  assert.equal(config.builderIntegrity, `sha256-${createHash('sha256').update(bundled).digest('base64')}`);
  // The copy is the bundled package byte for byte, and anybody can fetch it to rebuild the site.
  const copied = await fetch(manifest);
  assert.equal(copied.status, 200);
  assert.deepEqual(Buffer.from(await copied.arrayBuffer()), bundled);
  const { files } = JSON.parse(bundled.toString('utf8'));
  for (const path of Object.keys(files)) {
    const res = await fetch(folder + path);
    assert.equal(res.status, 200, `${path} is in the pod copy`);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), readFileSync(new URL(path, BUILTIN)), `${path} is copied as bundled`);
  }
  await s.settle();
});

test('Build writes the site, built for its pod address, to the site build folder', async () => {
  await press('Build');
  const description = await s.notification('Built');
  const [, count, dir] = description.match(/^(\d+) files → (.+)$/) ?? [];
  assert.ok(dir, `"${description}" names the files and the folder`);
  buildDir = dir;
  assert.equal(Number(count), builtFiles(dir).length);
  for (const path of ['index.html', 'p/first-light/index.html', 'p/second/index.html', 'feed.xml', 'sitemap.xml', '404.html']) {
    assert.ok(existsSync(join(dir, path)), `${path} is written`);
  }
  const home = readFileSync(join(dir, 'index.html'), 'utf8');
  assert.ok(home.includes(FIRST) && home.includes(SECOND), 'the home page shows both posts');
  // Signed in, the site is built for the address it is published at.
  assert.ok(home.includes(`<link rel="canonical" href="${container}"`), 'canonical link to the pod copy');
  assert.equal(typeof (await site()).builtAt, 'string');
  await s.settle();
});

test('Preview opens the built home page in the preview window, and an item page opens its own page', async () => {
  await press('Preview');
  await inPreview(async () => {
    await s.waitFor(() => previewText().then((t) => t.includes(FIRST) && t.includes(SECOND)), 'the home page in the preview');
    assert.match(await s.url(), new RegExp(`^http://127\\.0\\.0\\.1:\\d+/${siteId}/(index\\.html)?$`));
  });

  await go(`/sites/${siteId}/Post/second`, 'item-title');
  await press('Preview');
  await inPreview(async () => {
    await s.waitFor(() => s.url().then((u) => u.includes(`/${siteId}/p/second/`)), "the item's page");
    const text = await s.waitFor(() => previewText().then((t) => (t.includes(SECOND) ? t : null)), "the item's text");
    assert.ok(!text.includes(FIRST), 'only that post is on its page');
  });
  assert.equal((await s.handles()).length, 2, 'one preview window');
  await s.settle();
});

test('Publish uploads the site to the pod, private until the site is made public', async () => {
  await go(`/sites/${siteId}/publish`, 'publish-title');
  const home = join(buildDir, 'index.html');
  const writtenAt = statSync(home).mtimeMs;
  await press('Publish');
  assert.equal(await s.notification('Published'), `${builtFiles(buildDir).length} files → ${container}`);
  // The preview was built for the same address and nothing changed since: its files went up as they were.
  assert.equal(statSync(home).mtimeMs, writtenAt, 'no second build');
  const config = await site();
  assert.equal(config.published, container);
  assert.equal(config.publishedAt, config.builtAt);
  await s.waitText('section[aria-label="History"] a', `${container}index.html`);
  // Not public yet: the files are there for the owner only.
  for (const path of ['index.html', '.well-known/site.json']) {
    const { status } = await anonymous(container + path);
    assert.ok([401, 403].includes(status), `${path} answers ${status} to anybody`);
  }
  await s.settle();
});

test('the visibility switch lets anybody read the published files, and takes that back', async () => {
  const switchState = () => s.run(`return document.querySelector('[role="switch"]')?.getAttribute('aria-checked') ?? null;`).then((r) => r.ok);
  assert.equal(await switchState(), 'false');
  await flipVisibility({ onLabel: true });
  await s.notification('Site is public');
  assert.equal(await switchState(), 'true');
  assert.equal((await site()).public, true);
  const home = await anonymous(`${container}index.html`);
  assert.equal(home.status, 200);
  assert.ok(home.text.includes(FIRST), 'the published home page shows the post');
  assert.equal((await anonymous(`${container}p/second/index.html`)).status, 200);
  const marker = await anonymous(`${container}.well-known/site.json`);
  assert.equal(marker.status, 200);
  assert.equal(typeof JSON.parse(marker.text).published, 'string');
  await s.settle();

  await flipVisibility({ onLabel: false });
  await s.notification('Site is private');
  assert.equal(await switchState(), 'false');
  assert.equal((await site()).public, false);
  for (const path of ['index.html', 'p/second/index.html', '.well-known/site.json']) {
    const { status } = await anonymous(container + path);
    assert.ok([401, 403].includes(status), `${path} answers ${status} to anybody`);
  }
  await s.settle();
});

test('the site overview shows when the site was published, and where', async () => {
  await go(`/sites/${siteId}`, 'site-title');
  const row = await s.waitFor(
    () =>
      s
        .run(
          `const title = [...document.querySelectorAll('.row-title')].find((t) => t.textContent.startsWith('Published '));
           return title ? { title: title.textContent, link: title.parentElement.querySelector('a')?.textContent } : null;`,
        )
        .then((r) => r.ok),
    'the published row',
  );
  const { publishedAt } = await site();
  const shown = await s.run('return new Date(a[0]).toLocaleString();', [publishedAt]);
  assert.equal(row.title, `Published ${shown.ok}`);
  assert.equal(row.link, `${container}index.html`);
  const rows = await s.run(`return [...document.querySelectorAll('.row')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim());`);
  assert.ok(rows.ok.includes('Publishing Pod'), JSON.stringify(rows.ok));
  // The address opens in the system browser.
  await s.clickNamed(`${screen} a`, `${container}index.html`);
  assert.equal(await stack.browser.nextUrl(), `${container}index.html`);
  await s.settle();
});
