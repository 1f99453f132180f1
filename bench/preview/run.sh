#!/usr/bin/env bash
# Preview server against nginx serving the same 10 KB page from disk, in the
# same run: requests/s and p99 latency of each, and the ratio at 32 and 128
# connections. Then open_preview timing.
#   bench/preview/run.sh [BUILD_DIR]     (needs wrk and nginx: apt-get install wrk nginx-light)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
DURATION=${DURATION:-8s}
cmake --build "$BUILD" --target preview_bench_server >/dev/null

WORK=$(mktemp -d)
SITE=$WORK/site
mkdir -p "$SITE/bench" "$WORK/nginx"
trap 'kill $(jobs -p) 2>/dev/null || true; [ -f "$WORK/nginx/nginx.pid" ] && kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null; rm -rf "$WORK"' EXIT

# One page of 10 KB.
page=$(head -c 10200 /dev/zero | tr '\0' 'p')
printf '<!doctype html><title>bench</title>%s' "$page" > "$SITE/bench/page.html"

mkfifo "$WORK/hold"
"$BUILD/bench/preview_bench_server" "$SITE/bench" < "$WORK/hold" > "$WORK/preview.out" &
exec 3> "$WORK/hold"
for _ in $(seq 100); do grep -q '^port' "$WORK/preview.out" 2>/dev/null && break; sleep 0.05; done
PREVIEW_PORT=$(awk '/^port/ {print $2}' "$WORK/preview.out")

NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on; tcp_nodelay on; keepalive_requests 100000;
  types { text/html html; image/png png; }
  client_body_temp_path $WORK/nginx; proxy_temp_path $WORK/nginx; fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx; scgi_temp_path $WORK/nginx;
  server { listen 127.0.0.1:$NGINX_PORT; root $SITE; add_header Cache-Control no-store; }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx"
sleep 0.3


measure() {  # name port connections -> "rps p99_ms"
  local out
  out=$(wrk -t2 -c"$3" -d"$DURATION" --latency "http://127.0.0.1:$2/bench/page.html" 2>&1)
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' <<<"$out")
  echo "$rps $p99"
}

# The machine's other load drifts from second to second, so the two servers
# take turns for ROUNDS rounds and the median ratio is reported.
ROUNDS=${ROUNDS:-3}
echo "one 10 KB page; wrk -t2 for $DURATION per run, $ROUNDS rounds; preview server: 4 workers; nginx: 4 workers"
printf '%-12s %-8s %-6s %12s %10s\n' server conns round 'req/s' 'p99 ms'
summary=()
for c in 32 128; do
  rows=()
  for r in $(seq "$ROUNDS"); do
    read -r n_rps n_p99 < <(measure nginx "$NGINX_PORT" "$c")
    read -r p_rps p_p99 < <(measure preview "$PREVIEW_PORT" "$c")
    printf '%-12s %-8s %-6s %12s %10s\n' nginx "$c" "$r" "$n_rps" "$n_p99" preview "$c" "$r" "$p_rps" "$p_p99"
    rows+=("$n_rps $n_p99 $p_rps $p_p99")
  done
  summary+=("$(printf '%s\n' "${rows[@]}" | python3 -c "
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
ratio = statistics.median(p / n for n, _, p, _ in rows)
n99 = statistics.median(r[1] for r in rows); p99 = statistics.median(r[3] for r in rows)
print(f'at $c connections: preview/nginx {ratio:.2f}x (median of {len(rows)}), p99 preview {p99:.2f} ms vs nginx {n99:.2f} ms')
")")
done
printf '%s\n' "${summary[@]}"
exec 3>&-

"$BUILD/bench/preview_bench_server" --open-preview 1000 20
