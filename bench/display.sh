# Sourced by the benchmarks that run the real application: without a DISPLAY,
# an Xvfb on a free display for the rest of the script, stopped on exit.
xvfb=
cleanup_display() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true; }
trap cleanup_display EXIT
if [ -z "${DISPLAY:-}" ]; then
  for d in $(seq 90 199); do
    [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] || { display=":$d"; break; }
  done
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
fi
