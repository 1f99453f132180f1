// Types of sandbox-hostile.mjs, for the page tests that import it.
type One = { error: string | RegExp } | { result: unknown[]; keys?: string[] };
/** `either`: the engines may differ, and any one of these is right. */
export type Expected = One | { either: One[] };
export interface Outcome {
  state: "result" | "error" | "pending";
  frames: number;
  name?: string;
  message?: string;
  keys?: string[];
  files?: unknown;
}
export const NOT_TEXT: string;
export const ERROR_TEXT_CHARS: number;
export function cut(char: string, length: number): string;
export const HOSTILE_WORKER_RUNS: [string, string, Expected][];
export const HOSTILE_FRAME_RUNS: [string, string, Expected][];
export const SPELLED_PATHS: [string, string[], { error: string } | { paths: string[] }][];
export function spelledBuilder(paths: string[]): string;
export const HOSTILE_STEPS: Record<"outcome" | "build", (...args: never[]) => Promise<unknown>>;
export function mismatch(outcome: Outcome, expected: Expected): string | undefined;
