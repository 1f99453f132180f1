// Global setup of the integration project: one CouchDB-protocol server for the
// whole run (express-pouchdb over in-memory PouchDB), on loopback.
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

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const ServerDb = (PouchDB as any).plugin(HttpAdapter).plugin(MemoryAdapter).plugin(Replication).defaults({ adapter: "memory" });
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
  const server: Server = await new Promise((resolve, reject) => {
    const s = app.listen(0, "127.0.0.1", () => resolve(s));
    s.once("error", reject);
  });
  const { port } = server.address() as AddressInfo;
  project.provide("syncServer", `http://127.0.0.1:${port}/`);
  return () => new Promise<void>((resolve) => server.close(() => resolve()));
}
