#!/usr/bin/env bash
# Runs a TypeScript benchmark: bundles it with the web project's bundler and
# runs it beside the test harness, whose file paths are relative to its own
# folder and whose packages resolve from web/node_modules.
#   bench/run_ts.sh FILE.ts [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
web="$here/../web"
input="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
out="$web/tests/it"
name=".bench-$(basename "$input" .ts)-$$.mjs"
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
' "$input" "$out/$name")
node "$out/$name" "$@"
