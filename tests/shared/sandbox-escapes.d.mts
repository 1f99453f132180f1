// Types of sandbox-escapes.mjs, for the page tests that import it.
type Attempt = ((target: string, secret: string) => Promise<string>) | string;

export interface CountingServer {
  url: string;
  seen(): string[];
  /** Starts counting afresh. */
  forget(): void;
  close(): Promise<void>;
}
export function startCountingServer(): Promise<CountingServer>;
export const WORKER_ATTEMPTS: Record<string, Attempt>;
export const FRAME_ATTEMPTS: Record<string, Attempt>;
export function runAttempts(table: Record<string, Attempt>, target: string, secret: string): string;
export function probingPreamble(target: string, secret: string): string;
export function probingBuilder(target: string, secret: string): string;
export function unsandboxedWorker(target: string, secret: string): string;
export function escapes(report: Record<string, string>, secret: string): [string, string][];
export const NORMAL_BUILDER: string;
export const NORMAL_GRAPH: unknown;
export const NORMAL_FILES: { path: string; body: string | number[] }[];
export const CHATTY_BUILDER: string;
export const WAITING_BUILDER: string;
export const LOOPING_BUILDER: string;
export const LOOPING_AT_LOAD: string;
export const PAGE_STEPS: Record<string, (...args: never[]) => Promise<unknown>>;
