// The slug a site id is made from: lower-case ASCII letters, digits and "-",
// at most 100 characters, starting with a letter or digit.

const MAX_LENGTH = 100;

/** The slug of a title; empty when the title has no usable characters. */
export function slugOf(title: string): string {
  const plain = title
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-")
    .trim()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    // A space can only come back here from a spacing accent ("´", "¨"), which
    // goes with the other accents: an id never holds a space.
    .replace(/[^a-z0-9-]/g, "");
  const clean = (s: string) => s.replace(/^[^A-Za-z0-9]+/, "").replace(/[-_]+$/, "");
  return clean(clean(plain).slice(0, MAX_LENGTH));
}
