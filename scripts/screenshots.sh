#!/bin/sh
# Makes the screenshots of docs/screenshots that show transparency, files cut
# short, Preferences, Help and the View menu, in the dark (default) and the light theme, with mura-shot under Xvfb.
#   scripts/screenshots.sh [build]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shot=$build/app/mura-shot
out=$root/docs/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# mura-shot shows the third image it is given: two photos, then the subject.
mkdir -p "$work/transparent" "$work/partial"
cp "$root/resources/samples/01-dawn.jpg" "$root/resources/samples/02-sea.jpg" "$work/transparent/"
cp "$root/dist/mura.svg" "$work/transparent/03-icon.svg"
cp "$root/resources/samples/01-dawn.jpg" "$root/resources/samples/02-sea.jpg" "$work/partial/"
size=$(stat -c %s "$root/resources/samples/03-forest.jpg")
head -c $((size / 2)) "$root/resources/samples/03-forest.jpg" > "$work/partial/03-forest.jpg"

for theme in dark light; do
    config=$work/config-$theme
    mkdir -p "$config/mura"
    name=default
    [ "$theme" = light ] && name=light
    printf '[General]\ntheme=%s\ndefaultViewerAsked=yes\n' "$name" > "$config/mura/mura.conf"
    run() {
        XDG_CONFIG_HOME=$config HOME=$work xvfb-run -a -s "-screen 0 1280x800x24" "$shot" "$@" > /dev/null
    }
    run "$out/transparent-$theme.png" "$work"/transparent/*
    run "$out/incomplete-$theme.png" "$work"/partial/*
    run --popup preferences "$out/preferences-$theme.png" "$work"/transparent/*
    run --popup help "$out/help-$theme.png" "$work"/transparent/*
    run --popup menu "$out/menu-$theme.png" "$work"/transparent/*
done
echo "screenshots written to $out"
