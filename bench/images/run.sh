#!/usr/bin/env bash
# Builds the image decoding benchmark in Release and prints megapixels per
# second of the engine's image services beside the bare decoders (djpeg,
# libpng, Qt's GIF reader) on a 24-megapixel JPEG and PNG and a 200-frame GIF,
# beside heif-convert, avifdec and djxl on a 12-megapixel HEIC, AVIF and JPEG XL,
# and a Display P3 JPEG beside the same JPEG untagged (the colour conversion,
# decoded for the CPU and for drawing, and the draw through its lookup table).
# "run.sh colour" prints only the colour rows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMURA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target image_decode_bench -j2 >/dev/null
"$build/bench/images/image_decode_bench" "$@"
