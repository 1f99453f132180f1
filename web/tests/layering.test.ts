// The web folders' layering, read from the source: web/lib is the leaf,
// web/store stands on web/lib alone, every other folder is reached only
// through its index.ts, and only web/lib touches the JSON-LD library (so no
// code path can forget its refusing document loader).
import { readdirSync, readFileSync } from "node:fs";
import { join, posix, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { parseSync } from "vite";
import { describe, expect, it } from "vitest";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const SKIP = new Set(["node_modules", "dist"]);
const SCRIPT = /\.(?:[cm]?[jt]s|[jt]sx)$/;
const TEST = /\.test\.[jt]sx?$/;
const HARNESS = "tests";
const LEAF = "lib";
const STORE = "store";

// Harness files that reach past an index, each target named. The two-tab page
// bundles the session modules alone, without the screens the pod's index brings.
const HARNESS_REACHES: Record<string, readonly string[]> = {
  "tests/it/two-tabs/entry.ts": ["pod/auth", "pod/dpop", "pod/sessionCache"],
  "tests/it/memory-databases.ts": ["store/database"],
  "tests/it/signed-in.ts": ["pod/auth", "pod/authHost", "pod/authState"],
  "tests/it/app-windows/entry.ts": ["pod/auth", "pod/authState", "pod/dpop", "pod/sessionCache", "store/database"],
};

const FOLDERS = new Set(
  readdirSync(WEB, { withFileTypes: true })
    .filter((e) => e.isDirectory() && !SKIP.has(e.name) && !e.name.startsWith("."))
    .map((e) => e.name),
);

/** A module specifier and its line; `spec` is undefined for a computed dynamic import. */
interface Import {
  spec: string | undefined;
  line: number;
}

type Node = { type?: unknown; start?: number } & Record<string, unknown>;

function literal(node: unknown): string | undefined {
  const n = node as Node | null | undefined;
  if (n?.type === "Literal" && typeof n.value === "string") return n.value;
  if (n?.type === "TemplateLiteral" && (n.expressions as unknown[]).length === 0) {
    return (n.quasis as { value: { cooked: string } }[])[0].value.cooked;
  }
  return undefined;
}

// Calls that load or stand in for a module by name.
function isLoaderCall(callee: Node): boolean {
  if (callee.type === "Identifier") return callee.name === "require";
  if (callee.type !== "MemberExpression") return false;
  const object = callee.object as Node;
  const property = callee.property as Node;
  return object.type === "Identifier" && object.name === "vi" && /^(?:mock|doMock|unmock|importActual|importMock)$/.test(String(property.name));
}

/** Every module a source text names: imports, re-exports, import types, dynamic imports, require and vi.mock. */
function importsOf(file: string, code: string): Import[] {
  const parsed = parseSync(file, code);
  if (parsed.errors.length > 0) throw new Error(`${file} cannot be parsed: ${parsed.errors[0].message}`);
  const lineAt = (offset: number) => code.slice(0, offset).split("\n").length;
  const out: Import[] = [];
  const add = (node: Node, spec: string | undefined) => out.push({ spec, line: lineAt(node.start ?? 0) });
  const visit = (node: Node) => {
    switch (node.type) {
      case "ImportDeclaration":
      case "ExportAllDeclaration":
      case "ExportNamedDeclaration":
      case "TSImportType":
        if (node.source) add(node, literal(node.source));
        break;
      case "TSExternalModuleReference":
        add(node, literal(node.expression));
        break;
      case "ImportExpression":
        add(node, literal(node.source));
        break;
      case "CallExpression":
        if (isLoaderCall(node.callee as Node)) add(node, literal((node.arguments as unknown[])[0]));
        break;
    }
  };
  const walk = (value: unknown): void => {
    if (Array.isArray(value)) value.forEach(walk);
    else if (value && typeof value === "object") {
      const node = value as Node;
      if (typeof node.type === "string") visit(node);
      for (const child of Object.values(node)) if (child && typeof child === "object") walk(child);
    }
  };
  walk(parsed.program);
  return out;
}

/** The top folder of a path under web/ ("" for files at its root). */
function folderOf(path: string): string {
  const first = path.split("/")[0];
  return path.includes("/") && FOLDERS.has(first) ? first : "";
}

function isIndex(target: string, folder: string): boolean {
  const rest = target.slice(folder.length).replace(/^\//, "");
  return /^(?:index(?:\.[jt]sx?)?)?$/.test(rest);
}

/** Why `spec` may not be imported by `file` (both under web/, "/"-separated); undefined when it may. */
function refusal(file: string, spec: string | undefined): string | undefined {
  const from = folderOf(file);
  if (spec === undefined) return "a computed module name cannot be checked";
  if (spec === "jsonld" || spec.startsWith("jsonld/")) {
    return from === LEAF ? undefined : "the JSON-LD library is used only through web/lib";
  }
  if (!spec.startsWith(".")) return undefined;

  const target = posix.normalize(posix.join(posix.dirname(file), spec)).replace(/\/$/, "");
  const outside = target === ".." || target.startsWith("../");
  const first = target.split("/")[0];
  const to = outside ? undefined : FOLDERS.has(first) ? first : "";
  if (to === from) return undefined;

  const isTest = TEST.test(file);
  if (to === HARNESS) return isTest || from === HARNESS ? undefined : "only tests use the test harness";
  if (from === LEAF) return "web/lib imports nothing from other web folders";
  if (from === STORE && to !== LEAF) return "web/store imports nothing but web/lib";
  if (to === undefined || to === "") return undefined;
  if (isIndex(target, to)) return undefined;
  if (from === HARNESS && HARNESS_REACHES[file]?.includes(target)) return undefined;
  return `reaches into ${to}/ past its index.ts`;
}

function sources(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith(".") || (dir === WEB && SKIP.has(entry.name)) || entry.name === "node_modules") continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sources(path));
    else if (SCRIPT.test(entry.name)) out.push(relative(WEB, path).split(sep).join("/"));
  }
  return out;
}

/** Every refused import in a source text, as "file:line: 'spec' reason". */
function offences(file: string, code: string): string[] {
  return importsOf(file, code).flatMap(({ spec, line }) => {
    const why = refusal(file, spec);
    return why === undefined ? [] : [`${file}:${line}: '${spec ?? "?"}' ${why}`];
  });
}

describe("the layering check", () => {
  it.each([
    // Through an index, or inside one's own folder.
    ["pod/storage.ts", 'import { Pod } from "../store";', true],
    ["pod/storage.ts", 'import { Pod } from "../store/index";', true],
    ["pod/storage.ts", 'import { Pod } from "../store/index.ts";', true],
    ["pod/storage.ts", 'import { expand } from "../lib/";', true],
    ["pod/storage.ts", 'import { authFetch } from "./auth";', true],
    ["main.tsx", 'import { App } from "./shell";\nimport "./ui";', true],
    ["host/settings.ts", 'import table from "./settings.json";', true],
    ["store/pod.ts", 'import { fromRDF } from "../lib";\nimport PouchDB from "pouchdb-core";', true],
    ["lib/profile.ts", 'import { expand } from "./jsonld";', true],
    ["lib/jsonld.ts", 'import processor from "jsonld";', true],
    ["model/a.ts", 'import { x } from "jsonld-streaming";', true],
    ["model/a.ts", 'const s = \'import x from "jsonld"\'; // import { Pod } from "../store/pod"', true],
    // Tests may use the harness, and the harness the indexes and its listed reaches.
    ["lib/jsonld.test.ts", 'import { contextServer } from "../tests/context-server";', true],
    ["store/store.it.test.ts", 'import { authFetch } from "../tests/it/signed-in";', true],
    ["tests/it/signed-in.ts", 'import { signIn } from "../../pod";\nimport { OidcBrowser } from "./oidc-browser";', true],
    ["tests/it/two-tabs/entry.ts", 'import { generateKeyPair } from "../../../pod/dpop";', true],
    // Past an index, in any form that names a module.
    ["pod/storage.ts", 'import { Pod } from "../store/pod";', false],
    ["pod/storage.ts", 'import type { Pod } from "../store/pod";', false],
    ["pod/storage.ts", 'export { Pod } from "../store/pod";', false],
    ["pod/storage.ts", 'export * from "../store/pod";', false],
    ["pod/storage.ts", 'let p: import("../store/pod").Pod;', false],
    ["pod/storage.ts", 'const m = await import("../store/pod");', false],
    ["pod/storage.ts", "const m = await import(`../store/${name}`);", false],
    ["pod/storage.ts", 'const m = require("../store/pod");', false],
    ["pod/storage.test.ts", 'vi.mock("../store/pod");', false],
    ["shell/App.tsx", 'import { LoginScreen } from "../pod/LoginScreen";', false],
    ["main.tsx", 'import { App } from "./shell/App";', false],
    ["store/pod.ts", 'import { fromRDF } from "../lib/jsonld";', false],
    ["tests/it/content-device.ts", 'import { signIn } from "../../pod/auth";', false],
    ["tests/it/two-tabs/entry.ts", 'import { Pod } from "../../../store/pod";', false],
    // The store stands on web/lib alone, web/lib on nothing.
    ["store/mirror.ts", 'import { authFetch } from "../pod";', false],
    ["store/store.it.test.ts", 'import { authFetch } from "../pod";', false],
    ["store/mirror.ts", 'import { settings } from "../host";', false],
    ["store/mirror.ts", 'import { x } from "../library";', false],
    ["store/mirror.ts", 'import data from "../../assets/x.json";', false],
    ["store/mirror.ts", 'import { y } from "../main";', false],
    ["lib/profile.ts", 'import { Pod } from "../store";', false],
    ["lib/profile.ts", 'import { contextServer } from "../tests/context-server";', false],
    ["pod/auth.ts", 'import { signInForTest } from "../tests/it/signed-in";', false],
    // The JSON-LD library itself, in every way a module can be loaded.
    ["model/a.ts", 'import jsonld from "jsonld";', false],
    ["model/a.ts", "import type { Frame } from 'jsonld/jsonld-spec';", false],
    ["model/a.ts", 'const j = await import("jsonld");', false],
    ["model/a.cjs", 'const j = require("jsonld");', false],
    ["model/a.ts", 'import "jsonld";', false],
    ["store/rdf.ts", 'import { toRDF } from "jsonld";', false],
  ])("%s: %s is allowed: %s", (file, code, allowed) => {
    const found = offences(file, code);
    if (allowed) expect(found).toEqual([]);
    else expect(found).toHaveLength(1);
  });

  it("names the file, line and import it refuses", () => {
    expect(offences("pod/storage.ts", '// first\nimport { Pod } from "../store/pod";')).toEqual([
      "pod/storage.ts:2: '../store/pod' reaches into store/ past its index.ts",
    ]);
  });
});

describe("the web folders", () => {
  const files = sources(WEB);

  it("are all read, and nothing from node_modules or dist", () => {
    for (const f of ["main.tsx", "store/pod.ts", "pod/LoginScreen.tsx", "lib/jsonld.ts", "tests/it/two-tabs/entry.ts", "scripts/ontology-integrity.mjs"]) {
      expect(files).toContain(f);
    }
    expect(files.filter((f) => /(?:^|\/)(?:node_modules|dist)\//.test(f))).toEqual([]);
  });

  it("import one another only as the layering allows", () => {
    expect(files.flatMap((f) => offences(f, readFileSync(join(WEB, f), "utf8")))).toEqual([]);
  });

  it("still use every reach the harness is allowed past an index", () => {
    const used = Object.entries(HARNESS_REACHES).flatMap(([file, targets]) => {
      const specs = importsOf(file, readFileSync(join(WEB, file), "utf8")).map(({ spec }) => posix.normalize(posix.join(posix.dirname(file), spec ?? "")));
      return targets.filter((t) => !specs.includes(t)).map((t) => `${file} no longer imports ${t}`);
    });
    expect(used).toEqual([]);
  });
});
