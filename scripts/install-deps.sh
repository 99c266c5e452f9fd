#!/usr/bin/env bash
# Installs the Debian packages texcut needs, skipping those already there.
# Usage: scripts/install-deps.sh [build|test]   (test adds the test-only tools)
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev libgdk-pixbuf-2.0-dev libgtk-3-dev
          libheif-dev libavif-dev libwebp-dev libjxl-dev liblcms2-dev libexif-dev
          libglib2.0-dev nlohmann-json3-dev libcli11-dev libtbb-dev libfftw3-dev libeigen3-dev
          liblensfun-dev liblensfun-data-v1
          libopenexr-dev libsquish-dev)
if [[ "${1:-build}" == test ]]; then
  packages+=(libgtest-dev libbenchmark-dev imagemagick libtiff-tools libjpeg-turbo-progs
            xvfb xauth xdotool x11-utils libxtst-dev desktop-file-utils dbus-daemon
            clang-14 libclang-rt-14-dev parallel
            libheif-examples libavif-bin webp libjxl-tools liblcms2-utils libimage-exiftool-perl
            openexr libnvtt-bin gmic blender python3-numpy pngcheck)
fi

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
