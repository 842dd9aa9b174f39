#!/usr/bin/env bash
# bench/photo/run.sh dates: dates taken of 20,000 JPEGs: the viewer's sort by
#   date taken (listing, EXIF reads on its worker threads, sort) beside
#   `exiv2 -g Exif.Photo.DateTimeOriginal` over the same files, warm cache.
# bench/photo/run.sh panel: stepping through 60 photos with the information
#   panel shown beside hidden, in a window under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
# A build folder of another type (MURA_BENCH_BUILD=build) is used as it is.
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
what="${1:-dates}"
if [[ $what == panel ]]; then
  cmake --build "$build" --target panel-bench -j2 >/dev/null
  export XDG_CONFIG_HOME="$(mktemp -d)"   # keep the user's settings out of it
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bench/photo/panel-bench" \
    "${MURA_BENCH_DATA:-/tmp/mura-bench-panel}" 60 3
fi
cmake --build "$build" --target photo-dates-bench -j2 >/dev/null
bench="$build/bench/photo/photo-dates-bench"
command -v exiv2 >/dev/null || { echo "needs the exiv2 tool (apt-get install exiv2)"; exit 1; }
count="${MURA_BENCH_COUNT:-20000}"
dir="${MURA_BENCH_DATA:-/tmp/mura-bench-dates-$count}"
if [[ $(ls "$dir" 2>/dev/null | wc -l) != "$count" ]]; then
  rm -rf "$dir" && mkdir -p "$dir"
  QT_QPA_PLATFORM=offscreen "$bench" --make "$dir" "$count"
fi
echo "folder: $dir ($count JPEGs)"
"$bench" --sort "$dir"
hyperfine -N --warmup 1 --runs 5 \
  "$bench --sort $dir" \
  "sh -c 'cd $dir && exiv2 -q -g Exif.Photo.DateTimeOriginal -Pv *.jpg >/dev/null'"
