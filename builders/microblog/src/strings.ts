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
    contact: "Contact",
    contactIntro: "Write to the author of this site. Your message goes straight to them and to nobody else.",
    name: "Name",
    email: "Email",
    message: "Message",
    consent: "I agree that my name, email address and message are sent to the author of this site, who keeps them to answer me.",
    send: "Send",
    sending: "Sending…",
    sent: "Thank you — your message was sent.",
    failed: "Your message couldn't be sent. What you wrote is still here: please try again later.",
    needsScript: "Sending this form needs JavaScript, which is off or blocked in your browser.",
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
    contact: "Contact",
    contactIntro: "Schrijf de maker van deze site. Je bericht gaat rechtstreeks naar hen en naar niemand anders.",
    name: "Naam",
    email: "E-mailadres",
    message: "Bericht",
    consent: "Ik ga ermee akkoord dat mijn naam, e-mailadres en bericht naar de maker van deze site gaan, die ze bewaart om mij te antwoorden.",
    send: "Versturen",
    sending: "Bezig met versturen…",
    sent: "Dank je wel — je bericht is verstuurd.",
    failed: "Je bericht kon niet worden verstuurd. Wat je schreef staat er nog: probeer het later opnieuw.",
    needsScript: "Voor het versturen van dit formulier is JavaScript nodig, en dat staat uit of wordt geblokkeerd in je browser.",
  },
} satisfies Record<string, Record<string, string>>;

export type Strings = (typeof STRINGS)["en"];

const byLanguage: Record<string, Partial<Strings>> = STRINGS;

/** English, overlaid by the base language's strings, then by the language's own. */
export function stringsFor(lang: string): Strings {
  const base = lang.split("-")[0]!;
  return { ...STRINGS.en, ...(Object.hasOwn(byLanguage, base) ? byLanguage[base] : {}), ...(Object.hasOwn(byLanguage, lang) ? byLanguage[lang] : {}) };
}
