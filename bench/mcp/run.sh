#!/usr/bin/env bash
# The agent endpoint's forwarded round trip, in two parts of one run:
#  1. mcp_bench: the endpoint with a C++ stand-in page against a loopback echo
#     on the same HTTP server (C++ clients);
#  2. app.mjs: the real application with a site of ITEMS items (ping,
#     tools/call list_items and get_item, one client and eight) against
#     mcp_bench --serve's echo and stand-in, all through one Node client.
#   bench/mcp/run.sh [BUILD_DIR] [REQUESTS_PER_CLIENT]
# app.mjs reads ITEMS (1000), REQUESTS (400 per row), WARMUP (20 per client)
# and PROFILE (40; 0 skips the split of list_items' time) from the environment.
# Without a DISPLAY an Xvfb is started on a free display; the application runs
# under its own session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The page is embedded into the executable, so it is built first.
if [ ! -f web/dist/index.html ] ||
  [ -n "$(find web -path web/node_modules -prune -o -path web/dist -prune -o -type f -newer web/dist/index.html -print -quit)" ]; then
  (cd web && npx vite build >/dev/null)
fi
cmake --build "$BUILD" --target mcp_bench kelvane >/dev/null

"$BUILD/bench/mcp_bench" "${2:-4000}"

echo
echo "== the real application =="
. bench/display.sh
KELVANE_BINARY="$BUILD/kelvane" MCP_BENCH="$BUILD/bench/mcp_bench" dbus-run-session -- node bench/mcp/app.mjs
