// The content screens in headless Chromium, under the stand-in host the page
// tests use: the built page on loopback, with a microblog model that also has
// a type with every field kind (the shipped models have none). See run.sh.
import type { Page } from "playwright-core";
import { launchChromium, serveDist, withTestHost } from "../../web/tests/page/harness";
import { serveChangedModel } from "../../web/tests/page/sites";
import { startStaticHost } from "../../web/tests/it/static-host";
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
} from "./kit.mjs";

const DIST = process.argv[2];
const MODELS = process.argv[3];
const ITEMS = setting("ITEMS", 1000);
const RUNS = setting("RUNS", 20);
const WARMUP = setting("WARMUP", 2);
const TYPED = setting("TYPED", 50);
const BATCH = 100;

type Doc = Record<string, unknown>;
const SPECIMEN_FIELDS: Doc[] = [
  { "@id": "caption", label: "Caption", range: "xsd:string", render: "Text" },
  { "@id": "handle", label: "Handle", range: "xsd:string", render: "Slug" },
  { "@id": "notes", label: "Notes", range: "xsd:string", render: "TextArea" },
  { "@id": "weight", label: "Weight", range: "xsd:decimal", render: "Number" },
  { "@id": "grade", label: "Grade", range: "xsd:string", render: "Choice", options: ["Common", "Rare", "Unique"] },
  { "@id": "seenOn", label: "Seen on", range: "xsd:dateTime", render: "Date" },
  { "@id": "kept", label: "Kept", range: "xsd:boolean", render: "Boolean" },
  { "@id": "homepage", label: "Home page", range: "xsd:anyURI", render: "Url" },
  { "@id": "links", label: "Links", range: "xsd:anyURI", render: "Url", multiple: true },
  { "@id": "post", label: "Post", range: "Post", render: "Relation" },
  { "@id": "note", label: "Note", range: "rdf:HTML", render: "RichText", liftsRefsTo: "mentions" },
  { "@id": "mentions", label: "Mentions", range: "Post", render: "Relation", multiple: true },
];
// The microblog's own body (Markdown) and tags (Tag) complete the kinds.
const SPECIMEN_ORDER = ["caption", "handle", "notes", "weight", "grade", "seenOn", "body", "kept", "octothorpes", "homepage", "links", "post", "note", "mentions"];

const SPECIMEN = {
  "@id": "specimen-1",
  "@type": "Specimen",
  caption: "A specimen",
  handle: "a-specimen",
  notes: "Two lines\nof notes.",
  weight: 12.5,
  grade: "Rare",
  seenOn: "2025-05-02",
  body: "## Found\n\nUnder a **stone**, in the [garden](https://example.org).",
  kept: true,
  octothorpes: ["found", "garden"],
  homepage: "https://example.org/specimen",
  links: ["https://example.org/a", "https://example.org/b"],
  post: post(1)["@id"],
  note: `<p>Seen beside <a data-ref="${post(2)["@id"]}">Post 2</a> after rain.</p>`,
  mentions: [post(2)["@id"]],
};
const SPECIMEN_READY = [
  ...["caption", "handle", "weight", "octothorpes", "homepage", "links"].map((f) => ({ css: `[data-field="${f}"] input` })),
  { css: '[data-field="notes"] textarea' },
  { css: '[data-field="grade"] select' },
  { css: '[data-field="seenOn"] button.date-trigger[data-empty="false"]' },
  { css: '[data-field="body"] .cm-content' },
  { css: '[data-field="kept"] [role="switch"][aria-checked="true"]' },
  ...["post", "mentions"].map((f) => ({ css: `[data-field="${f}"] .chip-open` })),
  { css: '[data-field="note"] .ProseMirror a[data-ref]' },
];

/** Serves the microblog with a Specimen type, its integrity recomputed so the page accepts it. */
const withSpecimen = (page: Page) =>
  serveChangedModel(page, "microblog/1.0.0/ontology.json", (model) => {
    const graph = model["@graph"];
    for (const node of graph) if (node["@type"] === "Ontology") node.types = [...(node.types as string[]), "Specimen"];
    graph.push({ "@id": "Specimen", "@type": "Type", label: "Specimen", pluralLabel: "Specimens", fields: SPECIMEN_ORDER });
    for (const f of SPECIMEN_FIELDS) graph.push({ "@type": "Field", ...f });
  });

const inPage = (page: Page) => page as Page & { evaluate: Page["evaluate"] };

async function makeSites(page: Page) {
  const make = (title: string, id: string, name: string) =>
    inPage(page).evaluate(([t, i, n]) => (window as any).__kelvane.content.newSite(t, { id: i, name: n, source: "seed" }), [title, id, name] as const);
  const create = (site: string, docs: Doc[]) =>
    inPage(page).evaluate(
      async ([s, list]) => {
        const c = (window as any).__kelvane.content;
        await Promise.all(list.map((d: Doc) => c.createItem(s, d)));
      },
      [site, docs] as const,
    );
  const blog = await make("Bench blog", "microblog", "Microblog");
  const started = Date.now();
  for (let from = 0; from < ITEMS; from += BATCH) {
    await create(blog, Array.from({ length: Math.min(BATCH, ITEMS - from) }, (_, k) => post(from + k)));
    process.stdout.write(`\r  posts ${Math.min(from + BATCH, ITEMS)}/${ITEMS}`);
  }
  console.log(` (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  await create(blog, [SPECIMEN]);
  const services = await make("Bench practice", "professional-services", "Professional Services");
  await create(services, [...SERVICE_RELATED, SERVICE]);
  return { blog, services };
}

const modelHost = await startStaticHost(MODELS);
const server = await serveDist(DIST);
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  page.on("pageerror", (e) => console.error(`page: ${e.message}`));
  await withTestHost(page, {}, { modelHost: modelHost.url });
  await withSpecimen(page);
  await page.goto(`${server.url}${EMPTY_ROUTE.path}`);
  await page.waitForFunction(() => "__kelvane" in window);
  console.log(`Chromium: a site of ${ITEMS} Posts, made through the page's content layer in batches of ${BATCH}`);
  const { blog, services } = await makeSites(page);
  await page.evaluate(kitSource);
  const call = (method: string, args: unknown[]) =>
    inPage(page).evaluate(([m, a]) => (window as any).__screensBench[m as string](...(a as unknown[])), [method, args] as const);

  console.log(`navigations: ${RUNS} runs each after ${WARMUP} warm-up rounds, interleaved`);
  const rows = navigationRows({ blog, items: ITEMS, services, specimen: { id: SPECIMEN["@id"], ready: SPECIMEN_READY } });
  const measured = await runNavigations(call, rows, RUNS, WARMUP);

  console.log(`typing: ${TYPED} keys each`);
  const key = (ch: string) => page.keyboard.type(ch);
  const text = typedText(TYPED);
  const typing = [];
  await call("settle", [EMPTY_ROUTE.path, EMPTY_ROUTE.ready]);
  await call("addPlain", []);
  typing.push({ name: "typing, plain text area", baseline: "baseline", times: await typeInto(call, key, "#bench-plain", text) });
  const post0 = post(0)["@id"];
  await call("settle", [`/sites/${blog}/Post/${post0}?edit`, [{ css: '[data-field="body"] .cm-content' }]]);
  typing.push({ name: "typing, Markdown (CodeMirror) in a Post", times: await typeInto(call, key, '[data-field="body"] .cm-content', text) });
  await call("settle", [`/sites/${blog}/Specimen/${SPECIMEN["@id"]}?edit`, SPECIMEN_READY]);
  typing.push({ name: "typing, rich text (TipTap) in the Specimen", times: await typeInto(call, key, '[data-field="note"] .ProseMirror', text) });

  report(`Chromium, ${ITEMS} items: milliseconds, navigation to painted`, [...measured, ...typing]);
  report("Chromium typing against a plain text area", typing.map((t, i) => ({ ...t, baseline: i === 0 ? null : "typing, plain text area" })));
} finally {
  await browser.close();
  await server.close();
  await modelHost.close();
}
