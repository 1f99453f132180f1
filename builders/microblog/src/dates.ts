// Dates as the page shows them.

// Making a formatter costs far more than formatting: one per language and zone.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(lang: string, timeZone: string): Intl.DateTimeFormat {
  const key = `${lang} ${timeZone}`;
  let made = formatters.get(key);
  if (!made) formatters.set(key, (made = makeFormatter(lang, timeZone)));
  return made;
}

function makeFormatter(lang: string, timeZone: string): Intl.DateTimeFormat {
  for (const [l, tz] of [[lang, timeZone], [lang, "UTC"], ["en", "UTC"]] as const) {
    try {
      return new Intl.DateTimeFormat(l, { dateStyle: "long", timeZone: tz });
    } catch {
      // An unknown time zone or language tag falls back to the next pair.
    }
  }
  return new Intl.DateTimeFormat("en", { dateStyle: "long", timeZone: "UTC" });
}

export function isDate(value: string): boolean {
  return value !== "" && !Number.isNaN(Date.parse(value));
}

// A post's date is shown on its page, the home page and the feed: formatted once.
const KEPT = 4096;
const formatted = new Map<string, string>();

/** The long date in the page language and the site's time zone; anything else unchanged. */
export function formatDate(value: string, lang: string, timeZone: string): string {
  const key = `${lang}\u0000${timeZone}\u0000${value}`;
  let text = formatted.get(key);
  if (text === undefined) {
    if (formatted.size >= KEPT) formatted.clear();
    formatted.set(key, (text = isDate(value) ? formatter(lang, timeZone).format(new Date(value)) : value));
  }
  return text;
}

export function isoDate(value: string): string {
  return new Date(value).toISOString();
}
