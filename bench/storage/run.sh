#!/usr/bin/env bash
# Store management in headless Chromium with the IndexedDB adapter, against the
# real sync server and Solid server on loopback, each beside a baseline run in
# the same invocation:
# - the first sync of DOCS small documents into an empty site store, against a
#   plain PouchDB pull of the same database into IndexedDB;
# - opening STORES site stores until every one is idle, against plain live syncs
#   of the same databases.
#   bench/storage/run.sh [BUILD_DIR] [DOCS] [STORES]    ROUNDS (3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(cd "${1:-$here/../../build}" && pwd)"
cmake --build "$BUILD" --target kelvane-sync >/dev/null
KELVANE_SYNC_BINARY="$BUILD/kelvane-sync" APP_WINDOWS="$here/../../web/tests/it/app-windows/" exec "$here/../run_ts.sh" "$here/bench.ts" "${2:-18000}" "${3:-20}"
