// The text of an import file as the graph it holds.

export const NOT_A_GRAPH = "Not a JSON-LD graph: expected an object or array";

export type Parsed = { graph: Record<string, unknown> | unknown[] } | { error: string };

/** Whether a value can hold a JSON-LD graph: an object or an array. */
export function isGraphValue(value: unknown): value is Record<string, unknown> | unknown[] {
  return typeof value === "object" && value !== null;
}

/** The file's JSON as a graph, or the reason it is none (the parser's own message for broken JSON). */
export function parseImport(text: string): Parsed {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
  return isGraphValue(value) ? { graph: value } : { error: NOT_A_GRAPH };
}
