// Hostile content in the real window: Markdown and rich text that try to
// restyle the page, pose as its controls or leak what it shows bring nothing
// of that into it, and the page's policy still lets its own styles (CodeMirror,
// TipTap, the dialogs' scroll lock) apply while refusing any other.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { CLEAN, inspectPage, leaks, payloadHtml } from '../shared/content-payloads.mjs';
import { startCountingServer } from '../shared/sandbox-escapes.mjs';
import { MODEL_CONTEXT, publishModel, startWithModelHost } from './harness.mjs';

const journal = (host) => ({
  '@context': MODEL_CONTEXT,
  '@graph': [
    {
      '@id': 'journal',
      '@type': 'Ontology',
      label: 'Journal',
      types: ['Entry'],
      config: ['title'],
      version: '1.0.0',
      vocab: 'https://vocab.kelvane.app/vocab/journal#',
      updates: `${host}/journal/versions.json`,
    },
    { '@id': 'Entry', '@type': 'Type', label: 'Entry', pluralLabel: 'Entries', fields: ['title', 'body', 'text'] },
    { '@id': 'title', '@type': 'Field', label: 'Title', range: 'xsd:string', render: 'Text' },
    { '@id': 'body', '@type': 'Field', label: 'Body', range: 'xsd:string', render: 'Markdown' },
    { '@id': 'text', '@type': 'Field', label: 'Text', range: 'rdf:HTML', render: 'RichText' },
  ],
});

let models;
let app;
let s;
let beacon;
before(async () => {
  beacon = await startCountingServer();
  models = mkdtempSync(join(tmpdir(), 'kelvane-models-'));
  app = await startWithModelHost(models);
  publishModel(models, journal(app.modelHost.url), ['Markdown', 'RichText', 'Text']);
  s = app.session;
  await s.request('POST', '/window/rect', { width: 1280, height: 900 });
});
after(async () => {
  await app?.stop();
  await beacon?.close();
  if (models) rmSync(models, { recursive: true, force: true });
});

// What content brought into the view, once its images have been asked for.
async function findings(buttons) {
  await s.waitFor(() => s.execute('return [...document.images].every((img) => img.complete);'), 'the images');
  await s.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const found = await s.execute(`return (${inspectPage})(arguments[0]);`, [buttons]);
  const seen = leaks(beacon.seen());
  beacon.forget();
  return { ...found, beacon: seen };
}

// Navigates inside the page, as its links do.
const go = (path) => s.run('history.pushState(null, "", a[0]); dispatchEvent(new PopStateEvent("popstate"));', [path]);

let site;
test('hostile Markdown and rich text bring no style, controls or requests into the item page or its form', async () => {
  await s.click('a[href="/new"]');
  await s.type('input[name="title"]', 'Hostile');
  await s.waitFor(async () => (await s.textOf('.choice-trigger')) === 'Choose a Model', 'the catalogue');
  await s.click('.choice-trigger');
  await s.clickNamed('[role="menuitemradio"]', 'Journal');
  await s.click('button[type="submit"]');
  await s.waitText('#site-title', 'Hostile');
  site = (await s.path()).slice('/sites/'.length);

  const html = payloadHtml(beacon.url);
  const entry = {
    '@id': 'hostile',
    '@type': 'Entry',
    title: 'Hostile',
    body: `# Hostile\n\n${payloadHtml(beacon.url, '\n\n')}\n\n![control](${beacon.url}/control.png)`,
    text: `<p>Hostile text</p>${html}`,
  };
  const made = await s.run('return await window.__kelvane.content.createItem(a[0], a[1]);', [site, entry]);
  assert.equal(made.error, undefined);
  beacon.forget();

  await go(`/sites/${site}/Entry/hostile`);
  await s.waitText('#item-title', 'Hostile');
  await s.find('.rich-text-view');
  // The control image loads from the beacon: anything content asked for would have gone too.
  await s.waitFor(() => beacon.seen().some((r) => r.includes('/control')), 'the control image');
  assert.deepEqual(await findings(['Edit']), CLEAN, 'the item page');

  await s.clickNamed('button', 'Edit');
  await s.find('.rich-text-input[contenteditable="true"]');
  await s.find('.cm-content');
  assert.deepEqual(await findings(['Save', 'Mention an item']), CLEAN, 'the item form');
});

test("the page's own style elements apply under its policy, and no other style does", async () => {
  const entry = { '@id': 'styled', '@type': 'Entry', title: 'Styled', body: '# Styled', text: '<p>rich</p>' };
  assert.equal((await s.run('return await window.__kelvane.content.createItem(a[0], a[1]);', [site, entry])).error, undefined);
  await go(`/sites/${site}/Entry/styled?edit`);
  // CodeMirror's and TipTap's sheets are style elements of theirs.
  await s.find('.rich-text-input[contenteditable="true"]');
  await s.find('.cm-content');
  const styles = await s.execute(`return {
    codeMirror: getComputedStyle(document.querySelector('.cm-editor')).display,
    tiptap: getComputedStyle(document.querySelector('.ProseMirror')).position,
  };`);
  assert.deepEqual(styles, { codeMirror: 'flex', tiptap: 'relative' });

  // A dialog locks the page's scrolling with a style element of Radix's.
  await s.clickNamed('button', 'Mention an item');
  await s.named('[role="dialog"] h2', 'Mention');
  assert.equal(await s.execute('return getComputedStyle(document.body).overflow;'), 'hidden');

  const tried = await s.run(`
    const style = document.createElement('style');
    style.textContent = 'body { outline: 7px solid red }';
    document.head.append(style);
    const attribute = document.createElement('div');
    attribute.setAttribute('style', 'outline: 7px solid red');
    const cssom = document.createElement('div');
    cssom.style.outline = '7px solid red';
    document.body.append(attribute, cssom);
    await new Promise((r) => requestAnimationFrame(r));
    return {
      element: getComputedStyle(document.body).outlineStyle,
      attribute: getComputedStyle(attribute).outlineStyle,
      cssom: getComputedStyle(cssom).outlineStyle,
    };`);
  assert.deepEqual(tried.ok, { element: 'none', attribute: 'none', cssom: 'solid' });

  // The policy the page runs under: index.html's, and the nonce's added at start.
  const policies = await s.execute(
    `return [...document.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')].map((m) => m.content);`,
  );
  assert.equal(policies.length, 2);
  assert.match(policies[0], /style-src 'self'; style-src-elem 'self' 'unsafe-inline'; style-src-attr 'none';/);
  assert.match(policies[1], /^style-src-elem 'self' 'nonce-[A-Za-z0-9+/]{24}'$/);
});
