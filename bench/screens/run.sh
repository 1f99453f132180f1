#!/usr/bin/env bash
# Time from navigation to a painted content screen, and typing latency in the
# Markdown and rich text editors, each against a navigation to an empty route
# in the same run: first in headless Chromium (the built page under the
# stand-in host), then in the real application (WebKitGTK through WebDriver).
#   bench/screens/run.sh [BUILD_DIR]
# Settings (environment): ITEMS posts in the big site (1000), RUNS timed runs
# per navigation row (20), WARMUP untimed rounds first (2), TYPED keys per
# editor (50), ONLY=chromium|app to run one half.
# Without a DISPLAY an Xvfb is started on a free display; the application runs
# under its own session bus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
BUILD="${1:-$root/build}"
ONLY="${ONLY:-}"

# The page is built first: Chromium is served it, and the executable embeds it.
if [ ! -f "$root/web/dist/index.html" ] ||
  [ -n "$(cd "$root" && find web -path web/node_modules -prune -o -path web/dist -prune -o -type f -newer web/dist/index.html -print -quit)" ]; then
  (cd "$root/web" && npx vite build >/dev/null)
fi

if [ "$ONLY" != app ]; then
  "$root/bench/run_ts.sh" "$here/chromium.ts" "$root/web/dist" "$root/hosting/models"
fi
[ "$ONLY" = chromium ] && exit 0

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
BUILD="$(cd "$BUILD" && pwd)"
cmake --build "$BUILD" --target kelvane >/dev/null

echo
. "$root/bench/display.sh"
cd "$root"
KELVANE_BINARY="$BUILD/kelvane" dbus-run-session -- node "$here/app.mjs"
