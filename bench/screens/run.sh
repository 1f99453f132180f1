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
  "$root/bench/run_ts.sh" "$here/chromium.ts" "$root/web/dist" "$root/assets" "$root/hosting/models"
fi
[ "$ONLY" = chromium ] && exit 0

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
BUILD="$(cd "$BUILD" && pwd)"
cmake --build "$BUILD" --target kelvane >/dev/null

echo
xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for d in $(seq 90 199); do
    [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] || { display=":$d"; break; }
  done
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
fi
cd "$root"
KELVANE_BINARY="$BUILD/kelvane" dbus-run-session -- node "$here/app.mjs"
