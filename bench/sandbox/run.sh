#!/usr/bin/env bash
# Builds the decoder helper benchmark in Release and prints, side by side in
# one run, images decoded in-process and by the sandboxed helpers: the first
# image after start-up (helpers started at the same moment), a 24-megapixel
# JPEG's decode throughput, stepping through 200 photos, and the helpers'
# memory. Arguments go to the benchmark (--photos N, --rounds N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target sandbox_bench mura-decode -j2 >/dev/null
"$build/bench/sandbox/sandbox_bench" "$@"
