#!/usr/bin/env bash
# Builds the engine benchmark in Release and prints the cost of one frame of
# 1,000 animated nodes at 1280x800 offscreen, beside the still-node and empty
# scene references, and the cost of the animation updates alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine_bench -j2 >/dev/null
"$build/bench/engine/engine_bench"
