#!/usr/bin/env bash
# Forwarded round trip of the agent endpoint against a loopback echo on the
# same HTTP server, in the same run.
#   bench/mcp/run.sh [BUILD_DIR] [REQUESTS_PER_CLIENT]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
cmake --build "$BUILD" --target mcp_bench >/dev/null
"$BUILD/bench/mcp_bench" "${2:-4000}"
