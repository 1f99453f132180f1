// Global setup of the integration project: one CouchDB-protocol server for the
// whole run (express-pouchdb over in-memory PouchDB), on loopback. Tests that
// need to take a server down start a private one with `startSyncServer`.
import type { AddressInfo } from "node:net";
import type { Server } from "node:http";
import express from "express";
import expressPouchDB from "express-pouchdb";
import PouchDB from "pouchdb-core";
import HttpAdapter from "pouchdb-adapter-http";
import MemoryAdapter from "pouchdb-adapter-memory";
import Replication from "pouchdb-replication";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    syncServer: string;
  }
}

export interface SyncServer {
  /** "http://127.0.0.1:{port}/" */
  url: string;
  /** Drops every connection and stops listening; the databases stay. */
  stop(): Promise<void>;
  /** Listens again on the same port. */
  resume(): Promise<void>;
}

function listen(app: express.Express, port: number): Promise<Server> {
  return new Promise((resolve, reject) => {
    const s = app.listen(port, "127.0.0.1", () => resolve(s));
    s.once("error", reject);
  });
}

export async function startSyncServer(): Promise<SyncServer> {
  const Pouch = (PouchDB as any).plugin(HttpAdapter).plugin(MemoryAdapter);
  // In a test process the store has added replication already; it cannot be added twice.
  if (typeof Pouch.replicate !== "function") Pouch.plugin(Replication);
  const ServerDb = Pouch.defaults({ adapter: "memory" });
  const app = express();
  app.use(
    "/",
    expressPouchDB(ServerDb, {
      inMemoryConfig: true,
      mode: "minimumForPouchDB",
      // validate_doc_update, so that tests can see the server refuse a document
      overrideMode: { include: ["validation"] },
    }),
  );
  let server: Server | undefined = await listen(app, 0);
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      const s = server;
      server = undefined;
      if (!s) return;
      // Open long polls would otherwise keep the server reachable.
      s.closeAllConnections();
      await new Promise<void>((resolve) => s.close(() => resolve()));
    },
    async resume() {
      server ??= await listen(app, port);
    },
  };
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await startSyncServer();
  project.provide("syncServer", server.url);
  return () => server.stop();
}
