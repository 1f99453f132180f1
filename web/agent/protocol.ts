// What the agent endpoint speaks: its identity, the protocol versions it
// accepts and the shape of an answer.

export const SERVER_INFO = { name: "driftmark-local", version: "0.1.0" } as const;

/** Oldest first; the last is what an agent gets when it asks for another. */
export const PROTOCOL_VERSIONS = ["2024-11-05", "2025-03-26", "2025-06-18"] as const;
export const DEFAULT_PROTOCOL_VERSION = "2025-06-18";

export const METHOD_NOT_FOUND = -32601;
export const INTERNAL_ERROR = -32603;

export interface RpcError {
  code: number;
  message: string;
}

/** A message's answer; a message may also have none. */
export type Outcome = { result: unknown } | { error: RpcError };

/** The text of any thrown value, as an agent reads it. */
export function failureText(err: unknown): string {
  const message = (err as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : String(err);
}
