#!/usr/bin/env bash
# A microblog site of POSTS bilingual posts built through the builder sandbox,
# against Hugo building the same content in the same run; a one-edit rebuild;
# and projecting the documents into a graph against a JSON deep copy of them.
# First in headless Chromium (the built page under the stand-in host), then in
# the real application (WebKitGTK through WebDriver).
#   bench/build/run.sh [BUILD_DIR]
# Settings (environment): POSTS (1000), RUNS timed runs per row (10), WARMUP
# untimed runs first (2), PROJECT_RUNS projection rounds (200),
# ONLY=chromium|app to run one half. Needs hugo (apt-get install hugo).
# Without a DISPLAY an Xvfb is started on a free display; the application runs
# under its own session bus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
BUILD="${1:-$root/build}"
ONLY="${ONLY:-}"
command -v hugo >/dev/null || { echo "bench/build needs hugo (apt-get install hugo)" >&2; exit 1; }

# The page is built first: Chromium is served it, and the executable embeds it.
if [ ! -f "$root/web/dist/index.html" ] ||
  [ -n "$(cd "$root" && find web assets/builders -path web/node_modules -prune -o -path web/dist -prune -o -type f -newer web/dist/index.html -print -quit)" ]; then
  (cd "$root/web" && npx vite build >/dev/null)
fi

if [ "$ONLY" != app ]; then
  "$root/bench/run_ts.sh" "$here/chromium.ts" "$root/web/dist" "$root/hosting/models" "$root"
fi
[ "$ONLY" = chromium ] && exit 0

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
BUILD="$(cd "$BUILD" && pwd)"
cmake --build "$BUILD" --target kelvane >/dev/null

echo
. "$root/bench/display.sh"
cd "$root"
KELVANE_BINARY="$BUILD/kelvane" dbus-run-session -- "$root/bench/run_ts.sh" "$here/app.ts" "$root/hosting/models" "$root"
