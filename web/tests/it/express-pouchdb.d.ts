declare module "express-pouchdb" {
  const expressPouchDB: (PouchDB: unknown, options?: Record<string, unknown>) => import("express").RequestHandler;
  export default expressPouchDB;
}
