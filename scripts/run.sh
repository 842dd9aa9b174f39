#!/usr/bin/env bash
# Installs what is missing, builds Mura and opens the viewer on the given images or
# folders (the shipped samples when none are given).
# Without a display it runs the same viewer under Xvfb, steps through the images and
# writes a screenshot (out/mura-screenshot.png, or $MURA_SCREENSHOT).
set -euo pipefail
paths=()
for p in "$@"; do paths+=("$(realpath -s -- "$p")"); done
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Configured once; afterwards the build itself re-runs CMake when a CMakeLists changed.
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[[ ${#paths[@]} -gt 0 ]] || paths=("$PWD/resources/samples/01-dawn.jpg")

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  # Only the viewer and what it needs: with nothing changed this is a quick check.
  cmake --build build -j"$(nproc)" --target mura >/dev/null
  exec build/app/mura "${paths[@]}"
fi
cmake --build build -j"$(nproc)" --target mura-shot >/dev/null
shot="${MURA_SCREENSHOT:-$PWD/out/mura-screenshot.png}"
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1280x800x24" build/app/mura-shot "$shot" "${paths[@]}"
echo "No display found: ran Mura under Xvfb, stepped through the images and wrote $shot"
