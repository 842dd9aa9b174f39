#!/usr/bin/env bash
# Installs every Debian package Mura needs to build, test and run.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-image-formats-plugins
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  librsvg2-dev librsvg2-bin libxml2-dev libglm-dev
  googletest libgtest-dev libgmock-dev xvfb xauth
  libjpeg-dev libbenchmark-dev hyperfine libjpeg-turbo-progs libx11-dev libxtst-dev
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
