// The contact page: a form whose answers visitors' browsers post straight into
// the site owner's inbox, as JSON-LD the application reads back.

import { escapeHtml as h } from "./escape";
import { renderPage } from "./layout";
import { relative } from "./paths";
import type { Site } from "./settings";
import { stringsFor } from "./strings";

export const CONTACT = "contact/";
/** One script for every language's page; a file, so that a page's CSP may forbid inline script. */
export const ENQUIRY_SCRIPT_PATH = "/contact/enquiry.js";

export function contactPage(site: Site, lang: string, path: string): string {
  const t = stringsFor(lang);
  // The button stays disabled until the script has taken over submitting:
  // without it, the browser would send the fields as a query to this page.
  const main = `<h1>${h(t.contact)}</h1>
<p>${h(t.contactIntro)}</p>
<form id="enquiry" class="enquiry" data-inbox="${h(site.inbox!)}" data-vocab="${h(site.enquiryVocab)}" data-sending="${h(t.sending)}" data-sent="${h(t.sent)}" data-failed="${h(t.failed)}">
<p class="field"><label for="enquiry-name">${h(t.name)}</label>
<input id="enquiry-name" name="name" type="text" autocomplete="name" maxlength="200" required></p>
<p class="field"><label for="enquiry-email">${h(t.email)}</label>
<input id="enquiry-email" name="email" type="email" autocomplete="email" maxlength="320" required></p>
<p class="field"><label for="enquiry-message">${h(t.message)}</label>
<textarea id="enquiry-message" name="message" rows="6" maxlength="10000" required></textarea></p>
<p class="consent"><input id="enquiry-consent" name="consent" type="checkbox" value="${h(t.consent)}" required>
<label for="enquiry-consent">${h(t.consent)}</label></p>
<p><button type="submit" disabled>${h(t.send)}</button></p>
<p id="enquiry-status" class="enquiry-status" role="status"></p>
<noscript><p>${h(t.needsScript)}</p></noscript>
</form>`;
  return renderPage({
    site,
    lang,
    path,
    rest: CONTACT,
    status: 200,
    title: t.contact,
    head: `<script src="${h(relative(path, ENQUIRY_SCRIPT_PATH))}" defer></script>`,
    jsonLd: { "@type": "ContactPage", name: t.contact },
    main,
  });
}

// Plain ES2017 without modules, for any browser that has fetch. The inbox is
// checked again here: the page may have been edited after it was built.
export const ENQUIRY_SCRIPT = `// Sends the contact form to the site owner's inbox.
(function () {
  "use strict";
  var form = document.getElementById("enquiry");
  if (!form) return;
  var button = form.querySelector('button[type="submit"]');
  var status = document.getElementById("enquiry-status");
  var busy = false;

  function inbox() {
    try {
      var url = new URL(form.getAttribute("data-inbox"));
      var local = url.protocol === "http:" && (url.hostname === "localhost" || url.hostname === "127.0.0.1");
      return (url.protocol === "https:" || local) && !url.username && !url.password ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function uuid() {
    if (crypto.randomUUID) return crypto.randomUUID();
    // Plain http pages have no randomUUID; getRandomValues works everywhere.
    var b = crypto.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    var hex = Array.prototype.map.call(b, function (x) { return (x + 0x100).toString(16).slice(1); }).join("");
    return hex.slice(0, 8) + "-" + hex.slice(8, 12) + "-" + hex.slice(12, 16) + "-" + hex.slice(16, 20) + "-" + hex.slice(20);
  }

  function show(state) {
    form.setAttribute("data-state", state);
    status.textContent = form.getAttribute("data-" + state);
  }

  function field(name) {
    return form.elements.namedItem(name);
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    if (busy) return;
    var to = inbox();
    if (!to) return show("failed");
    var consent = field("consent");
    var body = {
      "@context": { "@vocab": form.getAttribute("data-vocab") },
      "@id": "urn:uuid:" + uuid(),
      "@type": "Enquiry",
      name: field("name").value.trim(),
      email: field("email").value.trim(),
      message: field("message").value.trim(),
      consent: consent.checked ? consent.value : "",
      sourcePage: location.href,
      sentAt: new Date().toISOString()
    };
    busy = true;
    button.disabled = true;
    form.setAttribute("aria-busy", "true");
    show("sending");
    // Only what the visitor typed travels: no cookies, no credentials.
    fetch(to, {
      method: "POST",
      mode: "cors",
      credentials: "omit",
      headers: { "Content-Type": "application/ld+json" },
      body: JSON.stringify(body)
    })
      .then(function (res) { return res.ok; }, function () { return false; })
      .then(function (ok) {
        busy = false;
        button.disabled = false;
        form.removeAttribute("aria-busy");
        // A failure leaves every field as the visitor left it.
        if (ok) form.reset();
        show(ok ? "sent" : "failed");
      });
  });
  button.disabled = false;
})();
`;
