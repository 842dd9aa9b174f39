#!/usr/bin/env bash
# Node manager cost of opening a folder and of one step, folders of 1,000 to
# 100,000 images (links to one 1080p JPEG), on a headless GL context.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target stepping-bench >/dev/null
dir="${MURA_BENCH_DATA:-/tmp/mura-bench-stepping}"
QT_QPA_PLATFORM=offscreen "$build/bench/stepping/stepping-bench" "$dir"
