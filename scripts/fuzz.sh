#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, in build-fuzz/) and
# runs each of them in turn for SECONDS seconds (default 60), starting from its
# seed corpus in fuzz/corpus/<target>. What a run finds goes to
# build-fuzz/corpus/<target> (new inputs) and build-fuzz/crashes/ (crashes,
# leaks, timeouts). Prints each target's executions and coverage; exits
# non-zero when any target failed.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(fuzz_css fuzz_view_loader fuzz_image_headers fuzz_paths fuzz_theme)
fi
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURA_FUZZ=ON \
  -DMURA_BUILD_TESTS=OFF -DMURA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" || exit 1

mkdir -p "$build/crashes"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  log="$build/$t.log"
  echo "== $t: ${seconds}s"
  "$build/fuzz/$t" "$corpus" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -oE '(DONE|pulse|NEW|REDUCE|INITED) +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  line="$t: ${execs:-?} executions, ${cov:-no coverage line}, exit $rc"
  if [[ $rc -ne 0 ]]; then
    status=1
    line+=" -- FAILED, see $log"
    grep -m3 -E 'ERROR|SUMMARY|Test unit written' "$log"
  fi
  echo "$line"
  summary+=("$line")
done
echo
echo "== summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit $status
