#!/usr/bin/env bash
# The mura executable as a shell user meets it: --help, --version, bad options, missing
# paths, no display, "--", and one Mura per session. Needs a session bus and an X
# server for the last cases (run under dbus-run-session and xvfb-run).
#   command_line_test.sh <path-to-mura>
set -uo pipefail
mura="$1"
tmp=$(mktemp -d)
trap 'kill "${first:-}" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config" HOME="$tmp"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# matches <file> <pattern>: "" means the file must be empty, "*" anything.
matches() {
  case "$2" in
    "") [[ ! -s "$1" ]] ;;
    "*") true ;;
    *) grep -qE -- "$2" "$1" ;;
  esac
}

# expect <name> <status> <stdout-pattern> <stderr-pattern> -- command...
expect() {
  local name=$1 status=$2 out=$3 err=$4; shift 5
  "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [[ $got == "$status" ]] || fail "$name: exit status $got, expected $status ($(head -c 300 "$tmp/err"))"
  matches "$tmp/out" "$out" || fail "$name: stdout does not match '$out': $(head -c 300 "$tmp/out")"
  matches "$tmp/err" "$err" || fail "$name: stderr does not match '$err': $(head -c 300 "$tmp/err")"
}

nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
expect help 0 '^Usage: mura ' '' -- "${nodisplay[@]}" "$mura" --help
grep -q -- "--export OUT.mp4" "$tmp/out" || fail "help: the export command is not described"
expect version 0 '^mura [0-9]+\.[0-9]+\.[0-9]+$' '' -- "${nodisplay[@]}" "$mura" --version
expect unknown-option 2 '' "unknown option '--nonsense'" -- "${nodisplay[@]}" "$mura" --nonsense
grep -q '^Usage: mura ' "$tmp/err" || fail "unknown-option: no usage on stderr"
expect option-value 2 '' "needs a value" -- "${nodisplay[@]}" "$mura" -platform
grep -q -- "--sort name|taken|modified|size|type" <("${nodisplay[@]}" "$mura" --help) ||
  fail "help: the sort orders are not described"
expect sort-unknown 2 '' "unknown sort order 'date' \(name, taken, modified, size or type\)" -- \
  "${nodisplay[@]}" "$mura" --sort date
expect sort-value 2 '' "option '--sort' needs a value" -- "${nodisplay[@]}" "$mura" --sort
expect sort-no-display 1 '' '^mura: no display' -- "${nodisplay[@]}" "$mura" --sort taken --reverse --recursive "$tmp"
expect missing-path 1 '' "cannot open '$tmp/nothere.png': No such file or directory" -- \
  "${nodisplay[@]}" "$mura" "$tmp/nothere.png"

printf 'P3\n1 1\n255\n255 0 0\n' >"$tmp/red.ppm"
printf 'P3\n1 1\n255\n0 0 255\n' >"$tmp/-dash.ppm"
expect no-display 1 '' '^mura: no display .*xvfb-run' -- "${nodisplay[@]}" "$mura" "$tmp/red.ppm"
[[ $(wc -l <"$tmp/err") == 1 ]] || fail "no-display: more than one line on stderr"
# After "--" a name beginning with a dash is a path, not an option.
cd "$tmp"
expect dash-path 1 '' '^mura: no display' -- "${nodisplay[@]}" "$mura" -- -dash.ppm
cd - >/dev/null

# An export that meets a broken image: stdout stays empty for a script's pipe, and
# what stderr says names no other system's calls.
printf 'not an image' >"$tmp/broken.png"
"$mura" --export "$tmp/out.mp4" --size 480p --clip-duration 1 --transition none "$tmp/broken.png" "$tmp/red.ppm" \
  >"$tmp/out" 2>"$tmp/err"
[[ -s "$tmp/out" ]] && fail "export: stdout is not empty: $(head -c 300 "$tmp/out")"
grep -qE 'CG[A-Z]|CF[A-Z]|NS[A-Z]|Finder|\[DEBUG\]' "$tmp/err" &&
  fail "export: stderr names another system or debug lines: $(head -c 300 "$tmp/err")"
grep -q "broken.png" "$tmp/err" || fail "export: the broken image is not named: $(cat "$tmp/err")"

if [[ -n "${DISPLAY:-}" && -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # One Mura per session: a second launch hands its path over and exits at once.
  "$mura" "$tmp/red.ppm" >"$tmp/first.out" 2>&1 &
  first=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:io.github.mura_viewer.Mura 2>/dev/null |
      grep -q 'boolean true' && break
    sleep 0.1
  done
  kill -0 "$first" 2>/dev/null || fail "single-instance: the first Mura did not keep running"
  timeout 20 "$mura" -- "$tmp/-dash.ppm" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [[ $status == 0 ]] || fail "single-instance: second launch exited $status ($(cat "$tmp/err"))"
  kill -0 "$first" 2>/dev/null || fail "single-instance: the first Mura died on the handed-over path"
  kill "$first"; wait "$first" 2>/dev/null
  unset first
else
  fail "single-instance: needs DISPLAY and a session bus (run under dbus-run-session xvfb-run)"
fi

[[ $failures == 0 ]] && echo "all command-line cases passed"
exit $((failures > 0))
