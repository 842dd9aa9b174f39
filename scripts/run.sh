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

# Builds the target only when a source changed since its last build here: the build
# tool's own no-op check runs every code generator step and takes seconds.
build_if_changed() {
  local stamp="build/.run-$1.stamp"
  if [[ -f "$stamp" && -x "build/app/$1" ]] &&
    [[ -z $(find CMakeLists.txt cmake app engine kit svg prefs viewer export resources dist \
      -newer "$stamp" -print -quit 2>/dev/null) ]]; then
    return
  fi
  # Stamped with the time the build started: an edit made meanwhile builds next time.
  touch "$stamp.new"
  cmake --build build -j"$(nproc)" --target "$1" >/dev/null
  mv "$stamp.new" "$stamp"
}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  build_if_changed mura
  exec build/app/mura "${paths[@]}"
fi
build_if_changed mura-shot
shot="${MURA_SCREENSHOT:-$PWD/out/mura-screenshot.png}"
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1280x800x24" build/app/mura-shot "$shot" "${paths[@]}"
echo "No display found: ran Mura under Xvfb, stepped through the images and wrote $shot"
