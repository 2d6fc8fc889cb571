#!/usr/bin/env bash
# Sets up a fresh Debian machine for Corvane and then either runs the program or runs
# every test.
#
#   tools/setup.sh run    install what is missing, build, start the program
#   tools/setup.sh test   install what is missing, build, run the whole test suite
#                         (plain build, then AddressSanitizer + UndefinedBehaviorSanitizer,
#                         then ThreadSanitizer over the concurrency tests, on a Qt
#                         built with ThreadSanitizer by tools/build-tsan-qt.sh and kept
#                         in a cache outside the checkout)
#
# Needs root (or sudo) only to install missing packages and, once per Qt version, to
# fetch the Qt source for the ThreadSanitizer build.
set -euo pipefail

mode=${1:-}
case $mode in run|test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libicu-dev libcurl4-openssl-dev libgl-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libssl-dev dante-server microsocks tinyproxy
               xvfb xauth xdotool poppler-utils iproute2 util-linux procps fonts-dejavu-core
               clang-format git perl)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    # Keep the package scripts from starting system proxy services while installing.
    local made_policy=
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
        $sudo chmod 755 /usr/sbin/policy-rc.d
        made_policy=1
    fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    [ -z "$made_policy" ] || $sudo rm -f /usr/sbin/policy-rc.d
    if [ -d /run/systemd/system ]; then
        $sudo systemctl disable --now danted.service tinyproxy.service 2>/dev/null || true
    fi
}

configure_and_build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    ninja -C "$dir" -j "$jobs"
}

if [ "$mode" = run ]; then
    install_missing "${build_packages[@]}"
    configure_and_build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
    exec "$root/build-release/mainwindow/corvane"
fi

install_missing "${build_packages[@]}" "${test_packages[@]}"
werror=OFF
[ "${CI:-}" = true ] && werror=ON

# Tests must never reach a proxy or host outside this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export QT_QPA_PLATFORM=offscreen

echo "== layout of the sources (.clang-format)"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" ls-files -z '*.cpp' '*.h' | (cd "$root" && xargs -0 clang-format --dry-run --Werror)
fi

echo "== plain build and full test suite"
configure_and_build "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror -DCORVANE_BUILD_BENCH=ON
ctest --test-dir "$root/build-test" -j "$jobs" --output-on-failure --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=$werror "-DCORVANE_SANITIZE=address;undefined"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure --timeout 600

echo "== ThreadSanitizer over the concurrency tests, on a Qt built with it too"
qt_tsan=$(bash "$root/tools/build-tsan-qt.sh")
# A build made against another Qt keeps that Qt in its cache: start it afresh.
if [ -f "$root/build-tsan/CMakeCache.txt" ] && ! grep -q "^Qt6_DIR:PATH=$qt_tsan/" "$root/build-tsan/CMakeCache.txt"; then
    rm -rf "$root/build-tsan"
fi
configure_and_build "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=$werror -DCORVANE_SANITIZE=thread \
    "-DCMAKE_PREFIX_PATH=$qt_tsan"
ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure --timeout 900 -L concurrency
