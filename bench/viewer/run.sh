#!/usr/bin/env bash
# Viewer benchmark, under Xvfb:
#  1. launch to first image on screen, a 24-megapixel JPEG: mura beside feh;
#  2. right-arrow press to the next (already decoded) image starting to show: mura beside feh;
#  3. peak memory while paging through a folder of 200 12-megapixel JPEGs.
# Each timing is the median of 5 runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh
command -v feh >/dev/null || { sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo;
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq feh >/dev/null; }
build="${MURA_BENCH_BUILD:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target mura screen-probe viewer-bench >/dev/null

data="${MURA_BENCH_DATA:-/tmp/mura-bench-viewer}"
if [[ ! -f "$data/pages/p199.jpg" ]]; then
  echo "writing benchmark images to $data ..."
  xvfb-run -a "$build"/bench/viewer/viewer-bench images "$data"
fi
mkdir -p "$data/pair" && cp -n "$data/first.jpg" "$data/second.jpg" "$data/pair/"
export XDG_CONFIG_HOME="$data/config"   # keep the user's settings out of it

measure() {  # measure <name> <command...>: medians of first_ms and next_ms
  local name=$1; shift
  local firsts=() nexts=()
  for _ in 1 2 3 4 5; do
    out=$(xvfb-run -a -s "-screen 0 1280x800x24" "$build"/bench/viewer/screen-probe ff8000 008080 -- "$@")
    firsts+=("$(awk '/first_ms/{print $2}' <<<"$out")")
    nexts+=("$(awk '/next_ms/{print $2}' <<<"$out")")
  done
  med() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
  printf '%-6s first image on screen: %8.1f ms   next image starts: %7.1f ms\n' \
    "$name" "$(med "${firsts[@]}")" "$(med "${nexts[@]}")"
  echo "$name $(med "${firsts[@]}") $(med "${nexts[@]}")" >>"$data/results"
}
rm -f "$data/results"
measure mura "$build"/app/mura "$data/pair/first.jpg"
measure feh feh --geometry 1280x800+0+0 --scale-down "$data/pair/first.jpg" "$data/pair/second.jpg"
awk 'NR==1{mf=$2; mn=$3} NR==2{printf "ratio mura/feh: first image %.2f, next image %.2f\n", mf/$2, mn/$3}' "$data/results"

echo "paging through 200 JPEGs (4000x3000):"
xvfb-run -a -s "-screen 0 1280x800x24" "$build"/bench/viewer/viewer-bench page "$data/pages"
