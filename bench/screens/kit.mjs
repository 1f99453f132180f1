// What both runs share: the page-side timing kit (sent to the page as text,
// so it must stay self-contained), the sites' documents, the rows and the report.

/**
 * Installs window.__screensBench. Every figure is taken in the page with the
 * same clock and the same end point: the condition met (seen by a
 * MutationObserver), then two animation frames, so the frame that shows it
 * has been painted.
 */
export function installKit() {
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const met = (ready) =>
    ready.every(({ css, text }) => {
      const el = document.querySelector(css);
      return !!el && (text === undefined || el.textContent.trim() === text);
    });
  const whenMet = (ready, what, ms = 30000) =>
    new Promise((ok, fail) => {
      if (met(ready)) return ok();
      const obs = new MutationObserver(() => {
        if (!met(ready)) return;
        obs.disconnect();
        clearTimeout(timer);
        ok();
      });
      const timer = setTimeout(() => {
        obs.disconnect();
        const missing = ready.filter((r) => !met([r])).map((r) => r.css + (r.text === undefined ? "" : ` = ${r.text}`));
        fail(new Error(`${what}: still missing after ${ms} ms: ${missing.join(", ")}`));
      }, ms);
      obs.observe(document, { childList: true, subtree: true, characterData: true });
    });
  // The router follows the address on popstate, as it does for the back button.
  const go = (path) => {
    history.pushState(null, "", path);
    dispatchEvent(new PopStateEvent("popstate", { state: null }));
  };
  let pending;
  window.__screensBench = {
    /** Navigates without timing, until `ready` is painted. */
    async settle(path, ready) {
      go(path);
      await whenMet(ready, path);
      await painted();
      return true;
    },
    /** Milliseconds from the navigation to `ready` painted. */
    async navigate(path, ready) {
      if (met(ready)) throw new Error(`${path}: its end condition already holds before navigating`);
      const t0 = performance.now();
      const done = whenMet(ready, path);
      go(path);
      await done;
      await painted();
      return performance.now() - t0;
    },
    /** Focuses an editor (its caret at the end) for typing. */
    focus(css) {
      const el = document.querySelector(css);
      if (!el) throw new Error(`no ${css} to type into`);
      el.focus();
      if (el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement) {
        el.setSelectionRange(el.value.length, el.value.length);
      } else {
        const range = document.createRange();
        range.selectNodeContents(el);
        range.collapse(false);
        const sel = getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
      }
      return document.activeElement === el || el.contains(document.activeElement);
    },
    /** Arms one key: its keydown starts the clock, the editor's text growing (then painted) stops it. */
    arm(css) {
      const el = document.querySelector(css);
      if (!el) throw new Error(`no ${css} to type into`);
      const length = () => (el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement ? el.value.length : el.textContent.length);
      const before = length();
      pending = new Promise((ok, fail) => {
        let t0;
        const onKey = () => (t0 ??= performance.now());
        window.addEventListener("keydown", onKey, { capture: true });
        const finish = () => {
          obs.disconnect();
          el.removeEventListener("input", check);
          clearTimeout(timer);
          window.removeEventListener("keydown", onKey, { capture: true });
          painted().then(() => (t0 === undefined ? fail(new Error(`${css}: the text changed with no keydown`)) : ok(performance.now() - t0)));
        };
        const check = () => length() > before && finish();
        // A text control's value is no DOM mutation; its input event is what shows it.
        const obs = new MutationObserver(check);
        obs.observe(el, { childList: true, subtree: true, characterData: true });
        el.addEventListener("input", check);
        const timer = setTimeout(() => {
          obs.disconnect();
          window.removeEventListener("keydown", onKey, { capture: true });
          fail(new Error(`${css}: the key never showed (${t0 === undefined ? "no keydown seen" : "keydown seen"})`));
        }, 10000);
      });
      pending.catch(() => undefined);
      return true;
    },
    /** The armed key's latency, once it has been sent. */
    keyed: () => pending,
    /** A plain text area on the current page, the floor under the editors' typing. */
    addPlain() {
      const ta = document.createElement("textarea");
      ta.id = "bench-plain";
      ta.setAttribute("aria-label", "Plain");
      document.querySelector("main, #root")?.append(ta);
      return true;
    },
  };
  return true;
}

export const kitSource = `(${installKit.toString()})()`;

// ---- the sites ----

export const SERVICE_ID = "svc-bench";
/** The Service's related items, one per relation it has. */
export const SERVICE_RELATED = [
  { "@id": "img-1", "@type": "Image", caption: "Workshop wall", file: "https://example.org/wall.jpg", alt: "A wall of notes" },
  { "@id": "blk-1", "@type": "ProseBlock", title: "How it runs", body: "Three days." },
  { "@id": "cat-1", "@type": "Category", title: "Strategy", slug: "strategy" },
  { "@id": "off-1", "@type": "Offer", title: "Standard", price: 1200 },
  { "@id": "off-2", "@type": "Offer", title: "Extended", price: 2400 },
  { "@id": "per-1", "@type": "Person", name: "Ada Byrne", slug: "ada" },
  { "@id": "svc-2", "@type": "Service", title: "Coaching", slug: "coaching" },
  { "@id": "q-1", "@type": "Question", title: "How long does it take?", answer: "A week." },
];
const paragraphs = (n, what) =>
  Array.from({ length: n }, (_, i) => `## ${what} ${i + 1}\n\nA paragraph about ${what.toLowerCase()} with **bold** words, a [link](https://example.org/${i}) and a list:\n\n- one\n- two\n`).join("\n");
export const SERVICE = {
  "@id": SERVICE_ID,
  "@type": "Service",
  slug: "design-sprints",
  title: "Design sprints",
  summary: "Five days from a question to a tested prototype.\nFor teams with a deadline.",
  body: paragraphs(6, "Part"),
  image: "img-1",
  blocks: ["blk-1"],
  category: "cat-1",
  offers: ["off-1", "off-2"],
  audience: paragraphs(2, "Audience"),
  outcomes: ["A prototype", "Tested ideas", "A plan"],
  providedBy: ["per-1"],
  related: ["svc-2"],
  questions: ["q-1"],
  enquirable: true,
};
/** What shows the Service's form whole: every row, with its editor and its chips resolved. */
export const SERVICE_READY = [
  ...["slug", "title", "outcomes"].map((f) => ({ css: `[data-field="${f}"] input` })),
  { css: '[data-field="summary"] textarea' },
  ...["body", "audience"].map((f) => ({ css: `[data-field="${f}"] .cm-content` })),
  ...["image", "blocks", "category", "offers", "providedBy", "related", "questions"].map((f) => ({ css: `[data-field="${f}"] .chip-open` })),
  { css: '[data-field="enquirable"] [role="switch"][aria-checked="true"]' },
];

/** A post of the big site. */
export const post = (i) => ({
  "@id": `post-${String(i).padStart(5, "0")}`,
  "@type": "Post",
  body: `Post ${i}: ${"words ".repeat(20).trim()}`,
  publishedDate: new Date(Date.UTC(2025, 0, 1) + i * 3600_000).toISOString(),
  octothorpes: ["bench", `t${i % 7}`],
});

// ---- statistics and the report ----

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * q) - 1)];
export function summary(times) {
  const s = [...times].sort((a, b) => a - b);
  return { median: quantile(s, 0.5), p95: quantile(s, 0.95), n: s.length };
}

export const TARGET_MS = 100;

/**
 * Prints one table. `rows`: { name, times, baseline?: name of another row
 * (the navigation baseline when absent), typing?: true }.
 */
export function report(title, rows) {
  const figures = new Map(rows.map((r) => [r.name, summary(r.times)]));
  const f = (ms) => ms.toFixed(1).padStart(8);
  const sign = (ms) => (ms >= 0 ? "+" : "-") + Math.abs(ms).toFixed(1);
  console.log(`\n== ${title} ==`);
  console.log(`${"row".padEnd(44)} ${"n".padStart(4)} ${"median".padStart(8)} ${"p95".padStart(8)}   against its baseline (median, p95)`);
  for (const r of rows) {
    const m = figures.get(r.name);
    let against = "";
    if (r.baseline !== null) {
      const b = figures.get(r.baseline ?? "baseline");
      const dm = m.median - b.median;
      const dp = m.p95 - b.p95;
      const verdict = dm <= TARGET_MS && dp <= TARGET_MS ? "meets" : dm <= TARGET_MS ? "median meets, p95 misses" : "MISSES";
      against = `  ${sign(dm).padStart(7)} ${sign(dp).padStart(7)} ms  x${(m.median / b.median).toFixed(2)}  vs ${r.baseline ?? "baseline"}: ${verdict} <= ${TARGET_MS} ms`;
    }
    console.log(`${r.name.padEnd(44)} ${String(m.n).padStart(4)} ${f(m.median)} ${f(m.p95)}${against}`);
  }
}

// ---- the rows, run the same way in both ----

const heading = (text) => [{ css: "h1#dev-title", text }];
export const EMPTY_START = { path: "/dev/sandbox", ready: heading("Builder sandbox check") };
export const EMPTY_ROUTE = { path: "/dev/projection", ready: heading("Cross-version projection check") };
const overview = (site) => ({ path: `/sites/${site}/content`, ready: [{ css: "h1#content-title" }, { css: '[aria-label="Types"] .row-count' }] });

/**
 * The timed navigations. `sites`: { blog, items, services, specimen? } where
 * `specimen` is the id of an item with every field kind, when the model has one.
 */
export function navigationRows(sites) {
  const list = { path: `/sites/${sites.blog}/Post`, ready: [{ css: "footer.screen-footer", text: `${sites.items} Posts` }] };
  const rows = [
    { name: "baseline", start: EMPTY_START, target: EMPTY_ROUTE, baseline: null },
    { name: `type list, ${sites.items} Posts, entering the site`, start: EMPTY_START, target: list },
    { name: `type list, ${sites.items} Posts, from the site's content`, start: overview(sites.blog), target: list },
    // The first screenful paints first; this is when the last row is in place too.
    {
      name: `type list, all ${sites.items} rows in place`,
      start: overview(sites.blog),
      target: { path: list.path, ready: [...list.ready, { css: `.rows > .row:nth-child(${sites.items})` }] },
    },
    {
      name: "Service form (7 kinds, 14 fields)",
      start: overview(sites.services),
      target: { path: `/sites/${sites.services}/Service/${SERVICE_ID}?edit`, ready: SERVICE_READY },
    },
  ];
  if (sites.specimen) {
    rows.push({
      name: "form with every field kind (13 kinds)",
      start: overview(sites.blog),
      target: { path: `/sites/${sites.blog}/Specimen/${sites.specimen.id}?edit`, ready: sites.specimen.ready },
    });
  }
  return rows;
}

/**
 * Runs every navigation row `runs` times after `warmup` untimed rounds, the
 * rows interleaved so that a slow spell of the machine falls on all of them.
 * `call(method, args)` runs a kit method in the page and answers its value.
 */
export async function runNavigations(call, rows, runs, warmup) {
  const times = new Map(rows.map((r) => [r.name, []]));
  for (let round = 0; round < warmup + runs; round++) {
    for (const row of rows) {
      await call("settle", [row.start.path, row.start.ready]);
      const ms = await call("navigate", [row.target.path, row.target.ready]);
      if (round >= warmup) times.get(row.name).push(ms);
    }
    process.stdout.write(`\r  round ${round + 1}/${warmup + runs}${round < warmup ? " (warm-up)" : ""}   `);
  }
  process.stdout.write("\n");
  return rows.map((r) => ({ name: r.name, baseline: r.baseline, times: times.get(r.name) }));
}

/** Latencies of `text` typed one key at a time into `css`; `key(ch)` sends a real key press. */
export async function typeInto(call, key, css, text) {
  if (!(await call("focus", [css]))) throw new Error(`${css} did not take the focus`);
  const times = [];
  for (const ch of text) {
    await call("arm", [css]);
    await key(ch);
    times.push(await call("keyed", []));
  }
  return times;
}

export { setting } from "../setting.mjs";

/** What is typed: TYPED characters of ordinary prose. */
export const typedText = (n) => "the quick brown fox jumps over the lazy dog ".repeat(Math.ceil(n / 44)).slice(0, n);
