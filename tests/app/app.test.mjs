import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { binary, sleep, startDriver } from './harness.mjs';

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
// Install links name loopback addresses where nothing listens: checking them fails at once.
const LAUNCH_LINK = 'kelvane://install?ontology=https%3A%2F%2F127.0.0.1%3A9%2Fm.json';
const LATER_LINK = 'kelvane://install?builder=https%3A%2F%2F127.0.0.1%3A9%2Fb.json';
const page = (body) => `<!doctype html><meta charset="utf-8"><title>t</title><body>${body}</body>`;

let driver;
before(async () => {
  driver = await startDriver();
});
after(async () => {
  await driver?.stop();
});

describe('the main window', () => {
  let s;
  before(async () => {
    s = await driver.session([LAUNCH_LINK]);
  });
  after(async () => {
    await s?.close();
  });

  test('shows the embedded page from app://kelvane/ with its window controls', async () => {
    assert.match(await s.url(), /^app:\/\/kelvane\//);
    const labels = await s.waitFor(
      () => s.execute(`return [...document.querySelectorAll('button[aria-label]')].map((b) => b.getAttribute('aria-label'));`)
        .then((l) => (l.length >= 3 ? l : null)),
      'the window controls',
    );
    assert.deepEqual(labels.slice(0, 3), ['Close', 'Minimize', 'Maximize']);
    const rect = await s.request('GET', '/window/rect');
    assert.deepEqual([rect.width, rect.height], [800, 600]);
  });

  test('calls host commands through the bridge', async () => {
    const greeting = await s.invoke('greet', { name: 'Ada' });
    assert.match(greeting.ok, /Ada/);
    assert.deepEqual(await s.invoke('platform_kind'), { ok: 'desktop' });
    assert.deepEqual(await s.invoke('default_builders'), { ok: [] });
    assert.deepEqual(await s.invoke('nope'), { error: 'command nope not found' });
    assert.deepEqual(await s.invoke('greet', { name: 3 }), { error: 'command greet: argument name must be text' });
  });

  test('keeps the member order of answers and settings', async () => {
    const emitted = await s.run(`
      const got = new Promise((r) => window.__kelvane.listen('order-check', r));
      await window.__kelvane.emit('order-check', { zeta: 1, alpha: 2, mid: 3 });
      return Object.keys(await got);`);
    assert.deepEqual(emitted.ok, ['zeta', 'alpha', 'mid']);
    const settings = await s.execute('return window.__KELVANE_SETTINGS__.modelHost;');
    assert.equal(settings, 'https://models.kelvane.app');
    // Only the window labelled "main" synchronises; the page learns its label from the host.
    assert.equal(await s.execute('return window.__KELVANE_WINDOW__.label;'), 'main');
  });

  test('the opener refuses an ftp: URL', async () => {
    assert.deepEqual(await s.invoke('opener_open_url', { url: 'ftp://example.org/file' }), {
      error: 'open ftp://example.org/file: only http, https, mailto and tel links can be opened',
    });
  });

  test('a sandboxed frame in the main page cannot reach the host', async () => {
    // The page's policy lets no inline script run in a frame, so the probe runs
    // there through WebDriver, in the frame's own world.
    await s.run(`
      const frame = document.createElement('iframe');
      frame.id = 'probe';
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<p>probe</p>';
      const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
      document.body.appendChild(frame);
      await loaded;`);
    const frame = await s.find('#probe');
    await s.request('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    let result;
    try {
      result = await s.run(`
        const report = {};
        report.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvane);
        report.relay = typeof window.__kelvaneRelay;
        report.settings = typeof window.__KELVANE_SETTINGS__;
        try { parent.document.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: '{}' })); report.parent = 'reached'; }
        catch (e) { report.parent = 'blocked'; }
        let replied = false;
        document.addEventListener('kelvane:reply', () => { replied = true; });
        document.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: JSON.stringify({ id: 1, cmd: 'greet', args: { name: 'x' } }) }));
        await new Promise((r) => setTimeout(r, 1000));
        report.replied = replied;
        return report;`);
    } finally {
      await s.request('POST', '/frame/parent', {});
      await s.run(`document.getElementById('probe')?.remove();`);
    }
    assert.deepEqual(result.ok, { handler: 'undefined', relay: 'undefined', settings: 'undefined', parent: 'blocked', replied: false });
  });

  test('the page lets no injected script run', async () => {
    const got = await s.run(`
      window.__ran = [];
      const host = document.createElement('div');
      host.innerHTML = '<img src="data:," onerror="window.__ran.push(1)">';
      document.body.appendChild(host);
      const script = document.createElement('script');
      script.textContent = 'window.__ran.push(2)';
      document.body.appendChild(script);
      await new Promise((r) => setTimeout(r, 300));
      host.remove();
      script.remove();
      return window.__ran;`);
    assert.deepEqual(got.ok, []);
  });

  test('the launch link is available to the page', async () => {
    assert.deepEqual(await s.invoke('deep_link_get_current'), { ok: [LAUNCH_LINK] });
  });

  test('the launch link opens the Install screen', async () => {
    const where = await s.waitFor(async () => {
      const got = await s.run('return location.pathname + location.search;');
      return got.ok?.startsWith('/install') && got.ok;
    }, 'the Install screen');
    assert.equal(where, '/install?ontology=' + encodeURIComponent('https://127.0.0.1:9/m.json'));
    await s.find('#install-title');
  });

  test('a link opened while running reaches the page as an event', async () => {
    await s.run(`window.__links = []; await window.__kelvane.listen('deep-link://new-url', (p) => window.__links.push(...p));`);
    const second = spawnSync(binary, [LATER_LINK], {
      env: driver.env,
      timeout: 20000,
    });
    assert.equal(second.status, 0, String(second.stderr));
    const links = await s.waitFor(() => s.execute('return window.__links.length ? window.__links : null;'), 'the link');
    assert.deepEqual(links, [LATER_LINK]);
    // The shell opens it on the Install screen too.
    await s.waitFor(async () => (await s.run('return location.search;')).ok === '?builder=' + encodeURIComponent('https://127.0.0.1:9/b.json'), 'the builder link');
    // Nothing answers there: the check fails and offers to try again.
    await s.waitFor(async () => (await s.run(`return document.body.textContent.includes("Try again");`)).ok, 'the failed check');
  });
});

describe('preview windows', () => {
  let s, main;
  before(async () => {
    s = await driver.session();
    [main] = await s.handles();
  });
  after(async () => {
    await s?.close();
  });

  const preview = (files, path) =>
    s.invoke('open_preview', { siteId: 'my-blog', files: files.map(([relPath, text]) => ({ relPath, base64: b64(text) })), path });

  async function previewHandle() {
    const handles = await s.waitFor(() => s.handles().then((h) => (h.length === 2 ? h : null)), 'the preview window');
    return handles.find((h) => h !== main);
  }
  const bodyText = () => s.execute('return document.body ? document.body.innerText : "";');

  test('open_preview opens a window that shows the sent page from the preview server', async () => {
    assert.deepEqual(await preview([['index.html', page('<h1>first</h1>')], ['about.html', page('about')]]), { ok: null });
    const handle = await previewHandle();
    await s.switchTo(handle);
    await s.waitFor(() => bodyText().then((t) => t.includes('first')), 'the first page');
    assert.match(await s.url(), /^http:\/\/127\.0\.0\.1:\d+\/my-blog\/$/);
    assert.equal(await s.execute('return document.title;'), 't');
  });

  test('a preview window cannot call any command', async () => {
    const [handle] = (await s.handles()).filter((h) => h !== main);
    await s.switchTo(handle);
    const report = await s.run(`
      const replied = new Promise((r) => { document.addEventListener('kelvane:reply', () => r(true)); setTimeout(() => r(false), 1000); });
      document.dispatchEvent(new CustomEvent('kelvane:invoke', { detail: JSON.stringify({ id: 1, cmd: 'greet', args: { name: 'x' } }) }));
      return {
        handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvane),
        settings: typeof window.__KELVANE_SETTINGS__,
        replied: await replied,
      };`);
    assert.deepEqual(report.ok, { handler: 'undefined', settings: 'undefined', replied: false });
  });

  test('a second open_preview reloads the window, and a page argument moves it there', async () => {
    await s.switchTo(main);
    assert.deepEqual(await preview([['index.html', page('<h1>second</h1>')], ['about.html', page('about us')]]), { ok: null });
    const handle = await previewHandle();
    await s.switchTo(handle);
    await s.waitFor(() => bodyText().then((t) => t.includes('second')), 'the reloaded page');
    await s.switchTo(main);
    await preview([['index.html', page('<h1>second</h1>')], ['about.html', page('about us')]], 'about.html');
    await s.switchTo(handle);
    await s.waitFor(() => s.url().then((u) => u.endsWith('/my-blog/about.html')), 'the about page');
    assert.equal((await s.handles()).length, 2, 'still one preview window');
  });

  test('closing the main window leaves the preview window running', async () => {
    await s.switchTo(main);
    await s.execute(`window.__kelvane.invoke('window_close'); return null;`).catch(() => {});
    await s.waitFor(() => s.handles().then((h) => (h.length === 1 ? h : null)), 'the main window to close');
    const [left] = await s.handles();
    await s.switchTo(left);
    await sleep(200);
    assert.match(await s.url(), /\/my-blog\/about\.html$/);
  });
});
