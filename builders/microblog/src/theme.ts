// The page script: follows the system's colour scheme unless the visitor chose
// the other one, which is then kept under "dm-theme".
export const THEME_SCRIPT = `(function () {
  var key = "dm-theme", root = document.documentElement;
  var media = window.matchMedia("(prefers-color-scheme: dark)"), memory;
  // When storage refuses the choice (full, private, forbidden) it lasts for the page.
  function stored() {
    if (memory !== undefined) return memory;
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function current() { var s = stored(); return s === "dark" || s === "light" ? s : media.matches ? "dark" : "light"; }
  function apply() {
    var theme = current();
    if (stored()) root.setAttribute("data-theme", theme); else root.removeAttribute("data-theme");
    var colour = theme === "dark" ? "#16161a" : "#ffffff";
    document.querySelectorAll('meta[name="theme-color"]').forEach(function (m) {
      if (!m.hasAttribute("data-content")) m.setAttribute("data-content", m.getAttribute("content"));
      m.setAttribute("content", stored() ? colour : m.getAttribute("data-content"));
    });
    var button = document.querySelector(".theme-toggle");
    if (button) button.setAttribute("aria-pressed", String(theme === "dark"));
  }
  apply();
  if (media.addEventListener) media.addEventListener("change", apply);
  function ready() {
    var button = document.querySelector(".theme-toggle");
    if (!button || !button.hidden) return !!button;
    button.hidden = false;
    apply();
    button.addEventListener("click", function () {
      var next = current() === "dark" ? "light" : "dark";
      var keep = next === (media.matches ? "dark" : "light") ? null : next;
      try {
        if (keep) localStorage.setItem(key, keep); else localStorage.removeItem(key);
        memory = undefined;
      } catch (e) { memory = keep; }
      apply();
    });
    return true;
  }
  if (!ready()) document.addEventListener("DOMContentLoaded", ready);
})();`;
