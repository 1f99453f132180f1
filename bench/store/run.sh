#!/usr/bin/env bash
# Store benchmarks: bundles bench.ts with the web project's bundler and runs it
# from inside web/node_modules so that its packages resolve.   bench/store/run.sh [docs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
web="$here/../../web"
out="$web/node_modules/.cache/store-bench"
mkdir -p "$out"
(cd "$web" && node -e '
const { build } = require("rolldown");
build({
  input: process.argv[1],
  platform: "node",
  external: (id) => !id.startsWith(".") && !id.startsWith("/"),
  output: { file: process.argv[2], format: "esm" },
  logLevel: "warn",
}).catch((e) => { console.error(e); process.exit(1); });
' "$here/bench.ts" "$out/bench.mjs")
node "$out/bench.mjs" "$@"
