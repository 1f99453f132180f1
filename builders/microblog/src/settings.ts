// The site's settings, read from its Config node.

import { isObject, readFor, textOf, textsOf, type Node } from "./values";

export interface Site {
  config: Node;
  defaultLanguage: string;
  languages: string[];
  url: string | undefined;
  timeZone: string;
  icon: string | undefined;
  sameAs: string[];
  pushbroom: string | undefined;
  octothorpes: string[];
  /** Where the contact form posts; set only while the site accepts enquiries. */
  inbox: string | undefined;
  /** The vocabulary an enquiry is written in, beside the site's own. */
  enquiryVocab: string;
}

function httpUrl(text: string): URL | undefined {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url : undefined;
  } catch {
    return undefined;
  }
}

/** Origin and path, ending in exactly one "/". */
export function folderUrl(text: string): string | undefined {
  const url = httpUrl(text);
  return url ? url.origin + url.pathname.replace(/\/+$/, "") + "/" : undefined;
}

function distinctSorted(texts: string[]): string[] {
  return [...new Set(texts)].sort();
}

const LOOPBACK = new Set(["localhost", "127.0.0.1"]);

/**
 * The inbox the contact form posts to, while enquiries are open. Visitors'
 * browsers send what they type there, so only an https URL (http on this
 * computer, for trying a site out) as plain printable ASCII, without quotes,
 * brackets, credentials or a fragment.
 */
export function enquiryInbox(config: Node): string | undefined {
  const text = config.inbox;
  if (config.enquiriesOpen !== true || typeof text !== "string") return undefined;
  if (!/^[\x21-\x7e]+$/.test(text) || /["'<>\\`^{|}#]/.test(text)) return undefined;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  const allowed = url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK.has(url.hostname));
  return allowed && url.username === "" && url.password === "" ? url.href : undefined;
}

const ENQUIRY_VOCAB = "https://vocab.kelvane.app/vocab/professional-services/#";

/**
 * The application reads enquiries in the professional-services vocabulary of
 * the vocabulary origin it runs with; the graph's base, `{origin}/vocab/{model}/`,
 * names that origin.
 */
export function enquiryVocab(context: unknown): string {
  const base = isObject(context) ? context["@base"] : undefined;
  if (typeof base !== "string") return ENQUIRY_VOCAB;
  try {
    const vocab = new URL("../professional-services/#", base);
    return /^https?:$/.test(vocab.protocol) && vocab.pathname.endsWith("/vocab/professional-services/") ? vocab.href : ENQUIRY_VOCAB;
  } catch {
    return ENQUIRY_VOCAB;
  }
}

export function readSite(config: Node, languages: { defaultLanguage: string; languages: string[] }, context?: unknown): Site {
  const icon = textOf(config.icon);
  const key = textOf(config.pushbroomKey);
  const url = textOf(config.siteUrl);
  return {
    config,
    ...languages,
    url: url ? folderUrl(url) : undefined,
    timeZone: textOf(config.timeZone) || "UTC",
    icon: httpUrl(icon) ? icon : undefined,
    sameAs: distinctSorted(textsOf(config.sameAs).filter((t) => httpUrl(t))),
    pushbroom: key || undefined,
    octothorpes: distinctSorted(textsOf(config.octothorpesServers).flatMap((t) => folderUrl(t) ?? [])),
    inbox: enquiryInbox(config),
    enquiryVocab: enquiryVocab(context),
  };
}

export function siteTitle(site: Site, lang: string): string {
  return textOf(readFor(site.config.title, lang, site.defaultLanguage).value) || "Untitled site";
}

export function siteDescription(site: Site, lang: string): string {
  return textOf(readFor(site.config.description, lang, site.defaultLanguage).value);
}
