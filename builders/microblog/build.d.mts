// Types of build.mjs for the tests that check the shipped package.
export const ROOT: string;
export const VERSION: string;
export const PACKAGE: string;
export const INDEX: string;
export function integrityOf(bytes: Uint8Array): string;
/** Every shipped file of the package, by path from the repository root. */
export function planPackage(): Promise<Map<string, Buffer>>;
/** "missing: …", "stale: …" and "extra: …" lines for what differs under `root`. */
export function staleFiles(planned: Map<string, Buffer>, root?: string): string[];
