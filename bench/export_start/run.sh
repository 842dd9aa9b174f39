#!/usr/bin/env bash
# How long `mura --export` takes from its start to its first progress line, for
# folders of 1, 1,000, 2,000, 4,000 and 10,000 small PNGs: what a user waits for
# before anything happens. The 1-image run is the reference (start-up, GL context,
# encoder); the table prints each run's time over the reference's, the time per
# image beyond it, and how that per-image time grows with the folder (1.0 is
# linear). Each export is interrupted (SIGINT) at its first progress line; the
# script checks that it ends with exit status 130 and writes no video.
#   MURA_BENCH_RUNS=3 (default; the median is printed)   MURA_BENCH_BUILD=build
#   MURA_BENCH_DATA=/tmp/mura-bench-export-start          MURA_BENCH_SIZES="1000 2000 4000 10000"
#   MURA_BENCH_MURA=/path/to/mura (measure that executable, e.g. an older build, instead)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${MURA_BENCH_BUILD:-build}"
data="${MURA_BENCH_DATA:-/tmp/mura-bench-export-start}"
runs="${MURA_BENCH_RUNS:-3}"
sizes="${MURA_BENCH_SIZES:-1000 2000 4000 10000}"
mura="${MURA_BENCH_MURA:-}"
if [[ -z $mura ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target mura >/dev/null
  mura="$build/app/mura"
fi

mkdir -p "$data"
seed="$data/seed.png"
[[ -f $seed ]] || python3 - "$seed" <<'PY'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
w = h = 16
rows = b"".join(b"\0" + bytes([200, 40, 40]) * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
for n in 1 $sizes; do
  folder="$data/n$n"
  if [[ ! -d $folder || $(ls "$folder" | wc -l) != "$n" ]]; then
    rm -rf "$folder" && mkdir -p "$folder"
    for i in $(seq -w 1 "$n"); do cp "$seed" "$folder/img$i.png"; done
  fi
done

# first_line <n>: seconds from the start of the export to its first progress line.
first_line() {
  python3 - "$mura" "$data/n$1" "$data/out.mp4" <<'PY'
import os, signal, subprocess, sys, time
mura, folder, out = sys.argv[1:]
if os.path.exists(out): os.unlink(out)
env = dict(os.environ); env.pop("DISPLAY", None); env.pop("WAYLAND_DISPLAY", None)
start = time.monotonic()
p = subprocess.Popen([mura, "--export", out, "--size", "480p", "--transition", "slide", folder],
                     stderr=subprocess.PIPE, env=env)
first = None
for line in p.stderr:
    if line.strip().endswith(b"%"):
        first = time.monotonic() - start
        p.send_signal(signal.SIGINT)
        break
rest = p.stderr.read()
status = p.wait()
if first is None or status != 130 or (os.path.exists(out) and not os.environ.get("MURA_BENCH_MURA")):
    sys.exit(f"unexpected end: status {status}, first line {first}, video left: {os.path.exists(out)}: {rest[-300:]!r}")
print(f"{first:.3f}")
PY
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs each (median)"
declare -A median
for n in 1 $sizes; do
  times=()
  for _ in $(seq "$runs"); do times+=("$(first_line "$n")"); done
  median[$n]=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '  %6d images: first progress line after %6.3f s   (runs: %s)\n' "$n" "${median[$n]}" "${times[*]}"
done
ref=${median[1]}
first_n=${sizes%% *}
per_first=$(awk -v t="${median[$first_n]}" -v r="$ref" -v n="$first_n" 'BEGIN {print (t - r) / (n - 1)}')
echo "reference: 1 image, $ref s"
for n in $sizes; do
  awk -v t="${median[$n]}" -v r="$ref" -v n="$n" -v p="$per_first" -v n0="$first_n" 'BEGIN {
    per = (t - r) / (n - 1)
    growth = p > 0 && per > 0 ? sprintf("%.2f", per / p) : "n/a (within the noise)"
    printf "  %6d images: %6.2fx the reference, %7.1f us per image beyond it, growth %s (per-image time over that at %d images)\n",
           n, t / r, per * 1e6, growth, n0 }'
done
