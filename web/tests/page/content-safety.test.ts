// Content that tries to restyle the page, pose as its controls or leak what
// it shows, stored in every field kind and shown in every view: nothing of it
// may reach the page as style, form controls or requests to the beacon. Then
// the page's own styles (CodeMirror's, TipTap's, the dialogs') still apply
// under its policy, and the sanitiser's configuration on its own.
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CLEAN, inspectPage, leaks, PAYLOADS, payloadHtml } from "../../../tests/shared/content-payloads.mjs";
import { startCountingServer, type CountingServer } from "../../../tests/shared/sandbox-escapes.mjs";
import { pageTests, settle } from "./harness";
import { createItems, makeSite, serveChangedModel } from "./sites";

const { open, url } = pageTests({ width: 1280, height: 800 });

let beacon: CountingServer;
beforeAll(async () => {
  beacon = await startCountingServer();
});
afterAll(() => beacon?.close());

/** A microblog whose Post also has rich text, a caption, a summary and related posts. */
const withEveryKind = (page: Page) =>
  serveChangedModel(page, "microblog/1.0.0/ontology.json", (model) => {
    for (const node of model["@graph"]) {
      if (node["@id"] === "Post") node.fields = [...(node.fields as string[]), "caption", "summary", "note", "mentions"];
    }
    model["@graph"].push(
      { "@id": "caption", "@type": "Field", label: "Caption", range: "xsd:string", render: "Text" },
      { "@id": "summary", "@type": "Field", label: "Summary", range: "xsd:string", render: "TextArea" },
      { "@id": "note", "@type": "Field", label: "Note", range: "rdf:HTML", render: "RichText" },
      { "@id": "mentions", "@type": "Field", label: "Mentions", range: "Post", render: "Relation", multiple: true },
    );
  });

/** Hostile posts: every field holds every payload; the second one's title too. */
function hostilePosts(target: string) {
  const html = payloadHtml(target);
  const markdown = payloadHtml(target, "\n\n");
  return [
    {
      "@id": "hostile",
      "@type": "Post",
      body: `# Hostile\n\n${markdown}\n\n![control](${target}/control.png)`,
      caption: html,
      summary: html,
      note: `<p>Hostile note</p>${html}`,
      octothorpes: Object.values(PAYLOADS).map((p) => p.replaceAll("BEACON", target)),
      mentions: ["titled"],
    },
    { "@id": "titled", "@type": "Post", body: `# ${payloadHtml(target, " ")}\n\n${markdown}`, note: html },
  ];
}

/** What content brought into the view, once its images (and so its style sheets' loads) have been asked for. */
async function findings(page: Page, buttons: string[]) {
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  await settle(page);
  await settle(page);
  const found = await page.evaluate(inspectPage, buttons);
  return { ...found, beacon: leaks(beacon.seen()) };
}

// Each view is visited with the policy's violations recorded, to tell what the page's own code trips.
async function openWatched() {
  const opened = await open();
  await opened.page.addInitScript(() => {
    const seen: string[] = ((window as unknown as { __violations: string[] }).__violations = []);
    document.addEventListener("securitypolicyviolation", (e) => {
      const target = e.target instanceof Element ? e.target.className : String(e.target);
      seen.push(`${e.effectiveDirective} ${e.blockedURI} ${target}`);
    });
  });
  await withEveryKind(opened.page);
  return opened;
}

const violations = (page: Page) => page.evaluate(() => (window as unknown as { __violations: string[] }).__violations);

describe("hostile content", () => {
  it("brings no style, controls or requests into any view", async () => {
    const { page, errors } = await openWatched();
    const site = await makeSite(page, url(""), "Hostile", "microblog");
    await createItems(page, site, hostilePosts(beacon.url));
    beacon.forget();
    // Each view is judged on its own, so a failure names every view it reached.
    const judge = async (view: string, buttons: string[]) => {
      expect.soft(await findings(page, buttons), view).toEqual(CLEAN);
      beacon.forget();
    };

    await page.goto(url(`/sites/${site}/Post/hostile`));
    await page.locator("#item-title", { hasText: "Hostile" }).waitFor();
    await page.locator(".rich-text-view").waitFor();
    // The control image loads from the beacon: anything content asked for would have gone too.
    await expect.poll(() => beacon.seen().some((r) => r.includes("/control"))).toBe(true);
    await judge("the item page", ["Edit"]);

    await page.goto(url(`/sites/${site}/Post/hostile?edit`));
    await page.locator(".rich-text-input").waitFor();
    await page.locator(".cm-content").waitFor();
    await judge("the item form", ["Save", "Mention an item"]);

    await page.goto(url(`/sites/${site}/Post`));
    await page.getByRole("link", { name: "Edit Hostile" }).waitFor();
    await judge("the type list", ["New Post"]);

    // The related post opens in the item sheet, whose form holds its editors.
    await page.goto(url(`/sites/${site}/Post/hostile`));
    // Dispatched: content that hid the page's buttons must not stop the visit.
    await page.getByRole("region", { name: "Mentions" }).locator("button").first().dispatchEvent("click");
    const sheet = page.getByRole("dialog", { name: "Edit Post" });
    await sheet.locator(".rich-text-input").waitFor();
    await judge("the item sheet", ["Save"]);

    await page.goto(url(`/sites/${site}/content`));
    await page.getByRole("button", { name: "Import…" }).click();
    const dialog = page.getByRole("dialog", { name: "Import" });
    const graph = hostilePosts(beacon.url).map(({ body, caption }) => ({ "@type": "Post", body, caption }));
    await dialog.locator('input[type="file"]').setInputFiles({ name: "hostile.jsonld", mimeType: "application/ld+json", buffer: Buffer.from(JSON.stringify(graph)) });
    await dialog.getByRole("region", { name: "New · 2" }).waitFor();
    await judge("the import plan", ["Cancel"]);

    expect(errors).toEqual([]);
  });
});

describe("the page's policy", () => {
  it("applies the page's own style elements and refuses any other", async () => {
    const { page, errors } = await openWatched();
    const site = await makeSite(page, url(""), "Styled", "microblog");
    await createItems(page, site, [{ "@id": "p", "@type": "Post", body: "# Styled\n\ntext", note: "<p>rich</p>" }]);
    await page.goto(url(`/sites/${site}/Post/p?edit`));
    await page.locator(".rich-text-input").waitFor();
    await page.locator(".cm-content").waitFor();

    const styles = await page.evaluate(() => ({
      // CodeMirror's base theme, TipTap's sheet: both style elements of theirs.
      codeMirror: getComputedStyle(document.querySelector(".cm-editor")!).display,
      tiptap: getComputedStyle(document.querySelector(".ProseMirror")!).position,
    }));
    expect(styles).toEqual({ codeMirror: "flex", tiptap: "relative" });

    // A dialog locks the page's scrolling with a style element of Radix's.
    await page.getByRole("button", { name: "Mention an item" }).click();
    await page.getByRole("dialog", { name: "Mention" }).waitFor();
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Mention" }).waitFor({ state: "detached" });
    // A menu, positioned through the CSSOM.
    await page.getByRole("button", { name: "Styled" }).click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await menu.evaluate((el) => getComputedStyle(el.parentElement!).transform)).not.toBe("none");
    await page.keyboard.press("Escape");
    // Nothing of the page's own code trips the policy (CodeMirror's tab size, a style
    // attribute set before its element is in the document, is refused unseen).
    expect(await violations(page)).toEqual([]);

    const refused = await page.evaluate(async () => {
      const style = document.createElement("style");
      style.textContent = "body { outline: 7px solid red }";
      document.head.append(style);
      const div = document.createElement("div");
      div.setAttribute("style", "outline: 7px solid red");
      document.body.append(div);
      await new Promise((r) => requestAnimationFrame(r));
      return { element: getComputedStyle(document.body).outlineStyle, attribute: getComputedStyle(div).outlineStyle };
    });
    expect(refused).toEqual({ element: "none", attribute: "none" });
    // Styles set through the CSSOM, as React and the libraries set them, still apply.
    expect(
      await page.evaluate(() => {
        const div = document.createElement("div");
        div.style.outline = "7px solid red";
        document.body.append(div);
        return getComputedStyle(div).outlineStyle;
      }),
    ).toBe("solid");
    expect(errors).toEqual([]);
  });
});

describe("the sanitiser's configuration", () => {
  let source: string;
  beforeAll(async () => {
    const bundled = await build({
      entryPoints: [fileURLToPath(new URL("../../content/fields/safeHtml.ts", import.meta.url))],
      bundle: true,
      format: "iife",
      globalName: "safeHtml",
      write: false,
      logLevel: "silent",
    });
    source = bundled.outputFiles[0].text;
  });

  /** The sanitiser's output in a real browser, as markup and as the tags and attributes it holds. */
  async function sanitised(html: string, markdown = false) {
    const { page } = await open();
    // A blank page: the sanitiser alone, without the page's policy or code.
    await page.goto("about:blank");
    return page.evaluate(
      ([code, input, md]) => {
        const api = new Function(`${code}; return safeHtml;`)() as { sanitizedHtml(h: string): string; markdownHtml(s: string): string };
        const out = md ? api.markdownHtml(input) : api.sanitizedHtml(input);
        const template = document.createElement("template");
        template.innerHTML = out;
        const elements = [...template.content.querySelectorAll("*")];
        return {
          out,
          tags: [...new Set(elements.map((el) => el.localName))].sort(),
          attributes: [...new Set(elements.flatMap((el) => el.getAttributeNames()))].sort(),
        };
      },
      [source, html, markdown] as const,
    );
  }

  it.each(Object.entries(PAYLOADS))("takes out %s", async (_name, payload) => {
    const { tags, attributes, out } = await sanitised(payload.replaceAll("BEACON", "http://127.0.0.1:9"));
    const forbidden = ["style", "link", "meta", "base", "form", "input", "button", "select", "option", "textarea", "dialog", "svg", "math", "rect", "mi"];
    expect(tags.filter((t) => forbidden.includes(t)), out).toEqual([]);
    expect(attributes.filter((a) => ["style", "class", "id", "role", "aria-label", "overflow"].includes(a)), out).toEqual([]);
    expect(out).not.toContain("BEACON");
    expect(out).not.toMatch(/url\(/);
  });

  it.each([
    ["formatting and links", "<p><strong>b</strong> <em>i</em> <a href=\"https://example.org/\">l</a></p>", false, "<p><strong>b</strong> <em>i</em> <a href=\"https://example.org/\">l</a></p>"],
    ["a reference", '<p><a data-ref="p-1" data-other="x">Alpha</a></p>', false, '<p><a data-ref="p-1">Alpha</a></p>'],
    ["an image", '<img src="https://example.org/a.png" alt="a" onerror="alert(1)">', false, '<img src="https://example.org/a.png" alt="a">'],
    ["a task list, as marks", "- [ ] open\n- [x] done", true, "<ul>\n<li>☐ open</li>\n<li>☑ done</li>\n</ul>\n"],
    ["a code block, without its class", "```js\nx\n```", true, "<pre><code>x\n</code></pre>\n"],
  ])("keeps %s", async (_name, input, markdown, expected) => {
    expect((await sanitised(input, markdown)).out).toBe(expected);
  });
});
