// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { linkReferences, referenceMarkup, refreshReferenceTitles, richTextPlain, richTextRefs } from "./richText";

describe("richTextRefs", () => {
  it.each<[string, string, string[]]>([
    ["none", "<p>Plain <b>text</b> and <a href='https://x.example'>a link</a></p>", []],
    ["in order of first appearance, once each", '<p><a data-ref="b">B</a> <a data-ref="a">A</a> <a data-ref="b">B again</a></p>', ["b", "a"]],
    ["nested inside other tags", '<ul><li><em><a data-ref="deep">D</a></em></li></ul><blockquote><a data-ref="q">Q</a></blockquote>', ["deep", "q"]],
    ["entities decoded", '<a data-ref="a&amp;b">x</a><a data-ref="&quot;q&quot;">y</a><a data-ref="&#x41;">z</a>', ["a&b", '"q"', "A"]],
    ["an empty ref names nothing", '<a data-ref="">x</a><a data-ref="a">a</a>', ["a"]],
    ["the attribute on another element is no reference", '<span data-ref="s">s</span><a data-ref="a">a</a>', ["a"]],
    ["text that only looks like a reference", "<p>&lt;a data-ref=\"fake\"&gt;no&lt;/a&gt;</p>", []],
  ])("%s", (_, html, ids) => {
    expect(richTextRefs(html)).toEqual(ids);
  });
});

describe("richTextPlain", () => {
  it.each<[string, string, string]>([
    ["block ends separate words", "<h2>Title</h2><p>One</p><p>Two</p><ul><li>a</li><li>b</li></ul><blockquote>q</blockquote>end", "Title One Two a b q end"],
    ["inline tags join without a space", "<p>bo<b>ld</b> and <a data-ref=\"x\">X</a>.</p>", "bold and X."],
    ["the five entities decoded, once", "<p>&amp; &quot; &#39; &lt; &gt; &amp;lt;</p>", "& \" ' < > &lt;"],
    ["other entities stay as written", "<p>a&nbsp;b &copy;</p>", "a&nbsp;b &copy;"],
    ["white space collapsed and trimmed", "  <p>\n one \t\t two </p>\n\n<p>  three</p>  ", "one two three"],
    ["a break is no block end", "<p>one<br>two</p>", "onetwo"],
    ["tags with attributes and upper case", '<P class="x">A</P ><DIV>B</DIV>', "A B"],
    ["escaped markup stays text", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "<script>alert(1)</script>"],
    ["empty", "", ""],
  ])("%s", (_, html, text) => {
    expect(richTextPlain(html)).toBe(text);
  });
});

describe("refreshReferenceTitles", () => {
  const titles: Record<string, string> = { a: "Alpha", b: "Bee & <Co>", x: "<img src=x onerror=alert(1)>" };
  const titleOf = (id: string) => titles[id];

  it("replaces each reference's text by the item's title and keeps the rest", () => {
    const html = '<p>See <a data-ref="a">old</a>, <em>then</em> <a data-ref="b">older</a>.</p>';
    expect(refreshReferenceTitles(html, titleOf)).toBe(
      '<p>See <a data-ref="a">Alpha</a>, <em>then</em> <a data-ref="b">Bee &amp; &lt;Co&gt;</a>.</p>',
    );
  });

  it("keeps the text of references to missing items", () => {
    const html = '<p><a data-ref="gone">Last known title</a> <a data-ref="a">x</a></p>';
    expect(refreshReferenceTitles(html, titleOf)).toBe('<p><a data-ref="gone">Last known title</a> <a data-ref="a">Alpha</a></p>');
  });

  it("puts a title that looks like markup in as text", () => {
    const html = '<p><a data-ref="x">x</a></p>';
    const out = refreshReferenceTitles(html, titleOf);
    expect(out).toBe('<p><a data-ref="x">&lt;img src=x onerror=alert(1)&gt;</a></p>');
    const template = document.createElement("template");
    template.innerHTML = out;
    expect(template.content.querySelector("img")).toBeNull();
  });

  it("gives back markup it had nothing to change in as it came", () => {
    const html = "<p>It&#39;s <a data-ref='a'>Alpha</a><br/></p>";
    expect(refreshReferenceTitles(html, titleOf)).toBe(html);
    expect(refreshReferenceTitles("<p>no refs</p>", () => "never")).toBe("<p>no refs</p>");
  });
});

describe("referenceMarkup", () => {
  it("escapes the id and the title", () => {
    expect(referenceMarkup('a"b', "<b>Tom & Jerry's</b>")).toBe('<a data-ref="a&quot;b">&lt;b&gt;Tom &amp; Jerry&#39;s&lt;/b&gt;</a>');
  });

  it("reads back as one reference with the title as its text", () => {
    const html = `<p>${referenceMarkup("id&1", "A <title>")}</p>`;
    expect(richTextRefs(html)).toEqual(["id&1"]);
    expect(richTextPlain(html)).toBe("A <title>");
  });
});

describe("linkReferences", () => {
  const hrefOf = (id: string) => ({ a: "/sites/s/Post/a", "x y": "/sites/s/Post/x%20y" })[id];

  it("links references to known items, leaves others and plain links alone", () => {
    const html = '<p><a data-ref="a">A</a> <a data-ref="gone">G</a> <a href="https://x.example">out</a> <a data-ref="x y">XY</a></p>';
    expect(linkReferences(html, hrefOf)).toBe(
      '<p><a data-ref="a" href="/sites/s/Post/a">A</a> <a data-ref="gone">G</a> <a href="https://x.example">out</a> <a data-ref="x y" href="/sites/s/Post/x%20y">XY</a></p>',
    );
  });

  it("gives back markup without references as it came", () => {
    const html = "<p>Plain <b>text</b></p>";
    expect(linkReferences(html, hrefOf)).toBe(html);
  });
});
