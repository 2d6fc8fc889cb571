#!/bin/bash
# usage: tests/support/endless-under-load.sh BUILD_DIR [REPEATS]
#
# Every endless-answer test at once (hostile web services through a fetch, a scan, the
# start page and the main window), REPEATS times each (20 by default), with eight busy
# loops beside them, so that their memory and time bounds are checked on a busy machine.
# Works on the plain and the sanitizer builds. Prints one line per test program and
# exits non-zero when any repeat failed.
set -u
build=$(cd "$1" && pwd)
repeats=${2:-20}
support=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu http_proxy= https_proxy= HTTP_PROXY= \
    no_proxy='*' ASAN_OPTIONS=detect_leaks=0 \
    TSAN_OPTIONS="suppressions=$support/tsan.supp halt_on_error=1 second_deadlock_stack=1"
logs=$(mktemp -d "${TMPDIR:-/tmp}/corvane-endless-load.XXXXXX")

busy=()
for _ in 1 2 3 4 5 6 7 8; do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT

run() { # name, program, filter
    "$build/tests/$2" --gtest_filter="$3" --gtest_repeat="$repeats" >"$logs/$1.log" 2>&1
}
run fetch web_hostile_test 'Services/HostileService.*:Figures/HostileFigure.*' &
run scan scan_failures_concurrency_test 'Services/HostileWebScan.*' &
run startpage start_page_concurrency_test 'Services/HostileStartPage.*:StartPageRequest.ClosedPane*' &
run mainframe mainframe_startup_test 'StartPageTest.EndlessPageIsCutOffAtTheBound' &
status=0
for job in $(jobs -p); do
    case " ${busy[*]} " in *" $job "*) continue ;; esac
    wait "$job" || status=1
done

for log in "$logs"/*.log; do
    echo "$(basename "$log" .log): $(grep -c '^\[  PASSED  \]' "$log") of $repeats repeats passed," \
        "$(grep -c '^\[  FAILED  \]' "$log") failure lines, $(grep -c 'ThreadSanitizer' "$log") sanitizer lines"
done
echo "logs in $logs"
exit "$status"
