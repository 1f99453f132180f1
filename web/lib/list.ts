// JSON-LD members hold one value or an array of them.

/** A member that may be one value or an array of them, as an array; none for null or undefined. */
export function asList(value: unknown): unknown[] {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}
