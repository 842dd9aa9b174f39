#!/usr/bin/env bash
# Mura beside feh, nsxiv and imv (where installed) on the same images, under one
# Xvfb screen of 1280x800, the viewers interleaved within each repetition.
# Prints per case the median of each viewer and the median of Mura's ratio to
# each peer taken within a repetition.
#
#   bench/viewers/run.sh   (REPS=3, PAGING_STEPS=30 by default; MURA_BENCH_BUILD=build folder,
#                           MURA_BENCH_SKIP_BUILD=1 to use what is built there; CASES="small big"
#                           runs only the cases named, VIEWERS="mura feh" only those viewers;
#                           MURA_BENCH_BASELINE=<another mura command> adds it as viewer
#                           "base" after the first viewer, e.g. a build of main, for
#                           before/after in one run ("env MURA_RENDERER=gl <mura>" for GL);
#                           MURA_BENCH_DISPLAY=97 the X display number)
#
# Viewers: mura (drawing as it chooses by itself), mura-gl and mura-raster (the
# same executable with MURA_RENDERER=gl or raster), base, feh, nsxiv, imv. The
# default set is mura mura-gl feh nsxiv (and imv where installed).
#
# Cases: launch -> 800x600 PNG on screen (time, memory); launch -> 24 MP JPEG;
# launch -> the 250th of 500 1080p JPEGs; Right -> first changed pixels in
# folders of 1,000 / 5,000 / 20,000 files; opening a folder of 20,000 files;
# paging 24 MP JPEGs (peak memory); idle with the pointer resting over the
# window (CPU); a 100-frame GIF playing (CPU, memory); a 1,000-frame 1080p GIF
# playing (CPU, memory, peak memory, frames shown per second: 10 and 25 are
# the files' own rates); a heavy GIF, 100 photographic frames of 640x480 at
# 25 fps (gifheavy: CPU, frames shown per second); launch -> a photo-like 1080p
# JPEG (photo) and the 250th of 500 photo-like ones (nth250p), beside the flat
# ones; the frames shown during a step's slide and a fade between photo-like
# images (slide, fade: frames per second of animation and CPU, Mura only);
# export of 10 photo-like 1080p JPEGs beside ffmpeg (export, bench/export/run.sh).
# After every first image, mesa_libs counts the Mesa, GL driver and LLVM
# libraries mapped in the viewer (0 is none). For the launch cases
# Mura's start-up phases (phase_<name>_ms, from launch) are printed too.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${MURA_BENCH_BUILD:-$root/build}"
reps="${REPS:-3}"
steps="${PAGING_STEPS:-30}"
if [[ "${MURA_BENCH_SKIP_BUILD:-0}" != 1 ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target mura viewers-probe viewers-fixtures >/dev/null
fi
probe="$build/bench/viewers/viewers-probe"
mura="$build/app/mura"

data="${MURA_BENCH_DATA:-/tmp/mura-bench-viewers}"
if [[ ! -f "$data/heavy/f099.png" ]]; then
  echo "writing images to $data ..."
  QT_QPA_PLATFORM=offscreen "$build/bench/viewers/viewers-fixtures" "$data"
fi
if [[ ! -f "$data/heavy.gif" ]]; then
  # One palette for the whole animation, ordered dithering as GIF makers use.
  ffmpeg -loglevel error -y -framerate 25 -i "$data/heavy/f%03d.png" -vf \
    "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=bayer:bayer_scale=4" \
    -loop 0 "$data/heavy.gif"
fi
# Folders of links to two 1080p images: flat (orange a.jpg, teal b.jpg) or, with
# the prefix p, photo-like (pa.jpg, pb.jpg).
folder() {  # folder <name> <count> <"" or p> <teal index...>
  local name=$1 dir="$data/$1" n=$2 kind=$3; shift 3
  [[ -f "$data/.$name.done" ]] && return
  mkdir -p "$dir"
  # One process for all the links: a fork per file takes minutes on a busy machine.
  python3 - "$data/photos" "$dir" "$n" "$kind" "$@" <<'PY'
import os, sys
photos, d, n, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
teal = {int(t) for t in sys.argv[5:]}
for i in range(n):
    p = "%s/p%05d.jpg" % (d, i)
    if os.path.lexists(p): os.remove(p)
    os.link("%s/%s%s.jpg" % (photos, kind, "b" if i in teal else "a"), p)
PY
  touch "$data/.$name.done"
}
# The single-image cases open a folder holding that image alone. Given one file,
# Mura shows its folder (neighbours are decoded ahead for stepping) while feh and
# nsxiv load only the file; with the fixtures side by side Mura would also decode
# the 24 MP JPEG and the GIF beside the small PNG, work its peers never do.
# Linked again when the fixtures were written anew.
for f in small.png big.jpg anim.gif long1080.gif heavy.gif photos/pa.jpg; do
  f=${f#photos/}; [[ -f "$data/$f" ]] || ln -f "$data/photos/$f" "$data/$f"
  mkdir -p "$data/alone/${f%.*}"
  [[ "$data/alone/${f%.*}/$f" -ef "$data/$f" ]] || ln -f "$data/$f" "$data/alone/${f%.*}/$f"
done
folder f500 500 "" 249
folder f500p 500 p 249
folder s1000 1000 "" 501
folder s5000 5000 "" 2501
folder s20000 20000 "" 10001
# Photo-like images alternating orange and teal skies, for the slide and the fade.
folder slides 12 p 1 3 5 7 9 11
if [[ ! -d "$data/paging" ]]; then
  mkdir -p "$data/paging"
  for ((i = 0; i < 200; i++)); do
    ln "$data/pages/$([[ $((i % 2)) == 0 ]] && echo a || echo b).jpg" "$(printf '%s/paging/p%03d.jpg' "$data" "$i")"
  done
fi

viewers=(mura mura-gl feh nsxiv)
command -v imv-x11 >/dev/null && viewers+=(imv)
[[ -n "${VIEWERS:-}" ]] && read -r -a viewers <<<"$VIEWERS"
baseline="${MURA_BENCH_BASELINE:-}"
# The baseline runs beside the first viewer named (mura unless VIEWERS says
# otherwise, e.g. VIEWERS="mura-gl feh nsxiv" with a baseline run with MURA_RENDERER=gl).
[[ -n $baseline ]] && viewers=("${viewers[0]}" base "${viewers[@]:1}")
cases=" ${CASES:-small big photo nth250 nth250p step open20000 paging idle gif gifheavy gif1000 slide fade export} "
# Mura's own viewers, each the executable with the drawing it is asked for; the
# peers run as they are.
muracmd() {
  case $1 in
    mura) echo "$mura" ;;
    mura-gl) echo "env MURA_RENDERER=gl $mura" ;;
    mura-raster) echo "env MURA_RENDERER=raster $mura" ;;
    base) echo "$baseline" ;;
  esac
}
ismura() { [[ $1 == mura || $1 == mura-* || $1 == base ]]; }
want() { [[ $cases == *" $1 "* ]]; }
# The command line of a viewer for a target: a file, a folder, or "start:<file>"
# (that file's folder, starting at it).
cmdline() {
  local v=$1 target=$2 dir file idx
  if [[ $target == start:* ]]; then
    file=${target#start:}; dir=$(dirname "$file")
    idx=$(ls "$dir" | grep -n -x "$(basename "$file")" | cut -d: -f1)
    ismura "$v" && { echo "$(muracmd "$v") $file"; return; }
    case $v in
      feh) echo "feh --geometry 1280x800+0+0 --scale-down --start-at $file $dir" ;;
      nsxiv) echo "nsxiv -g 1280x800+0+0 -n $idx -r $dir" ;;
      imv) echo "imv-x11 -W 1280 -H 800 -n $file $dir" ;;
    esac
    return
  fi
  ismura "$v" && { echo "$(muracmd "$v") $target"; return; }
  case $v in
    feh) echo "feh --geometry 1280x800+0+0 --scale-down $target" ;;
    # nsxiv plays animations only when asked (-a).
    nsxiv) if [[ -d $target ]]; then echo "nsxiv -g 1280x800+0+0 -r $target"; elif [[ $target == *.gif ]]; then echo "nsxiv -a -g 1280x800+0+0 $target"; else echo "nsxiv -g 1280x800+0+0 $target"; fi ;;
    imv) echo "imv-x11 -W 1280 -H 800 $target" ;;
  esac
}
nextkey() { case $1 in nsxiv) echo n ;; *) echo Right ;; esac; }

export XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
# The fade runs with its own settings: the slide effect Fade.
mkdir -p "$data/config-fade/mura"
printf '[General]\nslideEffect=Fade\n' >"$data/config-fade/mura/mura.conf"
screen="${MURA_BENCH_DISPLAY:-97}"
Xvfb ":$screen" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=":$screen"
sleep 1

results="$data/results.txt"
: >"$results"
run() {  # run <case> <viewer> <probe options and colours...> -- target
  local name=$1 v=$2; shift 2
  local opts=() target
  while [[ $1 != -- ]]; do opts+=("$1"); shift; done
  target=$2
  # shellcheck disable=SC2046
  out=$("$probe" --key "$(nextkey "$v")" "${opts[@]}" -- $(cmdline "$v" "$target") 2>/dev/null || true)
  while read -r key value; do
    [[ -n $key ]] && echo "$name $v $key $value $rep" >>"$results"
  done <<<"$out"
}

orange=ff8000 teal=008080
for ((rep = 1; rep <= reps; rep++)); do
  echo "repetition $rep of $reps ..."
  for v in "${viewers[@]}"; do
    want small && run small "$v" $orange - -- "$data/alone/small/small.png"
    want big && run big "$v" $orange - -- "$data/alone/big/big.jpg"
    want nth250 && run nth250 "$v" $teal - -- "start:$data/f500/p00249.jpg"
    if want step; then
      for n in 1000 5000 20000; do
        run "step$n" "$v" --next $orange $teal -- "start:$data/s$n/p$(printf %05d $((n / 2))).jpg"
      done
    fi
    want open20000 && run open20000 "$v" $orange - -- "$data/s20000"
    want paging && run paging "$v" --steps "$steps" $orange $teal -- "start:$data/paging/p000.jpg"
    want idle && run idle "$v" --idle 5 $orange - -- "$data/alone/small/small.png"
    want gif && [[ $v != feh ]] && run gif "$v" --idle 5 --frames $orange $teal -- "$data/alone/anim/anim.gif"
    want gif1000 && [[ $v != feh ]] && run gif1000 "$v" --idle 8 --frames $orange $teal -- "$data/alone/long1080/long1080.gif"
    want photo && run photo "$v" $orange - -- "$data/alone/pa/pa.jpg"
    want nth250p && run nth250p "$v" $teal - -- "start:$data/f500p/p00249.jpg"
    # The frames are counted on the middle row; the orange band only shows the start.
    want gifheavy && [[ $v != feh ]] && run gifheavy "$v" --fraction 0.02 --idle 5 --changes $orange - -- "$data/alone/heavy/heavy.gif"
    # The peers step without an animation.
    want slide && ismura "$v" && run slide "$v" --transitions 6 $orange $teal -- "start:$data/slides/p00000.jpg"
    want fade && ismura "$v" && XDG_CONFIG_HOME="$data/config-fade" run fade "$v" --transitions 6 $orange $teal -- "start:$data/slides/p00000.jpg"
  done
done
if want export; then
  # The export bench, on the photo-like images, with the same build.
  mkdir -p "$data/export-bench/images"
  for i in $(seq 0 9); do ln -f "$data/export/img$i.jpg" "$data/export-bench/images/img$i.jpg"; done
  echo "export (bench/export/run.sh, $reps runs each, mura and ffmpeg alternating):"
  MURA_BENCH_BUILD="$build" MURA_BENCH_SKIP_BUILD=1 MURA_BENCH_RUNS="$reps" \
    MURA_BENCH_DATA="$data/export-bench" "$root/bench/export/run.sh" | sed 's/^/  /'
fi

echo
# Medians per viewer, then the median of each ratio of one of Mura's viewers to a
# viewer after it, the ratio taken within a repetition.
awk -v viewers="${viewers[*]}" '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) : "-"
  }
  function shown(k) {
    return k ~ / (rss_kb|first_ms|next_ms|peak_rss_kb|idle_cpu_pct|idle_rss_kb|idle_peak_rss_kb|idle_frames_per_s|steps_s|mesa_libs|anim_frames|anim_frames_per_s|anim_cpu_pct|phase_[a-z0-9_]+_ms)$/ &&
           !(k ~ /^(step|open|paging|idle|gif|slide|fade)[a-z0-9]* phase_/)
  }
  { key = $1 " " $3; val[key, $2] = val[key, $2] " " $4; rv[key, $2, $5] = $4; keys[key] = 1; reps[$5] = 1 }
  END {
    nv = split(viewers, vs, " ")
    printf " %-25s", "case metric"; for (i = 1; i <= nv; i++) printf "%12s", vs[i]; printf "\n"
    for (k in keys) if (shown(k)) {
      printf "%-26s", k
      for (i = 1; i <= nv; i++) printf "%12s", median(val[k, vs[i]])
      printf "\n"
    }
    for (k in keys) if (shown(k) && k !~ / (mesa_libs|phase_[a-z0-9_]+_ms)$/)
      for (a = 1; a <= nv; a++) if (vs[a] ~ /^(mura|base)/) for (b = a + 1; b <= nv; b++) {
        r = ""
        for (p in reps) if ((k, vs[a], p) in rv && (k, vs[b], p) in rv && rv[k, vs[b], p] + 0 > 0 && rv[k, vs[a], p] + 0 >= 0)
          r = r " " rv[k, vs[a], p] / rv[k, vs[b], p]
        if (r != "") printf "ratio %-26s %-16s %8.2f\n", k, vs[a] "/" vs[b], median(r)
      }
  }' "$results" | LC_ALL=C sort
echo "(times in ms, memory in kB, CPU in % of one core; -1 = not seen within the timeout)"
