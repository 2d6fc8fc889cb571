#!/usr/bin/env bash
# Builds the Qt base libraries with ThreadSanitizer, once, and prints where they are.
#
# Qt's own locks and atomics are invisible to the sanitizer in the distribution's
# uninstrumented build, so every hand-over that passes through Qt (a queued call, a
# posted event, Qt's network thread) looks like a race. Built with the sanitizer, Qt
# shows its synchronisation, and the concurrency tests need no blanket suppressions.
#
# The source is Debian's own source package of the Qt version installed here, fetched
# and checked by apt. The result goes to a cache directory outside the checkout and is
# reused while the version and the options below are unchanged:
#   ${CORVANE_QT_TSAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane}/qt-<version>-tsan-<options hash>
# Progress goes to the error stream; the only line on standard output is the prefix.
#
# Needs root (or sudo) for apt only when the source package is not yet downloaded.
set -euo pipefail

jobs=$(nproc 2>/dev/null || echo 4)
cache=${CORVANE_QT_TSAN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/corvane}

# Only what the program and its tests use: Core, Gui (offscreen platform), Widgets,
# Network, PrintSupport, Concurrent and Test, with Qt's own copies of the small
# third-party libraries so that they are instrumented too. Fonts come from
# QT_QPA_FONTDIR, as there is no fontconfig.
options=(-release -opensource -confirm-license -nomake examples -nomake tests
    -sanitize thread -qpa offscreen -no-pch
    -no-glib -no-dbus -no-opengl -no-xcb -no-xcb-xlib -no-fontconfig -no-openssl -no-icu -no-cups
    -no-libudev -no-evdev -no-libinput -no-mtdev -no-tslib -no-gtk -no-vulkan
    -no-eglfs -no-linuxfb -no-directfb -no-kms -no-gbm
    -qt-pcre -qt-zlib -qt-freetype -qt-harfbuzz -qt-libpng -qt-libjpeg
    -no-feature-sql -no-feature-xml -no-feature-dbus)

version=$(dpkg-query -W -f='${Version}' libqt6core6)
hash=$(printf '%s\n' "${options[@]}" | sha256sum | cut -c1-12)
prefix="$cache/qt-${version//[^A-Za-z0-9.+-]/_}-tsan-$hash"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-qt-tsan.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A private source list beside the system's: the same mirror and release, with
# deb-src, so apt fetches the source and checks it against the signed release files.
# The mirror is the system's own: a deb line may carry options in brackets before it.
mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }
              /^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { if ($i !~ /security/) { print $i; exit } break } }' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
if [ -z "$mirror" ]; then
    echo "No Debian mirror is configured in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources;" \
        "add the one this machine should use, then run this again." >&2
    exit 1
fi
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mkdir -p "$work/apt/lists/partial" "$work/apt/parts" "$work/src"
echo "deb-src $mirror $codename main" >"$work/apt/sources.list"
apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::State::Lists=$work/apt/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
echo "Fetching the source of Qt $version" >&2
$sudo apt-get "${apt_private[@]}" update -q >&2
(cd "$work/src" && $sudo apt-get "${apt_private[@]}" source --download-only -q "qt6-base=$version" >&2)
[ -z "$sudo" ] || $sudo chown -R "$(id -u):$(id -g)" "$work/src"
tar -xf "$work"/src/qt6-base_*.orig.tar.* -C "$work/src"
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-*' | head -1)

echo "Building Qt $version with ThreadSanitizer (some minutes)" >&2
mkdir -p "$work/build" "$cache"
(cd "$work/build" && "$source_dir/configure" -prefix "$prefix" "${options[@]}" -- -G Ninja >"$work/configure.log" 2>&1) \
    || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
# The mark comes last: an install cut short is built again next time.
rm -rf "$prefix"
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
echo "$prefix"
