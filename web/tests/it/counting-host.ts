// A folder served on loopback as a static host serves it, that also keeps
// every request path it was asked for: the tests of builder loading count
// what a step fetched, and that some steps fetch nothing at all.
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { fileFor } from "./static-host";

export interface CountingHost {
  /** "http://127.0.0.1:{port}", no trailing slash. */
  url: string;
  /** Request paths, oldest first; the tests empty it between steps. */
  requests: string[];
  close(): Promise<void>;
}

export async function countingHost(root: string): Promise<CountingHost> {
  const requests: string[] = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url ?? "/");
    const file = fileFor(root, req.url ?? "/");
    const body = file === undefined ? undefined : await readFile(file).catch(() => undefined);
    res.writeHead(body ? 200 : 404, { "Cache-Control": "no-cache", "Access-Control-Allow-Origin": "*" });
    res.end(body ?? "not found\n");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
