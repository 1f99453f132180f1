// The argument tests the tools share, with the texts an agent reads.
import type { Doc } from "../store";

export type Args = Record<string, unknown>;

export class ToolError extends Error {}

/** A member of whatever the agent sent as arguments; nothing for a non-object. */
export function member(args: unknown, name: string): unknown {
  return typeof args === "object" && args !== null ? (args as Args)[name] : undefined;
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function siteArgument(args: unknown): string {
  const site = member(args, "site");
  if (!nonEmptyString(site)) throw new ToolError('site is required (the site id, e.g. "my-site")');
  return site;
}

export function idArgument(args: unknown): string {
  const id = member(args, "id");
  if (!nonEmptyString(id)) throw new ToolError("id is required (the item's @id)");
  return id;
}

/** The document's type when it is a string. */
export function typeOf(doc: Doc): string | undefined {
  return typeof doc["@type"] === "string" ? doc["@type"] : undefined;
}
