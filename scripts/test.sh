#!/usr/bin/env bash
# Installs what is missing, builds Mura (incrementally) and runs every test.
#   scripts/test.sh                 normal build in build/
#   MURA_SANITIZE=1 scripts/test.sh ASan + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build
flags=()
if [[ "${MURA_SANITIZE:-0}" == 1 ]]; then
  build=build-asan
  flags+=(-DMURA_SANITIZE=ON -DMURA_BUILD_BENCH=OFF)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
