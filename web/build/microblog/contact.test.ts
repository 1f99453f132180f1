// The contact page: there only while the site accepts enquiries at an inbox
// that is safe to post to, valid like every other page, and its script sends
// the Enquiry and keeps what the visitor typed when that fails.

import { Window } from "happy-dom";
import { HtmlValidate } from "html-validate";
import { describe, expect, it } from "vitest";
import { buildRaw, buildSite, config, htmlFiles, parseHtml, parseXml, post, type Node } from "./fixtures";

const validator = new HtmlValidate({ extends: ["html-validate:recommended", "html-validate:a11y"] });
const INBOX = "https://pod.example/driftmark-inbox/notes/";
const VOCAB = "https://vocab.kelvane.app/vocab/professional-services/#";
const SITE = { siteUrl: "https://example.org/blog/", languages: ["en", "nl"] };
const open = (fields: Node = {}) => config({ ...SITE, enquiriesOpen: true, inbox: INBOX, ...fields });

function page(site: Map<string, string>, path: string): Document {
  const html = site.get(path);
  if (html === undefined) throw new Error(`no ${path} among ${[...site.keys()].join(", ")}`);
  return parseHtml(html);
}

describe("when the contact page is made", () => {
  it.each([
    ["an https inbox", INBOX, INBOX],
    ["an http inbox on localhost", "http://localhost:3000/driftmark-inbox/notes/", "http://localhost:3000/driftmark-inbox/notes/"],
    ["an http inbox on 127.0.0.1", "http://127.0.0.1:3000/in/", "http://127.0.0.1:3000/in/"],
    ["an inbox with a query, escaped in the attribute", "https://pod.example/in/?a=1&b=2", "https://pod.example/in/?a=1&b=2"],
  ])("with %s", (_, inbox, expected) => {
    const site = buildSite([open({ inbox }), post("a")]);
    for (const [path, lang] of [["contact/index.html", "en"], ["nl/contact/index.html", "nl"]] as const) {
      const doc = page(site, path);
      expect(doc.documentElement.lang, path).toBe(lang);
      expect(doc.querySelector("form")!.getAttribute("data-inbox"), path).toBe(expected);
    }
    expect(site.get("contact/index.html")).not.toContain("&b=");
    expect(site.has("contact/enquiry.js")).toBe(true);
  });

  it.each([
    ["the graph's base", "https://vocab.example.net/vocab/microblog/", "https://vocab.example.net/vocab/professional-services/#"],
    ["no base", undefined, VOCAB],
    ["a base of another shape", "https://vocab.example.net/other/", VOCAB],
    ["a javascript: base", "javascript:alert(1)//", VOCAB],
  ])("writes enquiries in the vocabulary beside %s", (_, base, vocab) => {
    const { files } = buildRaw({ "@context": base === undefined ? {} : { "@base": base }, "@graph": [open(), post("a")] });
    const html = files.find((f) => f.path === "contact/index.html")!.body as string;
    expect(parseHtml(html).querySelector("form")!.getAttribute("data-vocab")).toBe(vocab);
  });

  const closed: [string, Node][] = [
    ["no enquiriesOpen", { inbox: INBOX }],
    ["enquiriesOpen false", { enquiriesOpen: false, inbox: INBOX }],
    ["enquiriesOpen as text", { enquiriesOpen: "true", inbox: INBOX }],
    ["no inbox", { enquiriesOpen: true }],
    ["an inbox that is not text", { enquiriesOpen: true, inbox: { "@id": INBOX } }],
    ["a javascript: inbox", { enquiriesOpen: true, inbox: "javascript:alert(1)//" }],
    ["a data: inbox", { enquiriesOpen: true, inbox: "data:text/html,<script>alert(1)</script>" }],
    ["an inbox with a double quote", { enquiriesOpen: true, inbox: 'https://pod.example/in/"><script>alert(1)</script>' }],
    ["an inbox with a single quote", { enquiriesOpen: true, inbox: "https://pod.example/in/' autofocus onfocus='alert(1)" }],
    ["an inbox with white space", { enquiriesOpen: true, inbox: " https://pod.example/in/" }],
    ["an http inbox elsewhere", { enquiriesOpen: true, inbox: "http://pod.example/in/" }],
    ["an http inbox on a host that only starts with localhost", { enquiriesOpen: true, inbox: "http://localhost.evil.example/in/" }],
    ["an inbox with credentials", { enquiriesOpen: true, inbox: "https://me:secret@pod.example/in/" }],
    ["an inbox with a fragment", { enquiriesOpen: true, inbox: "https://pod.example/in/#x" }],
    ["a relative inbox", { enquiriesOpen: true, inbox: "//pod.example/in/" }],
  ];

  it.each(closed)("not with %s: the site is exactly the one without responses", (_, fields) => {
    const plain = buildSite([config(SITE), post("a")]);
    const built = buildSite([config({ ...SITE, ...fields }), post("a")]);
    expect(built).toEqual(plain);
    for (const [path, html] of htmlFiles(built)) expect(parseHtml(html).querySelector("form"), path).toBeNull();
  });
});

describe("the contact page", () => {
  const site = buildSite([open({ title: { en: "Notes", nl: "Notities" } }), post("a")]);

  it("is linked from the footer of every page, in the page's language", () => {
    for (const [path, html] of htmlFiles(site)) {
      const link = [...parseHtml(html).querySelectorAll(".site-footer a")].find((a) => /contact\/$/.test(a.getAttribute("href")!));
      expect(link, path).toBeDefined();
      const target = new URL(link!.getAttribute("href")!, "https://site.invalid/" + path).pathname;
      expect(target, path).toBe(path.startsWith("nl/") ? "/nl/contact/" : "/contact/");
      expect(link!.textContent, path).toBe("Contact");
    }
  });

  it("has the form's fields, all required, and a button that only the script enables", () => {
    const doc = page(site, "contact/index.html");
    const form = doc.querySelector("form")!;
    // Without the script nothing may be sent, and never as a form post to the inbox.
    expect(form.hasAttribute("action")).toBe(false);
    expect(form.hasAttribute("method")).toBe(false);
    expect(form.querySelector('button[type="submit"]')!.hasAttribute("disabled")).toBe(true);
    const fields = [...form.querySelectorAll("input, textarea")].map((f) => [f.getAttribute("name"), f.getAttribute("type") ?? f.tagName.toLowerCase(), f.hasAttribute("required")]);
    expect(fields).toEqual([
      ["name", "text", true],
      ["email", "email", true],
      ["message", "textarea", true],
      ["consent", "checkbox", true],
    ]);
    for (const f of form.querySelectorAll("input, textarea")) expect(doc.querySelector(`label[for="${f.id}"]`), f.id).not.toBeNull();
    expect(doc.querySelector("#enquiry-status")!.getAttribute("role")).toBe("status");
  });

  it.each([
    ["contact/index.html", "../contact/enquiry.js", "Send", "Thank you — your message was sent."],
    ["nl/contact/index.html", "../../contact/enquiry.js", "Versturen", "Dank je wel — je bericht is verstuurd."],
  ])("%s loads the one script file and carries its own language's texts", (path, src, send, sent) => {
    const doc = page(site, path);
    const scripts = [...doc.querySelectorAll("script")];
    expect(scripts.filter((s) => s.hasAttribute("src")).map((s) => s.getAttribute("src"))).toEqual([src]);
    // Beside the data block, the only inline script is the theme's, which every page has.
    const inline = scripts.filter((s) => !s.hasAttribute("src") && s.getAttribute("type") !== "application/ld+json");
    expect(inline.map((s) => s.textContent)).toEqual([...page(site, "index.html").querySelectorAll("script:not([src]):not([type])")].map((s) => s.textContent));
    expect(doc.querySelector("form button")!.textContent).toBe(send);
    expect(doc.querySelector("form")!.getAttribute("data-sent")).toBe(sent);
  });

  it.each(htmlFiles(site).filter(([path]) => path.includes("contact/")))("has valid, accessible HTML in %s", async (_path, html) => {
    const report = await validator.validateString(html);
    expect(report.results.flatMap((r) => r.messages.map((m) => `${m.ruleId} (${m.line}:${m.column}): ${m.message}`))).toEqual([]);
  });

  it("is in the sitemap with its language alternates", () => {
    const urls = [...parseXml(site.get("sitemap.xml")!).getElementsByTagName("url")];
    const contact = urls.find((u) => u.getElementsByTagName("loc")[0]!.textContent === "https://example.org/blog/contact/")!;
    expect(contact).toBeDefined();
    const alternates = [...contact.getElementsByTagName("xhtml:link")].map((l) => [l.getAttribute("hreflang"), l.getAttribute("href")]);
    expect(alternates).toEqual([
      ["en", "https://example.org/blog/contact/"],
      ["nl", "https://example.org/blog/nl/contact/"],
      ["x-default", "https://example.org/blog/contact/"],
    ]);
    expect(urls.some((u) => u.getElementsByTagName("loc")[0]!.textContent === "https://example.org/blog/nl/contact/")).toBe(true);
  });

  it("is made without a site URL too, without canonical links", () => {
    const local = buildSite([config({ enquiriesOpen: true, inbox: INBOX })]);
    expect(page(local, "contact/index.html").querySelector('link[rel="canonical"]')).toBeNull();
    expect(local.has("sitemap.xml")).toBe(false);
  });
});

// The script, run in a DOM of the built page against a stand-in fetch.
describe("the enquiry script", () => {
  const site = buildSite([open()]);
  const script = site.get("contact/enquiry.js")!;

  function load(inbox = INBOX) {
    const window = new Window({
      url: "https://example.org/blog/contact/?from=home",
      // The only script evaluated is the builder's own.
      settings: { enableJavaScriptEvaluation: true, suppressInsecureJavaScriptEnvironmentWarning: true, disableJavaScriptFileLoading: true },
    });
    const document = window.document;
    document.write(site.get("contact/index.html")!.replace(/<script\b[^>]*><\/script>/g, ""));
    document.querySelector("form")!.setAttribute("data-inbox", inbox);
    const calls: [string, RequestInit][] = [];
    let answer: (res: { ok: boolean } | Error) => void = () => {};
    window.fetch = ((url: string, init: RequestInit) => {
      calls.push([url, init]);
      return new Promise((resolve, reject) => (answer = (res) => (res instanceof Error ? reject(res) : resolve(res))));
    }) as unknown as typeof window.fetch;
    const tag = document.createElement("script");
    tag.textContent = script;
    document.body.appendChild(tag);
    const $ = <T extends Element>(selector: string) => document.querySelector(selector) as unknown as T;
    const form = $<HTMLFormElement>("form");
    const fill = () => {
      $<HTMLInputElement>("#enquiry-name").value = "Ann Example";
      $<HTMLInputElement>("#enquiry-email").value = "ann@example.org";
      $<HTMLTextAreaElement>("#enquiry-message").value = "Do you take commissions?\nThanks.";
      $<HTMLInputElement>("#enquiry-consent").checked = true;
    };
    const values = () => [
      $<HTMLInputElement>("#enquiry-name").value,
      $<HTMLInputElement>("#enquiry-email").value,
      $<HTMLTextAreaElement>("#enquiry-message").value,
      $<HTMLInputElement>("#enquiry-consent").checked,
    ];
    return {
      calls,
      form,
      fill,
      values,
      answer: async (res: { ok: boolean } | Error) => {
        answer(res);
        await new Promise((r) => setTimeout(r, 0));
      },
      button: () => $<HTMLButtonElement>("form button"),
      status: () => $<HTMLElement>("#enquiry-status").textContent,
    };
  }

  it("enables the button once it takes over, and posts the Enquiry as JSON-LD without credentials", () => {
    const page = load();
    expect(page.button().disabled).toBe(false);
    page.fill();
    page.form.requestSubmit();
    expect(page.calls.length).toBe(1);
    const [url, init] = page.calls[0]!;
    expect(url).toBe(INBOX);
    expect(init).toMatchObject({ method: "POST", mode: "cors", credentials: "omit", headers: { "Content-Type": "application/ld+json" } });
    const body = JSON.parse(init.body as string);
    expect(Object.keys(body)).toEqual(["@context", "@id", "@type", "name", "email", "message", "consent", "sourcePage", "sentAt"]);
    expect(body).toMatchObject({
      "@context": { "@vocab": VOCAB },
      "@type": "Enquiry",
      name: "Ann Example",
      email: "ann@example.org",
      message: "Do you take commissions?\nThanks.",
      consent: page.form.querySelector<HTMLInputElement>("#enquiry-consent")!.value,
      sourcePage: "https://example.org/blog/contact/?from=home",
    });
    expect(body.consent).toMatch(/^I agree/);
    expect(body["@id"]).toMatch(/^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(Math.abs(Date.parse(body.sentAt) - Date.now())).toBeLessThan(60_000);
  });

  it("shows that it is sending, and sends once however often the visitor presses", () => {
    const page = load();
    page.fill();
    page.form.requestSubmit();
    page.form.requestSubmit();
    expect(page.calls.length).toBe(1);
    expect(page.status()).toBe("Sending…");
    expect(page.button().disabled).toBe(true);
    expect(page.form.getAttribute("aria-busy")).toBe("true");
  });

  it("thanks the visitor on a 2xx answer and empties the form", async () => {
    const page = load();
    page.fill();
    page.form.requestSubmit();
    await page.answer({ ok: true });
    expect(page.status()).toBe("Thank you — your message was sent.");
    expect(page.values()).toEqual(["", "", "", false]);
    expect(page.button().disabled).toBe(false);
  });

  it.each([
    ["a refusal", { ok: false }],
    ["a network failure", new TypeError("Failed to fetch")],
  ])("says so on %s, keeps every field and lets the visitor send again", async (_, res) => {
    const page = load();
    page.fill();
    const typed = page.values();
    page.form.requestSubmit();
    await page.answer(res);
    expect(page.status()).toBe("Your message couldn't be sent. What you wrote is still here: please try again later.");
    expect(page.values()).toEqual(typed);
    expect(page.button().disabled).toBe(false);
    page.form.requestSubmit();
    expect(page.calls.length).toBe(2);
  });

  it.each(["javascript:alert(1)//", "http://pod.example/in/", "https://me:secret@pod.example/in/"])(
    "posts nowhere when the page's inbox was changed to %s after the build",
    (inbox) => {
      const page = load(inbox);
      page.fill();
      page.form.requestSubmit();
      expect(page.calls).toEqual([]);
      expect(page.status()).toMatch(/^Your message couldn't be sent/);
    },
  );
});
