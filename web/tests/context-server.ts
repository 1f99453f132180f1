// A real loopback server that serves a valid JSON-LD context and counts the
// requests it gets, to prove that reading a document naming it asks nothing.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface ContextServer {
  url: string;
  requests(): number;
  close(): Promise<void>;
}

export async function contextServer(): Promise<ContextServer> {
  let requests = 0;
  const server: Server = createServer((_, res) => {
    requests++;
    res.writeHead(200, { "Content-Type": "application/ld+json" });
    res.end(JSON.stringify({ "@context": { "@vocab": "https://example.org/#" } }));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/context.jsonld`,
    requests: () => requests,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
