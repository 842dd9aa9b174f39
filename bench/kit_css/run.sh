#!/usr/bin/env bash
# Builds the kit's CSS benchmark in Release and prints stylesheet parsing
# throughput, the cached stylesheet load beside its uncached reference (read +
# parse) with their ratio, and the cost of one cascade per view.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kit_css_bench -j2 >/dev/null
out="$(mktemp /tmp/mura-kit-css-bench-XXXXXX.json)"
trap 'rm -f "$out"' EXIT
"$build/bench/kit_css/kit_css_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
echo
python3 - "$out" <<'PY'
import json, sys
# CPU time: the figures stay comparable on a busy machine.
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"] if x.get("aggregate_name") == "median"}
cpu = lambda n: b[n + "_median"]["cpu_time"]
for rules in (20, 500):
    p = b[f"BM_ParseSheet/{rules}_median"]
    print(f"parse {rules:3d} rules: {cpu(f'BM_ParseSheet/{rules}'):9.1f} us, {p['bytes_per_second'] / 2**20:6.1f} MiB/s (UTF-16)")
for rules in (20, 500):
    c, u = cpu(f"BM_LoadCssCached/{rules}"), cpu(f"BM_LoadCssUncached/{rules}")
    print(f"loadCss {rules:3d} rules: cached {c:8.2f} us, uncached reference {u:9.1f} us, ratio {c / u:.2e} ({u / c:.0f}x faster)")
for views in (30, 300):
    t = cpu(f"BM_Cascade/{views}")
    print(f"cascade {views:3d} views, 500-rule sheet: {t:9.1f} us, {t / views:6.2f} us per view")
PY
