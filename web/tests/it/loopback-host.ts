// The host's part of sign-in for Node tests: a real loopback redirect listener
// (as the native host runs one) and an opener that hands the URL to a driver.
import { createServer, type Server } from "node:http";
import type { AuthHost } from "../../pod";

type Handler = (url: string) => void;

export interface LoopbackHost {
  host: Partial<AuthHost>;
  /** Authorization URLs the opener was asked to show, newest last. */
  opened: string[];
  cancelled: number[];
  /** What the native listener reports for a request line it cannot read. */
  reportInvalid(url: string): void;
  close(): Promise<void>;
}

export function loopbackHost(browse: (url: string) => Promise<void>): LoopbackHost {
  const servers = new Map<number, Server>();
  const urlHandlers = new Set<Handler>();
  const invalidHandlers = new Set<Handler>();
  const opened: string[] = [];
  const cancelled: number[] = [];
  const subscribe = (set: Set<Handler>) => async (h: Handler) => {
    set.add(h);
    return () => void set.delete(h);
  };
  const stop = (port: number) =>
    new Promise<void>((resolve) => {
      const server = servers.get(port);
      servers.delete(port);
      if (!server) return resolve();
      server.closeAllConnections();
      server.close(() => resolve());
    });
  const host: Partial<AuthHost> = {
    platformKind: async () => "desktop",
    oauthStart: () =>
      new Promise((resolve, reject) => {
        const server = createServer((req, res) => {
          const port = (server.address() as { port: number }).port;
          res.writeHead(200, { "Content-Type": "text/plain" });
          res.end("Please return to the app.");
          const url = `http://127.0.0.1:${port}${req.url ?? "/"}`;
          for (const h of URL.canParse(url) ? urlHandlers : invalidHandlers) h(url);
          // One-shot, as the host's listener is.
          res.once("finish", () => void stop(port));
        });
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
          const { port } = server.address() as { port: number };
          servers.set(port, server);
          resolve(port);
        });
      }),
    oauthCancel: async (port: number) => {
      cancelled.push(port);
      await stop(port);
    },
    onOAuthUrl: subscribe(urlHandlers),
    onOAuthInvalidUrl: subscribe(invalidHandlers),
    // This listener never gives up waiting.
    onOAuthTimeout: async () => () => {},
    onDeepLink: async () => () => {},
    openUrl: async (url: string) => {
      opened.push(url);
      // The system browser runs on its own; signIn resolves once it is open.
      void browse(url).catch((err) => console.error("[test browser]", err));
    },
  };
  return {
    host,
    opened,
    cancelled,
    reportInvalid: (url) => invalidHandlers.forEach((h) => h(url)),
    close: async () => {
      await Promise.all([...servers.keys()].map(stop));
    },
  };
}
