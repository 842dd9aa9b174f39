#!/usr/bin/env bash
# Video export benchmark: 10 JPEGs of 1920x1080, 3 s clips, 0.6 s cross-fades, 1080p.
#   mura --export ... --transition fade       (the exporter: render, read back, encode)
#   ffmpeg: the same video from the command line: each image decoded once and looped,
#           xfade per segment, libx264 at the same preset, -g 90 -bf 0, yuv420p.
# Runs alternate (mura, ffmpeg, mura, ...) so both see the same machine load; prints
# each run, the medians of wall time and peak RSS, the realtime factor and the ratios.
#   MURA_BENCH_RUNS=3 (default)   MURA_BENCH_BUILD=build   MURA_BENCH_DATA=/tmp/mura-bench-export
#   MURA_BENCH_SKIP_BUILD=1 uses what is built there; images already in $data/images are kept
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${MURA_BENCH_BUILD:-build}"
data="${MURA_BENCH_DATA:-/tmp/mura-bench-export}"
runs="${MURA_BENCH_RUNS:-3}"
if [[ "${MURA_BENCH_SKIP_BUILD:-0}" != 1 ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target mura >/dev/null
fi
mura="$build/app/mura"
preset=$(sed -n 's/.*kPreset = "\([a-z]*\)".*/\1/p' export/mp4_file_writer.h)

mkdir -p "$data/images"
for i in $(seq 0 9); do
  f="$data/images/img$i.jpg"
  # Smooth colour fields with fine grain: roughly what a photo costs to encode.
  [[ -f $f ]] || ffmpeg -loglevel error -f lavfi \
      -i "gradients=s=1920x1080:seed=$((i + 1)):speed=0.01,noise=alls=4:allf=u" -frames:v 1 -q:v 3 "$f"
done

inputs=() filter="" prev=v0
for i in $(seq 0 9); do
  inputs+=(-framerate 30 -i "$data/images/img$i.jpg")
  filter+="[$i:v]loop=loop=89:size=1:start=0,setpts=N/30/TB,format=yuv420p[v$i];"
done
for k in $(seq 1 9); do
  filter+="[$prev][v$k]xfade=transition=fade:duration=0.6:offset=$(awk "BEGIN{print $k*2.4}")[x$k];"
  prev=x$k
done
filter=${filter%;}

measure() {  # measure <label> <command...>: appends "label wall_s rss_kb" to results
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$data/time.out" "$@" >/dev/null 2>"$data/$label.log" ||
    { cat "$data/$label.log"; exit 1; }
  echo "$label $(cat "$data/time.out")" >>"$data/results"
  printf '  %-7s wall %7.2f s   peak RSS %7.1f MB\n' "$label" "$(cut -d' ' -f1 "$data/time.out")" \
    "$(awk '{print $2/1024}' "$data/time.out")"
}

rm -f "$data/results"
echo "preset $preset, $runs runs each, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq 1 "$runs"); do
  measure mura "$mura" --export "$data/mura.mp4" --size 1080p --transition fade --clip-duration 3 "$data/images"
  measure ffmpeg ffmpeg -y -loglevel error "${inputs[@]}" -filter_complex "$filter" -map "[$prev]" \
    -c:v libx264 -preset "$preset" -g 90 -bf 0 -pix_fmt yuv420p -movflags +faststart "$data/ffmpeg.mp4"
done

frames() { ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
seconds() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
echo "output: mura $(frames "$data/mura.mp4") frames, $(seconds "$data/mura.mp4") s, $(du -k "$data/mura.mp4" | cut -f1) KB;" \
     "ffmpeg $(frames "$data/ffmpeg.mp4") frames, $(seconds "$data/ffmpeg.mp4") s, $(du -k "$data/ffmpeg.mp4" | cut -f1) KB"
video=$(seconds "$data/mura.mp4")
awk -v video="$video" '
  function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  { n[$1]++; wall[$1, n[$1]] = $2; rss[$1, n[$1]] = $3 }
  END {
    for (who in n) { for (i = 1; i <= n[who]; i++) { w[i] = wall[who, i]; r[i] = rss[who, i] }
                     mw[who] = median(w, n[who]); mr[who] = median(r, n[who]) }
    printf "median  mura   wall %7.2f s (%.2fx realtime)   peak RSS %7.1f MB\n", mw["mura"], video / mw["mura"], mr["mura"] / 1024
    printf "median  ffmpeg wall %7.2f s (%.2fx realtime)   peak RSS %7.1f MB\n", mw["ffmpeg"], video / mw["ffmpeg"], mr["ffmpeg"] / 1024
    printf "ratio mura/ffmpeg: wall time %.2f, peak RSS %.2f\n", mw["mura"] / mw["ffmpeg"], mr["mura"] / mr["ffmpeg"]
  }' "$data/results"
