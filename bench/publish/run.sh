#!/usr/bin/env bash
# Publishing into a real Community Solid Server on loopback: uploadSiteFiles
# against plain sequential PUTs of the same files in the same run, then one
# publish of a microblog site timed step by step (see bench.ts).
#   bench/publish/run.sh
# Settings (environment): FILES (1000), FILE_KB (20), ROUNDS (3), POSTS (1000).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
"$root/bench/run_ts.sh" "$here/bench.ts" "$root"
