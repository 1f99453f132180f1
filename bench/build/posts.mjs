// The benchmark's content: N bilingual posts with tags, as a microblog build
// graph and as a Hugo project of the same scope.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const WORDS = "stone garden river lantern morning harbour orchard quiet letter window paper bridge".split(" ");

function sentence(i, n) {
  return Array.from({ length: n }, (_, k) => WORDS[(i * 7 + k * 3) % WORDS.length]).join(" ");
}

export function makePosts(count) {
  return Array.from({ length: count }, (_, i) => {
    const day = new Date(Date.UTC(2024, 0, 1) + i * 3_600_000 * 7).toISOString();
    return {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      date: day,
      body: {
        en: `## Note ${i}\n\nA **${sentence(i, 12)}**, with a [link](https://example.org/${i}).\n\n- ${sentence(i + 1, 5)}\n- ${sentence(i + 2, 6)}`,
        nl: `## Notitie ${i}\n\nEen **${sentence(i + 3, 12)}**, met een [link](https://example.org/${i}).`,
      },
      tags: [WORDS[i % WORDS.length], WORDS[(i + 5) % WORDS.length]],
    };
  });
}

/** The build graph the application would project for these posts (context left small: builders read the nodes). */
export function microblogGraph(posts, siteUrl = "https://bench.example/") {
  return {
    "@context": { "@vocab": "#" },
    "@graph": [
      {
        "@id": "config",
        "@type": "Config",
        title: { en: "Bench notes", nl: "Bankaantekeningen" },
        description: { en: "A thousand notes", nl: "Duizend notities" },
        siteUrl,
        defaultLanguage: "en",
        languages: ["en", "nl"],
        octothorpesServers: ["https://octothorp.es/"],
        _rev: "1-config",
      },
      ...posts.map((p) => ({
        "@id": p.id,
        "@type": "Post",
        publishedDate: p.date,
        body: p.body,
        octothorpes: p.tags,
        _rev: `1-${p.id}`,
      })),
    ],
  };
}

const HUGO_CONFIG = `baseURL = "https://bench.example/"
defaultContentLanguage = "en"
disableKinds = ["taxonomy", "term", "section"]
[languages.en]
  title = "Bench notes"
  weight = 1
[languages.nl]
  title = "Bankaantekeningen"
  weight = 2
[outputs]
  home = ["HTML", "RSS"]
  page = ["HTML"]
`;

const BASE = `<!doctype html><html lang="{{ .Language.Lang }}"><head><meta charset="utf-8">
<title>{{ if not .IsHome }}{{ .Title }} · {{ end }}{{ .Site.Title }}</title>
<link rel="canonical" href="{{ .Permalink }}">
{{ range .AllTranslations }}<link rel="alternate" hreflang="{{ .Language.Lang }}" href="{{ .Permalink }}">{{ end }}
<link rel="stylesheet" href="/assets/layout.css"></head>
<body><a href="#main">Skip to content</a><header><a href="{{ .Site.Home.RelPermalink }}">{{ .Site.Title }}</a></header>
<main id="main">{{ block "main" . }}{{ end }}</main><footer>Made with Hugo.</footer></body></html>
`;
const HOME = `{{ define "main" }}<h1>{{ .Site.Title }}</h1>{{ range .Site.RegularPages.ByDate.Reverse }}<article>{{ .Content }}<a href="{{ .RelPermalink }}">{{ .Date.Format "January 2, 2006" }}</a></article>{{ end }}{{ end }}`;
const SINGLE = `{{ define "main" }}<article>{{ .Content }}<p>{{ .Date.Format "January 2, 2006" }}</p><ul>{{ range .Params.tags }}<li><a href="https://octothorp.es/~/{{ . | urlize }}">#{{ . }}</a></li>{{ end }}</ul><a href="{{ .Site.Home.RelPermalink }}">← All posts</a></article>{{ end }}`;
const FEED = `<?xml version="1.0" encoding="utf-8"?><feed xmlns="http://www.w3.org/2005/Atom"><title>{{ .Site.Title }}</title><id>{{ .Permalink }}</id><link href="{{ .Permalink }}"/><updated>{{ now.Format "2006-01-02T15:04:05Z07:00" }}</updated><author><name>{{ .Site.Title }}</name></author>{{ range .Site.RegularPages.ByDate.Reverse }}<entry><title>{{ .Summary | plainify | truncate 80 }}</title><id>{{ .Permalink }}</id><link href="{{ .Permalink }}"/><published>{{ .Date.Format "2006-01-02T15:04:05Z07:00" }}</published><updated>{{ .Date.Format "2006-01-02T15:04:05Z07:00" }}</updated><content type="html">{{ .Content | html }}</content></entry>{{ end }}</feed>`;

/** A Hugo project for the posts: home per language, post pages, a feed per language, the sitemap. */
export function writeHugoSite(dir, posts) {
  const write = (path, text) => {
    mkdirSync(join(dir, path, ".."), { recursive: true });
    writeFileSync(join(dir, path), text);
  };
  write("config.toml", HUGO_CONFIG);
  write("layouts/_default/baseof.html", BASE);
  write("layouts/index.html", HOME);
  write("layouts/_default/single.html", SINGLE);
  write("layouts/index.rss.xml", FEED);
  write("static/assets/layout.css", "body{font-family:system-ui;max-width:40rem;margin:auto}\n");
  for (const p of posts) {
    for (const lang of ["en", "nl"]) {
      const front = `---\ndate: ${p.date}\ntitle: "${p.date.slice(0, 10)}"\ntranslationKey: "${p.id}"\nslug: "${p.id}"\ntags: [${p.tags.map((t) => `"${t}"`).join(", ")}]\n---\n`;
      write(`content/p/${p.id}.${lang}.md`, front + p.body[lang] + "\n");
    }
  }
}
