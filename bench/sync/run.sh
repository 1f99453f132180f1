#!/usr/bin/env bash
# Sync server benchmarks, each against a baseline in the same run:
# - token and proof checking per request against the bare signature checks (C++);
# - first sync of DOCS documents, and GET /db/{name}/ requests/s with wrk, through
#   the gateway against the engine directly (bench.ts, run by bench/run_ts.sh
#   beside the test harness it reuses).
#   bench/sync/run.sh [BUILD_DIR] [DOCS]     (needs wrk: apt-get install wrk)
#   ROUNDS (3), DURATION (5 s per wrk run), AUTH_REQUESTS (2000)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# A given folder is taken from where the script is called; the default is the repository's build/.
BUILD="$(cd "${1:-$here/../../build}" && pwd)"
DOCS=${2:-18000}
cmake --build "$BUILD" --target kelvane-sync sync_auth_bench >/dev/null

echo "== token and proof checking"
"$BUILD/bench/sync_auth_bench" "${AUTH_REQUESTS:-2000}" "${ROUNDS:-3}"

echo "== first sync and requests/s"
KELVANE_SYNC_BINARY="$BUILD/kelvane-sync" PROOF_SCRIPT="$here/proofs.lua" "$here/../run_ts.sh" "$here/bench.ts" "$DOCS"
