#!/usr/bin/env bash
# The launch with the decoder helpers beside the launch without them
# (MURA_SANDBOX=0), alternating: milliseconds from main() to the first image
# on screen (MURA_STARTUP_TRACE's image_paint or image_swap), median of N runs,
# under Xvfb, for a 24-megapixel JPEG.
#   bench/sandbox/launch.sh [BUILD] [N]     (BUILD: a configured build with app/mura built)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-7}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A 24-megapixel photo-like JPEG (ImageMagick, installed for the test fixtures).
convert -size 6000x4000 gradient:navy-orange +noise Gaussian -quality 90 "$work/photo.jpg"
cat > "$work/runs.sh" <<'RUNS'
launch() {  # $1: MURA_SANDBOX value; prints the milliseconds
  local trace="$work/trace"
  rm -f "$trace"
  MURA_SANDBOX="$1" MURA_STARTUP_TRACE="$trace" "$build/app/mura" "$work/photo.jpg" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 600); do
    grep -qE '^image_(paint|swap) ' "$trace" 2>/dev/null && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk '$1=="main"{m=$2} $1~/^image_(paint|swap)$/ && !s{s=$2} END{if (m && s) printf "%.1f\n", s-m}' "$trace"
}
median() { printf "%s\n" "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
off=(); on=()
for i in $(seq "$runs"); do off+=("$(launch 0)"); on+=("$(launch 1)"); done
m0=$(median "${off[@]}"); m1=$(median "${on[@]}")
echo "first image on screen after main(): in-process ${m0} ms, helpers ${m1} ms ($(awk -v a="$m1" -v b="$m0" 'BEGIN{printf "%+.1f", a-b}') ms), median of $runs"
RUNS
work="$work" build="$build" runs="$runs" xvfb-run -a -s "-screen 0 1920x1080x24" \
  env work="$work" build="$build" runs="$runs" bash "$work/runs.sh"
