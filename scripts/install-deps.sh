#!/usr/bin/env bash
# Installs every Debian package Mura needs to build, test, benchmark and run.
# Packages are installed without their recommendations, so everything the build
# uses directly is named here, even where another package happens to pull it in.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # Build
  build-essential cmake pkg-config file dpkg-dev
  # Qt 6: Core, Gui, Widgets, OpenGL(Widgets), Network, DBus, Test; UiTools; image plugins
  qt6-base-dev libqt6opengl6-dev qt6-tools-dev qt6-l10n-tools qt6-image-formats-plugins
  qt6-qpa-plugins qt6-wayland
  # GL and EGL (Mesa)
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  # Image decoding, SVG, HTML, maths
  libjpeg-dev libpng-dev zlib1g-dev libglib2.0-dev
  # The display's colour profile is read from the X11 root window through xcb
  libxcb1-dev
  librsvg2-dev librsvg2-bin libxml2-dev libglm-dev
  # Video export
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  # Tests: GoogleTest, X server, Wayland compositor, desktop-file and AppStream checks
  googletest libgtest-dev libgmock-dev xvfb xauth weston dbus dbus-x11
  desktop-file-utils appstream
  # Benchmarks and their peers
  libbenchmark-dev hyperfine libjpeg-turbo-progs libx11-dev libxtst-dev
  feh nsxiv imv ffmpeg imagemagick time ccache
  # Fuzzing
  clang libfuzzer-14-dev libclang-rt-14-dev
  # Fonts the text and the control bar draw with
  fonts-dejavu-core groff-base
  # HEIF/HEIC, AVIF and JPEG XL decoding, lcms2 colour management, and the
  # formats' own tools that make test fixtures and serve as benchmark peers
  # (heif-enc/heif-convert, avifenc/avifdec, cjxl/djxl)
  libheif-dev libavif-dev libjxl-dev liblcms2-dev
  libheif-examples libavif-bin libjxl-tools libgs-common
  # Metadata: the EXIF orientation tag is written with libexiv2, which also reads
  # what the information panel and the sort by date show; its command-line tool
  # is the peer of the dates benchmark (bench/photo)
  libexiv2-dev exiv2
  # Camera RAW files (libraw), and libtiff, which writes the DNG test fixtures
  libraw-dev libtiff-dev
  # The decoder helper's system-call filter
  libseccomp-dev
)

# One dpkg-query for all packages: a run with nothing missing takes a fraction of a
# second. A package dpkg does not know at all is named on stderr and counts as missing.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
