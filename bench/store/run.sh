#!/usr/bin/env bash
# Store benchmarks, run by bench/run_ts.sh beside the test harness.
#   bench/store/run.sh [docs]            first sync and RDF conversion
#   BENCH=mirror bench/store/run.sh [n]  mirroring into a local Solid server
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../run_ts.sh" "$here/${BENCH:-bench}.ts" "$@"
