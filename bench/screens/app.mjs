// The content screens in the real application through WebKitWebDriver, timed
// in the page by the same kit as the Chromium run. The shipped models only: so
// no form with every field kind and no rich text here (no shipped type has a
// rich text field). Run under a display and a session bus; see run.sh.
import { startDriver } from '../../tests/app/harness.mjs';
import {
  EMPTY_ROUTE,
  SERVICE,
  SERVICE_RELATED,
  kitSource,
  navigationRows,
  post,
  report,
  runNavigations,
  setting,
  typeInto,
  typedText,
} from './kit.mjs';

const ITEMS = setting('ITEMS', 1000);
const RUNS = setting('RUNS', 20);
const WARMUP = setting('WARMUP', 2);
const TYPED = setting('TYPED', 50);
const BATCH = 100;

async function ok(answer, what) {
  const got = await answer;
  if (got && typeof got === 'object' && 'error' in got) throw new Error(`${what}: ${got.error}`);
  return got?.ok;
}

async function makeSites(s) {
  const make = (title, id, name) =>
    ok(s.run('return await window.__kelvane.content.newSite(a[0], { id: a[1], name: a[2], source: "seed" });', [title, id, name]), `newSite ${id}`);
  const create = (site, docs) =>
    ok(s.run('await Promise.all(a[1].map((d) => window.__kelvane.content.createItem(a[0], d))); return true;', [site, docs]), 'createItem');
  const blog = await make('Bench blog', 'microblog', 'Microblog');
  const started = Date.now();
  for (let from = 0; from < ITEMS; from += BATCH) {
    await create(blog, Array.from({ length: Math.min(BATCH, ITEMS - from) }, (_, k) => post(from + k)));
    process.stdout.write(`\r  posts ${Math.min(from + BATCH, ITEMS)}/${ITEMS}`);
  }
  console.log(` (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  const services = await make('Bench practice', 'professional-services', 'Professional Services');
  await create(services, [...SERVICE_RELATED, SERVICE]);
  return { blog, services };
}

const driver = await startDriver();
let s;
try {
  s = await driver.session();
  await s.request('POST', '/timeouts', { script: 120000 });
  await s.waitFor(() => s.execute('return "__kelvane" in window && document.readyState === "complete";'), 'the page to start', 30000);
  console.log(`the application: a site of ${ITEMS} Posts, made through the page's content layer in batches of ${BATCH}`);
  const { blog, services } = await makeSites(s);
  await ok(s.run(`return ${kitSource};`), 'installing the timing kit');
  const call = (method, args) => ok(s.run('return await window.__screensBench[a[0]](...a[1]);', [method, args]), method);

  console.log(`navigations: ${RUNS} runs each after ${WARMUP} warm-up rounds, interleaved`);
  const measured = await runNavigations(call, navigationRows({ blog, items: ITEMS, services }), RUNS, WARMUP);

  console.log(`typing: ${TYPED} keys each`);
  // A real key press, as the keyboard would make it, into the focused element.
  const key = (ch) =>
    s.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }] }] });
  const text = typedText(TYPED);
  const typing = [];
  await call('settle', [EMPTY_ROUTE.path, EMPTY_ROUTE.ready]);
  await call('addPlain', []);
  typing.push({ name: 'typing, plain text area', baseline: 'baseline', times: await typeInto(call, key, '#bench-plain', text) });
  await call('settle', [`/sites/${blog}/Post/${post(0)['@id']}?edit`, [{ css: '[data-field="body"] .cm-content' }]]);
  typing.push({ name: 'typing, Markdown (CodeMirror) in a Post', times: await typeInto(call, key, '[data-field="body"] .cm-content', text) });
  console.log('typing, rich text: not measured here, no shipped model has a rich text field');

  report(`the application, ${ITEMS} items: milliseconds, navigation to painted`, [...measured, ...typing]);
  report('the application, typing against a plain text area', typing.map((t, i) => ({ ...t, baseline: i === 0 ? null : 'typing, plain text area' })));
} finally {
  await s?.close().catch(() => undefined);
  await driver.stop();
}
process.exit(0);
