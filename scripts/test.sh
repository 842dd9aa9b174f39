#!/usr/bin/env bash
# Installs what is missing, builds Mura (incrementally) and runs every test.
#   scripts/test.sh                      normal build in build/
#   MURA_SANITIZE=1 scripts/test.sh      ASan + UBSan build in build-asan/
#   MURA_SANITIZE=thread scripts/test.sh ThreadSanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build
flags=()
case "${MURA_SANITIZE:-0}" in
  0 | "") ;;
  1)
    build=build-asan
    flags+=(-DMURA_SANITIZE=ON -DMURA_BUILD_BENCH=OFF)
    ;;
  thread)
    build=build-tsan
    flags+=(-DMURA_SANITIZE=thread -DMURA_BUILD_BENCH=OFF)
    ;;
  *)
    echo "MURA_SANITIZE must be 1 (address + undefined) or thread" >&2
    exit 2
    ;;
esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
