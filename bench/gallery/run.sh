#!/usr/bin/env bash
# The thumbnail grid's first screen beside nsxiv's thumbnail mode (nsxiv -t),
# on one folder of 12 MP JPEGs, in one run:
#   - cold cache: Mura's thumbnail workers make the first screen (1280x800 at
#     the default 128-point cells: 9 columns x 6 rows = 54 thumbnails) from an
#     empty shared cache; nsxiv -t is timed from launch until its own cache
#     holds as many thumbnails (it writes each as it makes it);
#   - warm cache: the same 54 read back from the cache Mura just wrote.
# Prints the medians of REPS runs and Mura's ratio to nsxiv.
#
#   bench/gallery/run.sh strip   stepping through 60 photos with the filmstrip
#                                shown beside hidden, in a window under Xvfb
#   bench/gallery/run.sh grid    the grid of 100,000 files (links to one small
#                                JPEG) in a window under Xvfb: Enter to the
#                                grid on screen, warm thumbnails on screen,
#                                scrolling frames a second, resident memory
#   (both draw with this machine's choice, raster; MURA_RENDERER=gl for GL)
#   bench/gallery/run.sh   (COUNT=100 photos, REPS=3, CELLS=54; MURA_BENCH_BUILD=build
#                           folder (RelWithDebInfo, default build-bench);
#                           MURA_BENCH_DATA=where the photos go)
set -euo pipefail

# nsxiv -t until its cache holds $cells thumbnails; prints milliseconds.
nsxiv_first_screen() {
  local cells="$1" data="$2" work="$3"
  local cache="$work/nsxiv-cache"
  rm -rf "$cache"; mkdir -p "$cache"
  local start end pid
  start=$(date +%s%N)
  XDG_CACHE_HOME="$cache" nsxiv -t -g 1280x800+0+0 "$data" >/dev/null 2>&1 &
  pid=$!
  while (( $(find "$cache" -type f 2>/dev/null | wc -l) < cells )); do
    kill -0 "$pid" 2>/dev/null || { echo "nsxiv exited early" >&2; break; }
    (( $(date +%s%N) - start < 300000000000 )) || { echo "nsxiv wrote no cache in 300 s" >&2; break; }
    sleep 0.01
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

# Run inside the X server: bench/gallery/run.sh --nsxiv CELLS DATA WORK
if [[ "${1:-}" == --nsxiv ]]; then
  nsxiv_first_screen "$2" "$3" "$4"
  exit
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
if [[ "${1:-}" == strip || "${1:-}" == grid ]]; then
  [[ -f $build/CMakeCache.txt ]] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target gallery-window-bench >/dev/null
  export XDG_CONFIG_HOME="$(mktemp -d)"   # keep the user's settings out of it
  defaults=(60 3); [[ $1 == grid ]] && defaults=(100000 3)
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bench/gallery/gallery-window-bench" "$1" \
    "${MURA_BENCH_DATA:-/tmp/mura-bench-gallery}/$1" "${COUNT:-${defaults[0]}}" "${REPS:-${defaults[1]}}"
fi
count="${COUNT:-100}"
reps="${REPS:-3}"
cells="${CELLS:-54}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gallery-bench >/dev/null
bench="$build/bench/gallery/gallery-bench"
data="${MURA_BENCH_DATA:-/tmp/mura-bench-gallery}/photos$count"
echo "photos: $count 12 MP JPEGs in $data"
QT_QPA_PLATFORM=offscreen "$bench" fixtures "$data" "$count"
work=$(mktemp -d /tmp/mura-bench-gallery-XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/mura_cold"; : >"$work/mura_warm"; : >"$work/nsxiv"
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/thumbnails"
  out=$(QT_QPA_PLATFORM=offscreen "$bench" first-screen "$data" "$work/thumbnails" "$cells" 128)
  echo "$out" | awk '/cold/ {print $2}' >>"$work/mura_cold"
  echo "$out" | awk '/warm/ {print $2}' >>"$work/mura_warm"
  if command -v nsxiv >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --nsxiv "$cells" "$data" "$work" >>"$work/nsxiv"
  fi
done
mc=$(median <"$work/mura_cold"); mw=$(median <"$work/mura_warm")
echo "mura_cold_first_screen_ms $mc"
echo "mura_warm_first_screen_ms $mw"
if [[ -s "$work/nsxiv" ]]; then
  nx=$(median <"$work/nsxiv")
  echo "nsxiv_cold_first_screen_ms $nx"
  awk -v m="$mc" -v n="$nx" 'BEGIN {printf "ratio_mura_to_nsxiv_cold %.2f\n", m / n}'
else
  echo "nsxiv not installed: no comparison"
fi
