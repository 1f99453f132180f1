// Interface strings by language.

const STRINGS = {
  en: {
    allPosts: "← All posts",
    home: "← Home",
    empty: "Nothing posted yet.",
    notFound: "Not found",
    tags: "Tags",
    languages: "Languages",
    darkMode: "Dark mode",
    skip: "Skip to content",
    feed: "Feed",
    footer: "Made with Driftmark.",
  },
  nl: {
    allPosts: "← Alle berichten",
    home: "← Home",
    empty: "Nog niets geplaatst.",
    notFound: "Niet gevonden",
    tags: "Tags",
    languages: "Talen",
    darkMode: "Donkere modus",
    skip: "Naar de inhoud",
    feed: "Feed",
    footer: "Gemaakt met Driftmark.",
  },
} satisfies Record<string, Record<string, string>>;

export type Strings = (typeof STRINGS)["en"];

const byLanguage: Record<string, Partial<Strings>> = STRINGS;

/** English, overlaid by the base language's strings, then by the language's own. */
export function stringsFor(lang: string): Strings {
  const base = lang.split("-")[0]!;
  return { ...STRINGS.en, ...(Object.hasOwn(byLanguage, base) ? byLanguage[base] : {}), ...(Object.hasOwn(byLanguage, lang) ? byLanguage[lang] : {}) };
}
