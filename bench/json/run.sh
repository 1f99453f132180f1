#!/usr/bin/env bash
# Parse times of 4 MiB bodies against plain nlohmann::json in the same run.
#   bench/json/run.sh [BUILD_DIR] [RUNS] [--old]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
cmake --build "$BUILD" --target json_parse_bench >/dev/null
"$BUILD/bench/json_parse_bench" "${@:2}"
