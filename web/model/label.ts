/**
 * The display label made from an id: "publishedDate" gives "Published date",
 * "top-nav" gives "Top nav".
 */
export function humanise(id: string): string {
  const spaced = id
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .replace(/[-_]+/g, " ")
    .trim()
    .toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}
