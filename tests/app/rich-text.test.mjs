// Rich text in the real window: mentions typed with "@" or picked from the
// toolbar become references, are lifted into their relation, and open the
// item they name. The site's model, with a rich text field, comes from a model
// host on loopback, as a published model would.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { MODEL_CONTEXT, publishModel, startWithModelHost } from './harness.mjs';

// `updates` names the versions feed on the host that serves the model.
const notebook = (host) => ({
  '@context': MODEL_CONTEXT,
  '@graph': [
    {
      '@id': 'notebook',
      '@type': 'Ontology',
      label: 'Notebook',
      types: ['Note'],
      config: ['title'],
      version: '1.0.0',
      vocab: 'https://vocab.kelvane.app/vocab/notebook#',
      updates: `${host}/notebook/versions.json`,
    },
    { '@id': 'Note', '@type': 'Type', label: 'Note', pluralLabel: 'Notes', fields: ['title', 'text', 'mentions'] },
    { '@id': 'title', '@type': 'Field', label: 'Title', range: 'xsd:string', render: 'Text' },
    { '@id': 'text', '@type': 'Field', label: 'Text', range: 'rdf:HTML', render: 'RichText', liftsRefsTo: 'mentions' },
    { '@id': 'mentions', '@type': 'Field', label: 'Mentions', range: 'Note', render: 'Relation', multiple: true },
  ],
});

let models;
let app;
let s;
before(async () => {
  models = mkdtempSync(join(tmpdir(), 'kelvane-models-'));
  app = await startWithModelHost(models);
  // Written once the host's address is known.
  publishModel(models, notebook(app.modelHost.url), ['Relation', 'RichText', 'Text']);
  s = app.session;
  await s.request('POST', '/window/rect', { width: 1280, height: 900 });
});
after(async () => {
  await app?.stop();
  if (models) rmSync(models, { recursive: true, force: true });
});

// `s` is the session of the running application (a relaunch gives a new one).
const named = (css, name, options) => s.named(css, name, options);
const click = (css, name, options) => s.clickNamed(css, name, options);
const button = (name, options) => click('button', name, options);
const typeIn = async (element, text) => s.request('POST', `/element/${element}/value`, { text });

const textOf = (css) => s.textOf(css);
const waitText = (css, expected) => s.waitText(css, expected);
const path = () => s.path();
const dialogOpen = () => s.execute('return !!document.querySelector(\'[role="dialog"]\');');
const readItem = (site, id) => s.readItem(site, id);

async function newNote(title) {
  await button('New Note');
  await waitText('#item-title', 'New Note');
  await typeIn(await s.find('input[name="title"]'), title);
}

async function saveNote(title) {
  await button('Save');
  await waitText('#item-title', title);
  return (await path()).split('/').pop();
}

test('a mention typed with @ or picked from the toolbar becomes a reference, lifted into its relation', async () => {
  await s.execute(`window.__errors = [];
    addEventListener('error', (e) => __errors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => __errors.push(String(e.reason && e.reason.message || e.reason)));`);

  // A site of the published model, and two notes to mention.
  await s.click('a[href="/new"]');
  await s.type('input[name="title"]', 'Commonplace');
  await s.waitFor(async () => (await textOf('.choice-trigger')) === 'Choose a Model', 'the catalogue');
  await s.click('.choice-trigger');
  await click('[role="menuitemradio"]', 'Notebook');
  await s.click('button[type="submit"]');
  await waitText('#site-title', 'Commonplace');
  const site = (await path()).slice('/sites/'.length);
  await click('nav[aria-label="Sidebar"] a', 'Content');
  await s.click(`a[href="/sites/${site}/Note"]`);
  await newNote('Alpha');
  const alpha = await saveNote('Alpha');
  await click('a', 'Notes');
  await newNote('Gamma');
  const gamma = await saveNote('Gamma');
  await click('a', 'Notes');

  // "@" in the text opens the picker; the chosen note takes its place.
  await newNote('Beta');
  const editor = await s.find('.rich-text-input[contenteditable="true"]');
  await s.request('POST', `/element/${editor}/click`, {});
  await typeIn(editor, 'See @');
  await named('[role="dialog"] h2', 'Mention');
  await named('[role="dialog"] h3', '2 items');
  await typeIn(await named('input[type="search"]', 'Search items…', { inDialog: true }), 'alp');
  await named('[role="dialog"] h3', '1 item');
  await click('button.picker-row', 'AlphaNote', { inDialog: true });
  await s.waitFor(async () => !(await dialogOpen()), 'the picker closed');
  await s.find(`.rich-text-input a[data-ref="${alpha}"]`);

  // The toolbar's button mentions too.
  await button('Mention an item');
  await click('button.picker-row', 'GammaNote', { inDialog: true });
  await s.waitFor(async () => !(await dialogOpen()), 'the picker closed');
  await s.find(`.rich-text-input a[data-ref="${gamma}"]`);

  const beta = await saveNote('Beta');
  const saved = await readItem(site, beta);
  assert.equal(saved.text, `<p>See <a data-ref="${alpha}">Alpha</a> <a data-ref="${gamma}">Gamma</a> </p>`);
  assert.deepEqual(saved.mentions, [alpha, gamma]);

  // A reference in the view opens the note it names.
  await click('.rich-text-view a', 'Alpha');
  await s.waitFor(async () => (await path()) === `/sites/${site}/Note/${alpha}`, 'the mentioned note');
  await waitText('#item-title', 'Alpha');

  // Renamed, the note reads by its new title where it is mentioned.
  await button('Edit');
  await typeIn(await s.find('input[name="title"]'), ' prime');
  await saveNote('Alpha prime');
  await click('a', 'Notes');
  await click('a', 'Edit Beta');
  await s.waitFor(
    async () => (await textOf(`.rich-text-input a[data-ref="${alpha}"]`)) === 'Alpha prime',
    'the reference under its new title',
  );
  assert.deepEqual(await s.execute('return window.__errors;'), []);
});
