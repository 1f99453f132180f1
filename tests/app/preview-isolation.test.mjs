// A page in a preview window is an ordinary web page from the preview server.
// The app's own page must never load there: it would share the app's storage
// without its bridge and take itself for the main window.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { startDriver } from './harness.mjs';

const APP = 'app://kelvane/';
const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const page = (title, body) => `<!doctype html><meta charset="utf-8"><title>${title}</title><body>${body}</body>`;
const FILES = [
  [
    'index.html',
    page(
      'preview',
      `<a id="link" href="${APP}">app</a> <a id="blank" href="${APP}" target="_blank">app in a new window</a>
       <button id="open" onclick="window.opened = window.open('${APP}')">open</button>
       <form id="form" action="${APP}" method="get"><input name="q" value="1"><button id="submit">go</button></form>`,
    ),
  ],
  ['refresh.html', `<!doctype html><meta http-equiv="refresh" content="0;url=${APP}"><title>refresh</title>`],
  ['frame.html', page('frame', `<iframe id="frame" src="${APP}"></iframe>`)],
];

let driver, s, main, site, redirector, redirect;

before(async () => {
  // A loopback server whose answer redirects to the app.
  redirector = createServer((_, res) => res.writeHead(302, { Location: APP }).end());
  await new Promise((ok) => redirector.listen(0, '127.0.0.1', ok));
  redirect = `http://127.0.0.1:${redirector.address().port}/elsewhere`;

  driver = await startDriver();
  s = await driver.session();
  [main] = await s.handles();
  const files = FILES.map(([relPath, text]) => ({ relPath, base64: b64(text) }));
  assert.deepEqual(await s.invoke('open_preview', { siteId: 'my-blog', files, path: null }), { ok: null });
  const handles = await s.waitFor(() => s.handles().then((h) => (h.length === 2 ? h : null)), 'the preview window');
  await s.switchTo(handles.find((h) => h !== main));
  await s.waitFor(async () => (await s.execute('return document.title;')) === 'preview', 'the preview page');
  site = await s.url();
});

after(async () => {
  await s?.close();
  await driver?.stop();
  await new Promise((ok) => redirector?.close(ok) ?? ok());
});

// The host's line for each navigation to app: it refused in a preview window.
const refusals = () => driver.log().split('\n').filter((l) => /^kelvane: window preview-my-blog may not go to app:/.test(l)).length;

// Starts an attempt and waits until the host refused it or the window got there after all.
async function attempt(what, start) {
  const before = refusals();
  await start();
  await s.waitFor(
    async () => refusals() > before || /^app:/i.test(await s.url().catch(() => '')) || (await s.handles()).length > 2,
    `${what} to be refused`,
  );
}

async function assertStillThePreview(title) {
  const url = await s.url();
  assert.ok(url.startsWith(site), `the window shows ${url}`);
  const seen = await s.execute('return { title: document.title, app: typeof window.__kelvane };');
  assert.deepEqual(seen, { title, app: 'undefined' });
  assert.equal((await s.handles()).length, 2, 'no other window opened');
}

const attempts = [
  ['setting location', () => s.execute(`location = ${JSON.stringify(APP)}; return null;`)],
  ['location.replace', () => s.execute(`location.replace(${JSON.stringify(APP)}); return null;`)],
  ['a link click', () => s.click('#link')],
  ['a form', () => s.click('#submit')],
  ['a link to a new window', () => s.click('#blank')],
];
for (const [what, start] of attempts) {
  test(`a preview page cannot show the app by ${what}`, async () => {
    await s.request('POST', '/url', { url: site });
    await attempt(what, start);
    await assertStillThePreview('preview');
  });
}

test('window.open in a preview page opens no window', async () => {
  await s.request('POST', '/url', { url: site });
  // Inside a click, as WebKit drops a window.open that no gesture started.
  await s.click('#open');
  assert.equal(await s.execute("return 'opened' in window ? window.opened : 'no click';"), null);
  await assertStillThePreview('preview');
});

test('a preview page cannot show the app through a refresh or a redirect', async () => {
  await attempt('a refresh', () => s.request('POST', '/url', { url: `${site}refresh.html` }));
  await assertStillThePreview('refresh');
  await s.request('POST', '/url', { url: site });
  await attempt('a redirect', () => s.execute(`location = ${JSON.stringify(redirect)}; return null;`));
  await assertStillThePreview('preview');
});

test('a frame in a preview page cannot show the app', async () => {
  await attempt('a frame', () => s.request('POST', '/url', { url: `${site}frame.html` }));
  await assertStillThePreview('frame');
  // Still the frame's first empty page, readable by its parent; the app's page would not be.
  assert.equal(await s.execute('return document.getElementById("frame").contentDocument?.URL ?? null;'), 'about:blank');
});

test("a preview page cannot read the app's files", async () => {
  await s.request('POST', '/url', { url: site });
  // Even an opaque answer would mean the files were served to this window.
  const got = await s.run(`try { await fetch(${JSON.stringify(APP)}, { mode: 'no-cors' }); return 'served'; } catch (e) { return 'refused'; }`);
  assert.deepEqual(got, { ok: 'refused' });
});

test('the main window still shows the app', async () => {
  await s.switchTo(main);
  assert.equal(await s.url(), APP);
  assert.equal(await s.execute('return typeof window.__kelvane;'), 'object');
});
