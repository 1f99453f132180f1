// Types of static-host.mjs, for the web tests that import it.

export interface StaticHost {
  /** "http://{host}:{port}", without a final slash. */
  url: string;
  port: number;
  close(): Promise<void>;
}

export function fileFor(root: string, target: string): string | undefined;
export function startStaticHost(root: string, options?: { host?: string; port?: number }): Promise<StaticHost>;
