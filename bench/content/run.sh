#!/usr/bin/env bash
# The content layer's writes and listing in headless Chromium with the IndexedDB
# adapter, against the same writes straight into plain PouchDB in the same page:
# signed out (the local store only), then signed in through the real sync server
# and Solid server on loopback.
#   bench/content/run.sh [BUILD_DIR] [ITEMS] [UPDATES]    ROUNDS (3), MODES (out,in), ACTIVE_ITEMS (300)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
BUILD="${1:-$here/../../build}"
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$here/../.." -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
BUILD="$(cd "$BUILD" && pwd)"
cmake --build "$BUILD" --target kelvane-sync >/dev/null
KELVANE_SYNC_BINARY="$BUILD/kelvane-sync" APP_WINDOWS="$here/../../web/tests/it/app-windows/" exec "$here/../run_ts.sh" "$here/bench.ts" "${2:-1000}" "${3:-100}"
