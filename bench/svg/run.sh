#!/usr/bin/env bash
# Builds the SVG benchmark and runs it: a generated 1,000-element SVG drawn at
# 1920 x 1080 through SVGView, beside rsvg-convert on the same file.
#   bench/svg/run.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: run scripts/install-deps.sh" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target svg_bench -j2 >/dev/null
"$build/bench/svg/svg_bench" "$@"
