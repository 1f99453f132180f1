#!/usr/bin/env bash
# Installs what is missing, builds, and launches Kelvane or runs every test.
#   ./dev.sh run    build and launch the application (under Xvfb when there is no display)
#   ./dev.sh test   build and run every test layer
#   ./dev.sh build  build only
#   ./dev.sh package  build, then the .deb and the updater's archive in build/package/
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=${KELVANE_BUILD_DIR:-$ROOT/build}
SANITIZE_BUILD=${KELVANE_SANITIZE_BUILD_DIR:-$ROOT/build-asan}

APT_PACKAGES=(build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev webkit2gtk-driver libgtk-3-dev libzstd-dev zstd
  libboost-dev nlohmann-json3-dev libssl-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  xvfb xauth dbus imagemagick chromium curl clang-format ca-certificates
  libcurl4-openssl-dev libsodium-dev minisign
  dpkg-dev librsvg2-bin xdg-utils desktop-file-utils x11-utils)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_missing() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  command -v node >/dev/null || missing+=(nodejs npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # Reinstall the web packages only when the lock file changed since the last install.
  if ! cmp -s web/package-lock.json web/node_modules/.installed-lock.json 2>/dev/null; then
    echo "== installing web packages"
    (cd web && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-lock.json)
  fi
}

build() {
  echo "== building the page"
  (cd web && npm run build --silent)
  echo "== building the host"
  # `kelvane` is built for the tests, which point its updater at loopback
  # release hosts; the package holds `release/kelvane`, which ignores them.
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TEST_OVERRIDES=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)"
}

# From a build: the .deb (CPack) and the archive the updater installs, both in
# $BUILD/package/, holding the executable that never takes the updater's
# endpoint or key from the environment.
package() {
  echo "== packaging"
  rm -rf "$BUILD/package" &&
    cmake --build "$BUILD" --target update_archive &&
    (cd "$BUILD" && cpack -G DEB >/dev/null) &&
    rm -rf "$BUILD/package/_CPack_Packages" &&
    ls -1 "$BUILD"/package/*.deb "$BUILD"/package/*.zst
}

# Starts Xvfb on a free display when none is set; prints where it runs.
ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  echo "== no display found: running under Xvfb on DISPLAY=$DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
}

# The local stack the application is pointed at: identity provider and pod, the
# sync server over its engine and the published models, on 127.0.0.1 with their
# data in the application data folder. Settings already set win; KELVANE_LOCAL_STACK=0 skips it.
start_local_stack() {
  [ "${KELVANE_LOCAL_STACK:-1}" = 0 ] && return
  local env_file
  env_file=$(mktemp -u)
  node tools/local-stack.mjs --env-out "$env_file" --sync-binary "$BUILD/kelvane-sync" &
  STACK_PID=$!
  until [ -s "$env_file" ]; do
    if ! kill -0 "$STACK_PID" 2>/dev/null; then
      echo "== the local stack did not start (see above); KELVANE_LOCAL_STACK=0 runs without it" >&2
      exit 1
    fi
    sleep 0.2
  done
  local name value
  while IFS='=' read -r name value; do
    [ -n "${!name:-}" ] || export "$name=$value"
  done <"$env_file"
  rm -f "$env_file"
}

cleanup() {
  rm -rf "${LAYER_LOGS:-}"
  if [ -n "${STACK_PID:-}" ]; then
    kill "$STACK_PID" 2>/dev/null || true
    wait "$STACK_PID" 2>/dev/null || true
  fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The host tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitized() {
  echo "== building the host tests with the sanitizers"
  cmake -S . -B "$SANITIZE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON -DKELVANE_BUILD_APP=OFF >/dev/null
  cmake --build "$SANITIZE_BUILD" -j"$(nproc)" --target kelvane_tests
}

# Runs one test layer with its output kept, so a failure can be named at the end.
FAILED_LAYERS=()
FAILED_LOGS=()
layer() {
  local name=$1 log
  shift
  log="$LAYER_LOGS/$(date +%s%N).log"
  echo "== $name"
  if ! "$@" 2>&1 | tee "$log"; then
    FAILED_LAYERS+=("$name")
    FAILED_LOGS+=("$log")
  fi
}

sanitized_host_tests() {
  build_sanitized && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$SANITIZE_BUILD" --output-on-failure -j2
}

app_tests() {
  # Forwarded deep links need a session bus of their own. A stuck test fails
  # on its own after five minutes, and the layer as a whole after twenty.
  KELVANE_BINARY="$BUILD/kelvane" timeout --kill-after=30 1200 \
    dbus-run-session -- node --test --test-concurrency=1 --test-timeout=300000 tests/app/
}

package_test() {
  package && KELVANE_PACKAGE_DIR="$BUILD/package" KELVANE_DEV_BINARY="$BUILD/kelvane" timeout --kill-after=30 600 \
    dbus-run-session -- node --test --test-timeout=300000 tests/package/
}

# The lines of a failed layer's output that name what failed, for the end of the run.
failure_lines() {
  grep -aE ' FAIL |×|^not ok|^ *not ok|\*\*\*Failed|\(Failed\)|\(Timeout\)|: error:|Unhandled|AssertionError|Error: Test timed out|tests failed' "$1" |
    grep -av '✓' | head -60
}

run_tests() {
  LAYER_LOGS=$(mktemp -d)
  layer "host code formatting (.clang-format)" bash -c "git ls-files 'src/*.cpp' 'src/*.hpp' 'server/*.cpp' 'server/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' 'tools/*.cpp' | xargs clang-format --dry-run --Werror"
  layer "host tests" ctest --test-dir "$BUILD" --output-on-failure -j2
  layer "host tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized_host_tests
  layer "web unit tests" bash -c "cd web && npm test --silent"
  layer "web integration tests (Solid server, sync server)" bash -c "cd web && KELVANE_SYNC_BINARY='$BUILD/kelvane-sync' npm run test:it --silent"
  layer "page tests (Chromium)" bash -c "cd web && npm run test:page --silent"
  ensure_display
  layer "application tests (real window under Xvfb)" app_tests
  layer "package test (installs the .deb, opens a link through xdg-open, removes it)" package_test
  if [ ${#FAILED_LAYERS[@]} -eq 0 ]; then
    echo "== every layer passed"
    return 0
  fi
  local i
  for i in "${!FAILED_LAYERS[@]}"; do
    echo "== FAILED: ${FAILED_LAYERS[$i]}"
    failure_lines "${FAILED_LOGS[$i]}"
  done
  return 1
}

cmd=${1:-run}
case "$cmd" in
  run)
    install_missing
    build
    start_local_stack
    ensure_display
    echo "== launching $BUILD/kelvane"
    exec_status=0
    "$BUILD/kelvane" "${@:2}" || exec_status=$?
    exit $exec_status
    ;;
  test)
    install_missing
    build
    run_tests
    ;;
  build)
    install_missing
    build
    ;;
  package)
    install_missing
    build
    package
    ;;
  *)
    echo "usage: $0 run|test|build|package" >&2
    exit 2
    ;;
esac
