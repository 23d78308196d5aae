#!/usr/bin/env bash
# Retakes the user manual's screenshots (doc/manual/images) from the real windows, under Xvfb
# with the openbox window manager so the windows have their frames.
# SCALE=2 takes them at a scale factor of 2 into build/manual-shots-2x instead, to check how the
# windows look on a high-DPI screen.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ci-common.sh
ci_install openbox x11-utils
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$build" --parallel "$jobs" --target embedora-manual-shots

scale=${SCALE:-1}
out=doc/manual/images
[ "$scale" = 1 ] || out=$build/manual-shots-${scale}x
mkdir -p "$out"

# A free display number; Xvfb, openbox and the shots share it.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
# A screen of 1280 x 900 at the scale factor, so every window fits.
screen=$(awk -v s="$scale" 'BEGIN { printf "%dx%dx24", 1280 * s, 900 * s }')
Xvfb ":$display" -screen 0 "$screen" -nolisten tcp &
xvfb=$!
cleanup() {
  if [ -n "${wm:-}" ]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
DISPLAY=":$display" openbox --sm-disable &
wm=$!
# Windows shown before openbox manages the screen would have no frame.
for _ in $(seq 100); do
  DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# A configuration of its own: the shots show the windows as they start, whatever the user set.
config=$(mktemp -d)
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" XDG_CONFIG_HOME="$config" \
  "$build/doc/embedora-manual-shots" "$out"
rm -rf "$config"
echo "screenshots in $out"
