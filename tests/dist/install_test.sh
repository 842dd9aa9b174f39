#!/usr/bin/env bash
# cmake --install into a fresh prefix: the files a desktop needs are there and valid,
# and the installed binary finds its resources in its own prefix, not in the build.
#   install_test.sh <build-dir>
set -uo pipefail
build="$1"
tmp=$(mktemp -d)
trap 'kill "${viewer:-}" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config" HOME="$tmp"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix="$tmp/prefix"
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /usr >/dev/null || fail "install with DESTDIR"
[[ -x "$tmp/dest/usr/bin/mura" ]] || fail "DESTDIR not honoured"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install"

id=io.github.mura_viewer.Mura
for f in bin/mura share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/man/man1/mura.1 share/icons/hicolor/scalable/apps/$id.svg \
         share/mura/MuraWindow.ui share/mura/themes/default/config.json; do
  [[ -f "$prefix/$f" ]] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ $(file -b "$png") == "PNG image data, $size x $size"* ]] || fail "icon $size: $(file -b "$png")"
done
[[ -e "$prefix/share/mura/samples" ]] && fail "sample images installed"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -q '^MimeType=.*image/svg+xml;' "$prefix/share/applications/$id.desktop" || fail "no SVG in MimeType"
grep -q '^MimeType=.*image/x-adobe-dng;.*image/x-pentax-pef;' "$prefix/share/applications/$id.desktop" ||
  fail "no camera RAW types in MimeType"
grep -q '^Exec=mura --from-desktop %F$' "$prefix/share/applications/$id.desktop" || fail "Exec line"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$tmp/as.txt" 2>&1 ||
  { cat "$tmp/as.txt"; fail "appstreamcli validate"; }
# Every screenshot the metainfo shows is a PNG of the source tree (its URL names the
# file's path in the repository).
src=$(cd "$(dirname "$0")/../.." && pwd)
shots=$(grep -o '<image>[^<]*</image>' "$prefix/share/metainfo/$id.metainfo.xml" | sed 's|</*image>||g')
[[ -n "$shots" ]] || fail "the metainfo shows no screenshot"
for url in $shots; do
  rel=${url#*/raw/main/}
  [[ $(file -b "$src/$rel" 2>/dev/null) == "PNG image data"* ]] || fail "metainfo screenshot $rel is not in the tree"
done
man -l "$prefix/share/man/man1/mura.1" >/dev/null 2>&1 || MANWIDTH=80 groff -man -Tutf8 \
  "$prefix/share/man/man1/mura.1" >/dev/null || fail "man page does not format"

"$prefix/bin/mura" --version | grep -qE '^mura [0-9.]+$' || fail "installed --version"

# The installed binary reads the resources of its own prefix: without them it says so.
mv "$prefix/share/mura/themes" "$prefix/share/mura/themes.away"
env -u WAYLAND_DISPLAY DISPLAY=:nowhere "$prefix/bin/mura" 2>"$tmp/err"
status=$?
[[ $status == 1 ]] || fail "missing themes: exit status $status"
grep -q "^mura: cannot read $prefix/share/mura/themes: No such file or directory$" "$tmp/err" ||
  fail "missing themes: $(cat "$tmp/err")"
mv "$prefix/share/mura/themes.away" "$prefix/share/mura/themes"

if [[ -n "${DISPLAY:-}" ]]; then
  printf 'P3\n1 1\n255\n255 0 0\n' >"$tmp/red.ppm"
  # Started from a shell, Mura never touches the user's default applications: the
  # existing list stays byte for byte, and none is created where there was none.
  mkdir -p "$tmp/config"
  printf '[Default Applications]\nimage/png=eog.desktop;\n' >"$tmp/config/mimeapps.list"
  cp "$tmp/config/mimeapps.list" "$tmp/mimeapps.before"
  MURA_STARTUP_TRACE="$tmp/trace" "$prefix/bin/mura" "$tmp/red.ppm" 2>"$tmp/err" &
  viewer=$!
  # A loaded machine can take a while to show the window.
  for _ in $(seq 300); do
    grep -qs "^first_swap " "$tmp/trace" && break
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$viewer" 2>/dev/null || fail "installed mura did not keep running: $(cat "$tmp/err")"
  grep -qs "^first_swap " "$tmp/trace" || fail "installed mura showed no window"
  grep -q "mimeapps\|cannot\|error" "$tmp/err" && fail "installed mura complained: $(cat "$tmp/err")"
  cmp -s "$tmp/config/mimeapps.list" "$tmp/mimeapps.before" ||
    fail "mura changed mimeapps.list unasked: $(cat "$tmp/config/mimeapps.list")"
else
  fail "needs an X server (run under xvfb-run)"
fi

[[ $failures == 0 ]] && echo "install layout and files valid"
exit $((failures > 0))
