// Writing content in the real window: a site from the New Site screen, a
// second language on its Config screen, two items written through the item
// form in both languages and related through the picker, all with real clicks
// and keys into the web view's IndexedDB; then the application is closed and
// started again on the same data folder and the content is still there.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startWithModelHost } from './harness.mjs';

const ESCAPE = '\uE00C';
const BACKSPACE = '\uE003';

let app;
let s;
before(async () => {
  app = await startWithModelHost();
  s = app.session;
});
after(async () => {
  await app?.stop();
});

// Failures the page does not show: script errors and rejected promises.
const watchErrors = () =>
  s.execute(`window.__errors = [];
    addEventListener('error', (e) => __errors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => __errors.push(String(e.reason && e.reason.message || e.reason)));`);
const pageErrors = () => s.execute('return window.__errors;');

// `s` is the session of the running application (a relaunch gives a new one).
const named = (css, name, options) => s.named(css, name, options);
const click = (css, name, options) => s.clickNamed(css, name, options);

const button = (name, options) => click('button', name, options);

// The control of the label reading `label`.
async function field(label) {
  const found = await s.waitFor(
    () =>
      s.execute(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control ?? null;`,
        [label],
      ),
    `the field "${label}"`,
  );
  return Object.values(found)[0];
}
const typeInto = async (label, text) => s.request('POST', `/element/${await field(label)}/value`, { text });

const pressEscape = () =>
  s.request('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: ESCAPE }, { type: 'keyUp', value: ESCAPE }] }],
  });

const textOf = (css) => s.textOf(css);
const waitText = (css, expected) => s.waitText(css, expected);
const path = () => s.path();
const readItem = (site, id) => s.readItem(site, id);
// Writes land after the click: poll the stored document.
const storedWhen = (site, id, check, what) =>
  s.waitFor(async () => {
    const doc = await readItem(site, id).catch(() => undefined);
    return check(doc) && doc;
  }, what);
const sectionText = (label) => textOf(`.item-view section[aria-label="${label}"]`);
const chips = () => s.execute('return [...document.querySelectorAll(".chip")].map((c) => c.querySelector(".chip-open, .chip-text")?.textContent);');

const TITLE = 'Harbour Studio';
// What the journey made, checked again after the restart.
const made = {};

test('a site, a second language and two related items, written through the screens', async () => {
  await s.request('POST', '/window/rect', { width: 1280, height: 900 });
  await watchErrors();

  // The New Site screen.
  await s.click('a[href="/new"]');
  await s.find('#new-site-title');
  await s.type('input[name="title"]', TITLE);
  await s.waitFor(async () => (await textOf('.choice-trigger')) === 'Choose a Model', 'the catalogue');
  await s.click('.choice-trigger');
  await click('[role="menuitemradio"]', 'Professional Services');
  await s.click('button[type="submit"]');
  const sitePath = await s.waitFor(async () => /^\/sites\/[^/]+$/.test(await path()) && (await path()), 'the new site');
  const site = sitePath.slice('/sites/'.length);
  made.site = site;
  await waitText('#site-title', TITLE);

  // Dutch beside English, on the Config screen.
  await click('nav[aria-label="Sidebar"] a', 'Config');
  await typeInto('Add a language', 'nl');
  await button('Save languages');
  await named('[role="radio"]', 'nl');
  const config = await storedWhen(site, site, (d) => d?.languages?.length === 2, 'the languages saved');
  assert.deepEqual(config.languages, ['en', 'nl']);
  assert.equal(config.ontology, 'professional-services');

  // A type list from the sidebar's Content, and a new item in English.
  await click('nav[aria-label="Sidebar"] a', 'Content');
  await s.click(`a[href="/sites/${site}/Service"]`);
  await button('New Service');
  await waitText('#item-title', 'New Service');
  await typeInto('Title', 'Audits');
  await typeInto('Summary', 'Checks of your books.');
  await button('Save');
  await waitText('#item-title', 'Audits');
  const audits = (await path()).split('/').pop();
  made.audits = audits;
  assert.match(audits, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(
    { title: (await readItem(site, audits)).title, summary: (await readItem(site, audits)).summary },
    { title: 'Audits', summary: 'Checks of your books.' },
  );

  // The same item in Dutch: the English title is only the placeholder.
  await button('Dutch');
  await button('Edit');
  await waitText('#item-title', 'Edit Service');
  const dutchTitle = await s.execute(
    'const i = document.querySelector(\'input[name="title"]\'); return i && { value: i.value, placeholder: i.placeholder };',
  );
  assert.deepEqual(dutchTitle, { value: '', placeholder: 'Audits' });
  assert.equal(
    await textOf('[data-field="title"] .field-note'),
    'Not translated — showing the English value as a placeholder',
  );
  await typeInto('Title', 'Controles');
  await typeInto('Summary', 'Controle van uw boeken.');
  await button('Save');
  await waitText('#item-title', 'Controles');
  assert.equal(await sectionText('Summary'), 'SummaryControle van uw boeken.');
  const bilingual = await readItem(site, audits);
  assert.deepEqual(bilingual.title, { en: 'Audits', nl: 'Controles' });
  assert.deepEqual(bilingual.summary, { en: 'Checks of your books.', nl: 'Controle van uw boeken.' });
  made.auditsDoc = bilingual;

  // A second item in English, related to the first through the picker.
  await click('a', 'Services');
  await button('English');
  await button('New Service');
  await waitText('#item-title', 'New Service');
  await typeInto('Title', 'Coaching');
  await button('Add Related…');
  await named('[role="dialog"] h3', '1 match');
  const search = await named('input[type="search"]', 'Search Related…', { inDialog: true });
  await s.request('POST', `/element/${search}/value`, { text: 'zz' });
  await named('[role="dialog"] h3', 'No matches');
  // Backspaces, as a user would: WebDriver's clear sets the value from script,
  // which a controlled input never hears of.
  await s.request('POST', `/element/${search}/value`, { text: BACKSPACE + BACKSPACE + 'AUD' });
  await named('[role="dialog"] h3', '1 match');
  await click('button.picker-row', 'AuditsService', { inDialog: true });
  await named('[role="dialog"] h3', 'Selected · 1');
  await pressEscape();
  await s.waitFor(async () => !(await s.execute('return !!document.querySelector(\'[role="dialog"]\');')), 'the picker closed');
  assert.deepEqual(await chips(), ['Audits']);
  await button('Save');
  await waitText('#item-title', 'Coaching');
  const coaching = (await path()).split('/').pop();
  made.coaching = coaching;
  const related = await readItem(site, coaching);
  assert.equal(related.title, 'Coaching');
  assert.deepEqual(related.related, [audits]);
  made.coachingDoc = related;

  // View mode shows the relation by the related item's title.
  assert.match(await sectionText('Related'), /Audits/);
  assert.equal(await textOf('.item-id code'), coaching);
  assert.deepEqual(await pageErrors(), []);
});

test('after closing and starting the application again, the site and its items are still there', async () => {
  assert.ok(made.coaching, 'the journey above made the content');
  const before = app.driver.applications();
  s = await app.relaunch();
  const now = app.driver.applications();
  assert.equal(now.length, 1);
  assert.ok(!before.includes(now[0]), 'a new process');
  await watchErrors();
  await s.request('POST', '/window/rect', { width: 1280, height: 900 });

  // Listed on the home screen, and opened from there.
  await s.click(`a[href="/sites/${made.site}"]`);
  await waitText('#site-title', TITLE);
  await click('nav[aria-label="Sidebar"] a', 'Content');
  await s.click(`a[href="/sites/${made.site}/Service"]`);
  await named('a', 'View Audits');
  await click('a', 'View Coaching');
  await waitText('#item-title', 'Coaching');
  assert.match(await sectionText('Related'), /Audits/);

  // The stored documents are the ones written before, revision included.
  assert.deepEqual(await readItem(made.site, made.coaching), made.coachingDoc);
  assert.deepEqual(await readItem(made.site, made.audits), made.auditsDoc);
  const config = await readItem(made.site, made.site);
  assert.deepEqual(config.languages, ['en', 'nl']);

  // The Dutch values are kept too: the editing language starts at the default again.
  await click('a', 'Services');
  await click('a', 'View Audits');
  await waitText('#item-title', 'Audits');
  await button('Dutch');
  await waitText('#item-title', 'Controles');
  assert.equal(await sectionText('Summary'), 'SummaryControle van uw boeken.');
  assert.deepEqual(await pageErrors(), []);
});
