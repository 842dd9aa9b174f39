#!/bin/sh
# Rewrites the expected layout dumps (*.txt) from the current code.
# Usage: tests/kit/golden/regen.sh [build-dir]   (default: build)
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kit_golden_test -j2
MURA_GOLDEN_REGEN=1 QT_QPA_PLATFORM=offscreen "$build/tests/kit/golden/kit_golden_test"
git -C "$root" diff --stat -- tests/kit/golden
