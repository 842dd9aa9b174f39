#!/usr/bin/env bash
# Builds the animation benchmark in Release and prints the per-frame cost of
# the animator beside the direct-assignment reference, with their ratio.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target animation_bench -j2 >/dev/null
out="$(mktemp /tmp/mura-animation-bench-XXXXXX.json)"
trap 'rm -f "$out"' EXIT
"$build/bench/animation/animation_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
echo
python3 - "$out" <<'PY'
import json, sys
# CPU time: the figures stay comparable on a busy machine.
runs = {b["name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
for nodes in (100, 1000):
    a = runs[f"BM_Animator/{nodes}_median"]
    d = runs[f"BM_DirectReference/{nodes}_median"]
    print(f"{nodes:5d} nodes x 3 animations (median CPU time): animator {a / 1000:8.1f} us/frame, "
          f"direct {d / 1000:8.1f} us/frame, ratio {a / d:5.2f}")
PY
