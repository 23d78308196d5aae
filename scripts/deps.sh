#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Quick when they are
# already there: apt is only asked when a package is missing.
set -euo pipefail
packages=(
  build-essential make cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  libxcb1-dev
  qt6-svg-dev libqt6svg6 librsvg2-bin
  doctest-dev
  libdeflate-dev libtiff-dev zlib1g-dev libpng-dev libwebp-dev libavif-dev
  libbrotli-dev libjpeg62-turbo-dev libxxhash-dev
  libcli11-dev scdoc man-db groff-base bash-completion
  xvfb xauth fonts-dejavu-core
  acl
  # Which files checking a picture opens (the hostile pictures test).
  strace
  # The sheets' consumers in tests: css-tree under node, headless Chromium, and libsass for when
  # the npm registry (Dart Sass, into the build's npm-scratch) can't be reached.
  nodejs node-css-tree chromium sassc
  # Real icons that Chromium draws from their data URI text and from their bytes.
  adwaita-icon-theme
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
