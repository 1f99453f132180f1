// Serves one folder read-only over HTTP on loopback, as a plain static host
// would: GET and HEAD only, JSON as application/json, 404 for what is not
// there, and no path that leads outside the folder. The local stack serves the
// published models with it, and the web integration tests use it too.
import { realpath, readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";

const TYPES = {
  ".json": "application/json",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".html": "text/html; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
};

function inside(root, file) {
  const rel = path.relative(root, file);
  return rel !== "" && rel !== ".." && !rel.startsWith(`..${path.sep}`) && !path.isAbsolute(rel);
}

/**
 * The file under `root` that a request target names, or undefined when it
 * names none: a segment that is, or decodes to, "." or "..", or decodes to
 * something holding a slash, a backslash or a NUL.
 */
export function fileFor(root, target) {
  const pathname = target.split(/[?#]/, 1)[0];
  if (!pathname.startsWith("/")) return undefined;
  const segments = [];
  for (const raw of pathname.slice(1).split("/")) {
    let segment;
    try {
      segment = decodeURIComponent(raw);
    } catch {
      return undefined;
    }
    if (segment === "." || segment === ".." || /[/\\\0]/.test(segment)) return undefined;
    segments.push(segment);
  }
  const file = path.join(root, ...segments);
  return inside(root, file) ? file : undefined;
}

function answer(res, status, headers, body) {
  res.writeHead(status, { "Cache-Control": "no-cache", "Access-Control-Allow-Origin": "*", ...headers });
  res.end(body);
}

/** Starts serving `root` on `host`:`port` (0: a free port); resolves once it listens. */
export async function startStaticHost(root, { host = "127.0.0.1", port = 0 } = {}) {
  const base = await realpath(root);
  const server = createServer(async (req, res) => {
    if (req.method !== "GET" && req.method !== "HEAD") {
      return answer(res, 405, { Allow: "GET, HEAD", "Content-Type": "text/plain" }, "method not allowed\n");
    }
    const file = fileFor(base, req.url ?? "/");
    if (file === undefined) return answer(res, 400, { "Content-Type": "text/plain" }, "bad path\n");
    try {
      // A link inside the folder may still point out of it.
      const real = await realpath(file);
      if (!inside(base, real) || !(await stat(real)).isFile()) throw new Error("not a file");
      const body = await readFile(real);
      const type = TYPES[path.extname(real).toLowerCase()] ?? "application/octet-stream";
      answer(res, 200, { "Content-Type": type, "Content-Length": body.length }, req.method === "HEAD" ? undefined : body);
    } catch {
      answer(res, 404, { "Content-Type": "text/plain" }, "not found\n");
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const { port: bound } = server.address();
  return {
    url: `http://${host}:${bound}`,
    port: bound,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
