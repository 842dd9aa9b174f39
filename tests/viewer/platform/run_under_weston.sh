#!/usr/bin/env bash
# Runs a command as a client of a private headless Weston (GL renderer), then stops it.
#   run_under_weston.sh command...
set -uo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
weston --backend=headless-backend.so --use-gl --socket=mura-test --width=1280 --height=800 \
  --no-config --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do [[ -S "$runtime/mura-test" ]] && break; sleep 0.05; done
if [[ ! -S "$runtime/mura-test" ]]; then
  echo "weston did not start:"; cat "$runtime/weston.log"; exit 1
fi
env -u DISPLAY WAYLAND_DISPLAY=mura-test QT_QPA_PLATFORM=wayland "$@"
