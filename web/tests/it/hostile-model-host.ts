// A model host that misbehaves in every way the app must survive, on loopback.
// It serves the real published files of `root` under /{fault}/…:
//   /wrong-bytes/…  the file with one byte changed
//   /status-500/…   500
//   /stall/…        headers never sent (the time-out's case)
//   /not-json/…     a body that is not JSON
//   /no-versions/…  any feed as {"entries": []}
//   /no-renders/…   any feed with `renders` dropped from every entry
import { readFile } from "node:fs/promises";
import { createServer, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";

export interface HostileHost {
  /** "http://127.0.0.1:{port}", no trailing slash. */
  url: string;
  /** Paths asked for, in order. */
  requests: string[];
  close(): Promise<void>;
}

function json(res: ServerResponse, status: number, body: string | Uint8Array): void {
  res.writeHead(status, { "content-type": "application/json", "access-control-allow-origin": "*" });
  res.end(body);
}

export async function hostileModelHost(folder: string): Promise<HostileHost> {
  const root = path.resolve(folder);
  const requests: string[] = [];
  const stalled = new Set<ServerResponse>();
  const server = createServer(async (req, res) => {
    const pathname = new URL(req.url ?? "/", "http://x").pathname;
    requests.push(pathname);
    const [, fault, ...rest] = pathname.split("/");
    const file = path.join(root, ...rest);
    if (!file.startsWith(root + path.sep)) return json(res, 404, "{}");
    const bytes = await readFile(file).catch(() => undefined);
    if (!bytes) return json(res, 404, "{}");
    switch (fault) {
      case "wrong-bytes": {
        const changed = Buffer.from(bytes);
        changed[changed.length - 2] ^= 0x20;
        return json(res, 200, changed);
      }
      case "status-500":
        return json(res, 500, '{"error":"boom"}');
      case "stall":
        stalled.add(res);
        return;
      case "not-json":
        return json(res, 200, "<html>not a model</html>");
      case "no-versions":
        return json(res, 200, '{"entries": []}');
      case "no-renders": {
        const feed = JSON.parse(bytes.toString("utf8"));
        for (const entry of feed.versions ?? []) delete entry.renders;
        return json(res, 200, JSON.stringify(feed));
      }
      default:
        return json(res, 404, "{}");
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        for (const res of stalled) res.destroy();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
