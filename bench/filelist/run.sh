#!/usr/bin/env bash
# Builds the file-list benchmark and runs it on a fresh folder of 10,000 files:
# in-process figures for listing and sorting, then whole runs beside `ls -v`
# and `ls | sort -V` on the same folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target filelist_bench -j2 >/dev/null
bench="$build/bench/filelist/filelist_bench"

dir="$(mktemp -d /tmp/mura-filelist-XXXXXX)"
trap 'rm -rf "$dir"' EXIT
# 10,000 names the way cameras, phones and people name files: numbered runs
# without padding, mixed case, spaces, accents, a few hidden and non-image files.
(
  cd "$dir"
  for i in $(seq 1 3000); do : > "IMG_$i.JPG"; done
  for i in $(seq 1 3000); do : > "photo ($i).png"; done
  for i in $(seq 1 2000); do : > "Été $((i * 7)).jpeg"; done
  for i in $(seq 1 1500); do : > "scan-$((i % 50))-page$i.tif"; done
  for i in $(seq 1 400); do : > "notes$i.txt"; done
  for i in $(seq 1 100); do : > ".thumb$i.png"; done
)
echo "folder: $dir ($(ls -A "$dir" | wc -l) entries)"
echo
"$bench" "$dir" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo
hyperfine -N --warmup 3 --runs 20 \
  "$bench --list $dir" \
  "ls -v $dir" \
  "sh -c 'ls -f $dir | sort -V'"
