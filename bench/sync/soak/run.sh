#!/usr/bin/env bash
# Load and soak of the sync server: first the first replication of RATIO_DOCS
# documents through a gateway against the engine directly, then simulated devices
# replicating through two gateways over one engine, one gateway killed and
# restarted half-way. A benchmark, never run by CI.
#   bench/sync/soak/run.sh [BUILD_DIR]
#   SOAK_SECONDS (600), SOAK_DEVICES (200), SOAK_ACCOUNTS (50), SOAK_INTERVAL (180 s
#   between a device's writes), SOAK_WORKERS (4 threads of devices),
#   SOAK_RESTART_DELAY (5 s down), SOAK_STALL (30 s), RATIO_DOCS (10000),
#   RATIO_ROUNDS (3), RATIO_BATCH (2000)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(cd "${1:-$here/../../../build}" && pwd)"
if [[ ! -x "$BUILD/kelvane-sync" ]]; then
  echo "no $BUILD/kelvane-sync: build it first (cmake --build $BUILD --target kelvane-sync)" >&2
  exit 2
fi

# Everything the run writes (the engine's files among them) goes under one folder,
# and the run gets a process group of its own, so that both go even on failure.
work="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-soak-XXXXXX")"
pid=""
cleanup() {
  if [[ -n "$pid" ]] && kill -0 -- "-$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 1 150); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

TMPDIR="$work" KELVANE_SYNC_BINARY="$BUILD/kelvane-sync" setsid "$here/../../run_ts.sh" "$here/soak.ts" &
pid=$!
wait "$pid"
