#!/usr/bin/env bash
# What Qt's window decorations cost a raster window on Wayland: a 640x480 window
# painted with QPainter (no GL of its own) under a headless Weston, with Qt's
# client-side decorations, without them (QT_WAYLAND_DISABLE_WINDOWDECORATION=1),
# and through XWayland (QT_QPA_PLATFORM=xcb); under Xvfb for reference. The cases
# alternate within each repetition; prints each case's medians of first_frame_ms
# (from main), rss_kb, gl_libs (EGL, GL, Mesa and LLVM libraries mapped) and
# decorated (1: Qt drew the frame), then the libraries each case mapped.
#
#   bench/wayland/run.sh   (REPS=5; MURA_BENCH_BUILD=build folder, MURA_BENCH_SKIP_BUILD=1)
# Needs weston, and Xwayland for the XWayland case (skipped without it).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build}"
reps="${REPS:-5}"
if [[ "${MURA_BENCH_SKIP_BUILD:-0}" != 1 ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target wayland-decoration-probe >/dev/null
fi
probe="$build/bench/wayland/wayland-decoration-probe"
command -v weston >/dev/null || { echo "weston is not installed"; exit 1; }

runtime=$(mktemp -d /tmp/mura-bench-wayland-XXXXXX)
export XDG_RUNTIME_DIR=$runtime
socket=mura-bench
xwayland=()
command -v Xwayland >/dev/null && xwayland=(--xwayland)
weston --backend=headless-backend.so --socket=$socket --idle-time=0 "${xwayland[@]}" \
  >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do [[ -S $runtime/$socket ]] && break; sleep 0.1; done
xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" | head -1)

cases=(csd no-csd)
[[ -n $xdisplay ]] && cases+=(xwayland)
command -v xvfb-run >/dev/null && cases+=(xvfb)
run() {  # run <case>: the probe's figures as "case key value" lines
  local env=()
  case $1 in
    csd) env=(QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket) ;;
    no-csd) env=(QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$socket QT_WAYLAND_DISABLE_WINDOWDECORATION=1) ;;
    xwayland) env=(QT_QPA_PLATFORM=xcb DISPLAY=$xdisplay) ;;
  esac
  local out
  if [[ $1 == xvfb ]]; then
    out=$(xvfb-run -a env QT_QPA_PLATFORM=xcb "$probe" 2>"$runtime/$1.libs")
  else
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "${env[@]}" "$probe" 2>"$runtime/$1.libs")
  fi
  sed "s/^/$1 /" <<<"$out"
}
# XWayland starts on its first client: that start is not the window's.
[[ -n $xdisplay ]] && run xwayland >/dev/null
results="$runtime/results"
for ((rep = 1; rep <= reps; rep++)); do
  for c in "${cases[@]}"; do run "$c" >>"$results"; done
done
echo "$reps repetitions, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { v[$1, $2] = v[$1, $2] " " $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    printf "%-10s %16s %10s %8s %10s\n", "case", "first_frame_ms", "rss_kb", "gl_libs", "decorated"
    for (i = 1; i <= n; i++) { c = order[i]
      printf "%-10s %16.1f %10d %8d %10d\n", c, median(v[c, "first_frame_ms"]), median(v[c, "rss_kb"]),
             median(v[c, "gl_libs"]), median(v[c, "decorated"]) }
  }' "$results"
for c in "${cases[@]}"; do
  echo "$c maps: $(sed -n 's/^mapped: //p' "$runtime/$c.libs" | tr '\n' ' ')"
done
