#!/usr/bin/env bash
# Control bar benchmark, under Xvfb: frames per second of slide transitions with the
# bar hidden (the reference), shown, and fading in and out, at 1280x800 and 1920x1080.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${MURA_BENCH_BUILD:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target controlbar-bench >/dev/null
data="${MURA_BENCH_DATA:-/tmp/mura-bench-controlbar}"
export XDG_CONFIG_HOME="$data/config"   # keep the user's settings out of it
for size in "1280 800" "1920 1080"; do
  xvfb-run -a -s "-screen 0 1920x1200x24" "$build"/bench/controlbar/controlbar-bench "$data" $size 4
done
