// The media library in the real window, signed in to a Solid server on
// loopback: a PNG picked on the Media screen of a public site (WebDriver's
// keys into the file input stand in for the file dialog) becomes an Image card
// whose picture the window loads from the pod, anybody can read it, and
// deleting the uploaded file removes it; then an upload from a relation's
// picker is chosen for the field. One launch; the steps follow one another.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startWithPod } from './sign-in.mjs';

const SERVICES = { id: 'professional-services', name: 'Professional Services', source: 'seed' };
// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg==', 'base64');

let stack;
let s;
let files;
let siteId;
let media;
let image;

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'kelvane-media-'));
  writeFileSync(join(files, 'heron.png'), PNG);
  writeFileSync(join(files, 'egret.png'), PNG);
  stack = await startWithPod();
  s = stack.app.session;
  await s.keepErrors();
  await stack.signIn();
});

after(async () => {
  await stack?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

async function go(path, titleId) {
  await s.run(`history.pushState(null, '', a[0]); dispatchEvent(new PopStateEvent('popstate'));`, [path]);
  await s.find(`section[aria-labelledby="${titleId}"]`);
}

const images = async () => (await s.run('return (await window.__kelvane.content.listItems(a[0])).filter((d) => d["@type"] === "Image");', [siteId])).ok;

// Picks a file as the file dialog would: its path typed into the file input.
async function pick(inputCss, file) {
  await s.request('POST', `/element/${await s.find(inputCss)}/value`, { text: join(files, file) });
}

const anonymous = async (url) => {
  const res = await fetch(url);
  return { status: res.status, bytes: Buffer.from(await res.arrayBuffer()) };
};

test('an image picked on the Media screen of a public site becomes an Image card, readable by anybody', async () => {
  const made = await s.run(
    `const { content } = window.__kelvane;
     const siteId = await content.newSite('Studio', a[0]);
     await content.updateItem(siteId, siteId, { public: true });
     return siteId;`,
    [SERVICES],
  );
  assert.equal(made.error, undefined, made.error);
  siteId = made.ok;
  media = `${stack.account.pod}driftmark-media/${siteId}/`;

  await go(`/sites/${siteId}/media`, 'media-title');
  await s.named('p', 'No images yet. Uploaded images live in your pod and survive every republish.');
  await s.named('button', 'Upload…');
  await pick('input[type="file"][accept="image/*"]', 'heron.png');
  await s.named('.uploads li [role="img"]', 'Uploaded');
  assert.equal(await s.textOf('.uploads .upload-name'), 'heron.png');
  await s.find('.media-card');

  [image] = await s.waitFor(async () => ((await images())?.length === 1 ? images() : null), 'the Image item');
  assert.equal(image.alt, '');
  assert.match(image.file, new RegExp(`^${media.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}[0-9a-f-]{36}\\.png$`));
  const read = await anonymous(image.file);
  assert.equal(read.status, 200);
  assert.deepEqual(read.bytes, PNG);
  // The window's policy lets the picture in from the pod.
  await s.waitFor(
    () => s.execute('const img = document.querySelector(".media-card img"); return !!img && img.complete && img.naturalWidth === 1;'),
    'the picture to load in the window',
  );
  await s.settle();
});

test('deleting the uploaded file removes it from the pod; the Image item stays', async () => {
  await s.clickNamed('.media-card button', 'Delete the uploaded file');
  await s.find('[role="alertdialog"]');
  assert.equal(
    await s.textOf('[role="alertdialog"] .dialog-text'),
    'Delete the uploaded file for good? The image item stays, but its reference breaks — pages that show it lose the picture. This can\'t be undone.',
  );
  await s.clickNamed('[role="alertdialog"] button', 'Delete');
  assert.equal(await s.notification('File deleted'), "The image item still points at it — delete that too if it's done.");
  assert.equal((await anonymous(image.file)).status, 404);
  assert.equal((await images()).length, 1);
  await s.find('.media-card');
  await s.settle();
});

test("an image uploaded from an image field's picker is chosen for the field", async () => {
  await go(`/sites/${siteId}/Service/s1?edit`, 'item-title');
  await s.clickNamed('button', 'Add Image…');
  await s.named('[role="dialog"] .picker-row', 'Upload image…');
  await pick('[role="dialog"] input[type="file"]', 'egret.png');
  // A single relation: the picker closes on the new item, which the field now holds.
  const chosen = await s.waitFor(
    () => s.execute('return document.querySelector(".chip") ? document.querySelector(\'.relation input[type="hidden"][name="image"]\').value : null;'),
    'the chip of the uploaded image',
  );
  const all = await images();
  assert.equal(all.length, 2);
  const egret = all.find((d) => d['@id'] !== image['@id']);
  assert.equal(chosen, egret['@id']);
  assert.equal(await s.execute('return document.querySelector(\'[role="dialog"]\');'), null, 'the picker closed');
  assert.equal((await anonymous(egret.file)).status, 200);
  await s.settle();
});
