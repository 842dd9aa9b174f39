#!/usr/bin/env bash
# Mura beside feh, nsxiv and imv (where installed) on the same images, under one
# Xvfb screen of 1280x800, the viewers interleaved within each repetition.
# Prints per case the median of each viewer and the median of Mura's ratio to
# each peer taken within a repetition.
#
#   bench/viewers/run.sh   (REPS=3, PAGING_STEPS=30 by default; MURA_BENCH_BUILD=build folder,
#                           MURA_BENCH_SKIP_BUILD=1 to use what is built there; CASES="small big"
#                           runs only the cases named, VIEWERS="mura feh" only those viewers;
#                           MURA_BENCH_BASELINE=<another mura executable> adds it as viewer
#                           "base", e.g. a build of main, for before/after in one run;
#                           MURA_BENCH_DISPLAY=97 the X display number)
#
# Cases: launch -> 800x600 PNG on screen (time, memory); launch -> 24 MP JPEG;
# launch -> the 250th of 500 1080p JPEGs; Right -> first changed pixels in
# folders of 1,000 / 5,000 / 20,000 files; opening a folder of 20,000 files;
# paging 24 MP JPEGs (peak memory); idle with the pointer resting over the
# window (CPU); a 100-frame GIF playing (CPU, memory); a 1,000-frame 1080p GIF
# playing (CPU, memory, peak memory, frames shown per second: 10 and 25 are
# the files' own rates). For the launch cases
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
if [[ ! -f "$data/long1080.gif" ]]; then
  echo "writing images to $data ..."
  QT_QPA_PLATFORM=offscreen "$build/bench/viewers/viewers-fixtures" "$data"
fi
# Folders of links to two 1080p photos (orange a.jpg, teal b.jpg).
folder() {  # folder <name> <count> <teal index...>
  local dir="$data/$1" n=$2; shift 2
  [[ -f "$data/.$1.done" ]] && return
  mkdir -p "$dir"
  # One process for all the links: a fork per file takes minutes on a busy machine.
  python3 - "$data/photos" "$dir" "$n" "$@" <<'PY'
import os, sys
photos, d, n, teal = sys.argv[1], sys.argv[2], int(sys.argv[3]), {int(t) for t in sys.argv[4:]}
for i in range(n):
    p = "%s/p%05d.jpg" % (d, i)
    if os.path.lexists(p): os.remove(p)
    os.link("%s/%s.jpg" % (photos, "b" if i in teal else "a"), p)
PY
  touch "$data/.$1.done"
}
# The single-image cases open a folder holding that image alone. Given one file,
# Mura shows its folder (neighbours are decoded ahead for stepping) while feh and
# nsxiv load only the file; with the fixtures side by side Mura would also decode
# the 24 MP JPEG and the GIF beside the small PNG, work its peers never do.
# Linked again when the fixtures were written anew.
for f in small.png big.jpg anim.gif long1080.gif; do
  mkdir -p "$data/alone/${f%.*}"
  [[ "$data/alone/${f%.*}/$f" -ef "$data/$f" ]] || ln -f "$data/$f" "$data/alone/${f%.*}/$f"
done
folder f500 500 249
folder s1000 1000 501
folder s5000 5000 2501
folder s20000 20000 10001
if [[ ! -d "$data/paging" ]]; then
  mkdir -p "$data/paging"
  for ((i = 0; i < 200; i++)); do
    ln "$data/pages/$([[ $((i % 2)) == 0 ]] && echo a || echo b).jpg" "$(printf '%s/paging/p%03d.jpg' "$data" "$i")"
  done
fi

viewers=(mura feh nsxiv)
command -v imv-x11 >/dev/null && viewers+=(imv)
[[ -n "${VIEWERS:-}" ]] && read -r -a viewers <<<"$VIEWERS"
baseline="${MURA_BENCH_BASELINE:-}"
[[ -n $baseline ]] && viewers=(mura base "${viewers[@]:1}")
cases=" ${CASES:-small big nth250 step open20000 paging idle gif gif1000} "
want() { [[ $cases == *" $1 "* ]]; }
# The command line of a viewer for a target: a file, a folder, or "start:<file>"
# (that file's folder, starting at it).
cmdline() {
  local v=$1 target=$2 dir file idx
  if [[ $target == start:* ]]; then
    file=${target#start:}; dir=$(dirname "$file")
    idx=$(ls "$dir" | grep -n -x "$(basename "$file")" | cut -d: -f1)
    case $v in
      mura) echo "$mura $file" ;;
      base) echo "$baseline $file" ;;
      feh) echo "feh --geometry 1280x800+0+0 --scale-down --start-at $file $dir" ;;
      nsxiv) echo "nsxiv -g 1280x800+0+0 -n $idx -r $dir" ;;
      imv) echo "imv-x11 -W 1280 -H 800 -n $file $dir" ;;
    esac
    return
  fi
  case $v in
    mura) echo "$mura $target" ;;
    base) echo "$baseline $target" ;;
    feh) echo "feh --geometry 1280x800+0+0 --scale-down $target" ;;
    # nsxiv plays animations only when asked (-a).
    nsxiv) if [[ -d $target ]]; then echo "nsxiv -g 1280x800+0+0 -r $target"; elif [[ $target == *.gif ]]; then echo "nsxiv -a -g 1280x800+0+0 $target"; else echo "nsxiv -g 1280x800+0+0 $target"; fi ;;
    imv) echo "imv-x11 -W 1280 -H 800 $target" ;;
  esac
}
nextkey() { case $1 in nsxiv) echo n ;; *) echo Right ;; esac; }

export XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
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
  done
done

echo
# Medians per viewer and Mura's ratio to each peer, the ratio taken within a repetition.
awk -v viewers="${viewers[*]}" '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) : "-"
  }
  { key = $1 " " $3; val[key, $2] = val[key, $2] " " $4; rv[key, $2, $5] = $4; keys[key] = 1; reps[$5] = 1 }
  END {
    nv = split(viewers, vs, " ")
    printf "%-22s", "case metric"; for (i = 1; i <= nv; i++) printf "%12s", vs[i]
    for (i = 2; i <= nv; i++) printf "%14s", "mura/" vs[i]; printf "\n"
    for (k in keys) {
      if (k ~ / (rss_kb|first_ms|next_ms|peak_rss_kb|idle_cpu_pct|idle_rss_kb|idle_peak_rss_kb|idle_frames_per_s|steps_s|phase_[a-z0-9_]+_ms)$/ && !(k ~ /^(step|open|paging|idle|gif)[0-9]* phase_/)) {
        printf "%-22s", k
        for (i = 1; i <= nv; i++) printf "%12s", median(val[k, vs[i]])
        for (i = 2; i <= nv; i++) {
          r = ""
          for (p in reps) if ((k, "mura", p) in rv && (k, vs[i], p) in rv && rv[k, vs[i], p] + 0 > 0 && rv[k, "mura", p] + 0 >= 0)
            r = r " " rv[k, "mura", p] / rv[k, vs[i], p]
          printf "%14s", r == "" ? "-" : sprintf("%.2f", median(r))
        }
        printf "\n"
      }
    }
  }' "$results" | sort
echo "(times in ms, memory in kB, CPU in % of one core; -1 = not seen within the timeout)"
