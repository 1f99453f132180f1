#!/usr/bin/env bash
# Store benchmarks: bundles bench.ts with the web project's bundler and runs it
# from inside web/node_modules so that its packages resolve.
#   bench/store/run.sh [docs]            first sync and RDF conversion
#   BENCH=mirror bench/store/run.sh [n]  mirroring into a local Solid server
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
web="$here/../../web"
# Beside the test harness, whose file paths are relative to its own folder.
out="$web/tests/it"
name=".store-bench-${BENCH:-bench}-$$.mjs"
trap 'rm -f "$out/$name"' EXIT
(cd "$web" && node -e '
const { build } = require("rolldown");
build({
  input: process.argv[1],
  platform: "node",
  external: (id) => !id.startsWith(".") && !id.startsWith("/"),
  output: { file: process.argv[2], format: "esm" },
  logLevel: "warn",
}).catch((e) => { console.error(e); process.exit(1); });
' "$here/${BENCH:-bench}.ts" "$out/$name")
node "$out/$name" "$@"
