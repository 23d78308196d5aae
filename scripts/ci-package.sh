#!/usr/bin/env bash
# The Debian package: built with CPack, checked by lintian, installed with apt as a user would,
# then the installed programs run and the desktop entry and AppStream metadata are validated.
# The package is removed again at the end.
source "$(dirname "$0")/ci-common.sh"
ci_install lintian desktop-file-utils appstream file dpkg-dev
build=${BUILD_DIR:-build-ci-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DEMBEDORA_TESTS=OFF
cmake --build "$build" --parallel "$jobs"
rm -f "$build"/embedora_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/embedora_*.deb)
deb=$(realpath "${debs[0]}")
dpkg-deb --info "$deb"

echo "-- lintian"
lintian --fail-on error "$deb"

echo "-- install with apt"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
cleanup() { "${sudo_cmd[@]}" apt-get purge -y -q embedora >/dev/null || true; }
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$deb"

echo "-- installed programs"
cd "$(mktemp -d)"
# Both programs answer --version with the package's version, without a display, and end.
version=$(dpkg-deb -f "$deb" Version)
version=${version%%-*}
check_version() {
    local expected=$1 status=0 text
    shift
    text=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$@" --version 2>&1) || status=$?
    echo "$text"
    if [ "$status" -eq 124 ]; then
        echo "$1 --version did not end within 60 s" >&2
        exit 1
    fi
    if [ "$status" -ne 0 ] || [ "$text" != "$expected" ]; then
        echo "$1 --version: status $status, expected \"$expected\"" >&2
        exit 1
    fi
}
check_version "embedora-cli $version" /usr/bin/embedora-cli
check_version "Embedora Lite $version" /usr/bin/embedora
# A 1 x 1 PNG, and the style sheet for it.
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==' |
    base64 -d >dot.png
/usr/bin/embedora-cli css dot.png -o dot.css
grep -q '^\.dot_png {' dot.css
grep -q "data:image/png;base64,iVBORw0KGgo" dot.css
echo "css ok"

echo "-- desktop entry, icon, metainfo, manual"
metainfo=$(dpkg -L embedora | grep '^/usr/share/metainfo/.*\.metainfo\.xml$')
id=$(basename "$metainfo" .metainfo.xml)
desktop-file-validate "/usr/share/applications/$id.desktop"
grep -qx "Icon=$id" "/usr/share/applications/$id.desktop"
grep -qx 'Exec=embedora %F' "/usr/share/applications/$id.desktop"
grep -q "<id>$id</id>" "$metainfo"
appstreamcli validate --no-net "$metainfo"
test -s "/usr/share/icons/hicolor/scalable/apps/$id.svg"
test -s /usr/share/doc/embedora/manual/index.html
test -s /usr/share/doc/embedora/copyright
echo "package ok: $(basename "$deb")"
