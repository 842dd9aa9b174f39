#!/usr/bin/env bash
# bench/raw/run.sh: a camera RAW file's first picture (its preview, fitted to a
# 1920x1080 screen) beside that of a JPEG of the same 6000x4000 pixels.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
# A build folder of another type (MURA_BENCH_BUILD=build) is used as it is.
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target raw-bench -j2 >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/bench/raw/raw-bench" "${MURA_BENCH_DATA:-/tmp/mura-bench-raw}" "${1:-15}"
