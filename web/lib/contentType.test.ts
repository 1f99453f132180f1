import { describe, expect, it } from "vitest";
import { contentTypeFor } from "./contentType";

describe("contentTypeFor", () => {
  it.each([
    ["index.html", "text/html"],
    ["old/page.htm", "text/html"],
    ["style.css", "text/css"],
    ["app.js", "text/javascript"],
    ["mod.mjs", "text/javascript"],
    [".well-known/site.json", "application/json"],
    ["logo.svg", "image/svg+xml"],
    ["a.png", "image/png"],
    ["a.jpg", "image/jpeg"],
    ["a.jpeg", "image/jpeg"],
    ["a.gif", "image/gif"],
    ["a.webp", "image/webp"],
    ["favicon.ico", "image/x-icon"],
    ["robots.txt", "text/plain"],
    ["feed.xml", "application/xml"],
    ["f.woff", "font/woff"],
    ["f.woff2", "font/woff2"],
    ["f.ttf", "font/ttf"],
    ["PHOTO.JPG", "image/jpeg"],
    ["Index.HTML", "text/html"],
    ["archive.tar.gz", "application/octet-stream"],
    ["data.nq", "application/octet-stream"],
    ["README", "application/octet-stream"],
    ["dir.v2/README", "application/octet-stream"],
    ["trailing.", "application/octet-stream"],
  ])("%s is %s", (path, type) => {
    expect(contentTypeFor(path)).toBe(type);
  });
});
