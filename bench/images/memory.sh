#!/usr/bin/env bash
# Builds the decoding memory benchmark and prints the peak resident memory of
# decoding an 8-bit 8192^2 JPEG XL, a 10-bit 8192^2 AVIF and a HEIC with a
# 1.5 GiB tail as the viewer does, beside djxl, avifdec and heif-convert.
# MURA_BENCH_BUILD names the build folder (default build-bench, Release).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target decode_memory_bench -j2 >/dev/null
"$build/bench/images/decode_memory_bench" "$@"
