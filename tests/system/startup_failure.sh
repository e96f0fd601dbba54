#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A start-up that fails ends with exit status 1, its report on stderr, and no window shown:
#   thread_not_created  the poller's thread cannot be created: its stack (as large as the
#                       stack limit) is made too big for the address-space limit, so
#                       pthread_create fails;
#   no_display          the X platform with no X server to connect to, as over ssh;
#   no_platform_plugin  a platform plugin that does not exist.
# Qt reports the last two itself, and its report must reach stderr as Qt words it.
# Usage: startup_failure.sh CASE PROGRAM
set -u
failure=$1
program=$2
stderr=$(mktemp)
trap 'rm -f "$stderr"' EXIT
qt_report="This application failed to start because no Qt platform plugin could be initialized."
missing_platform=perlatix-no-such-platform
case $failure in
thread_not_created)
    expected=("Thread creation error")
    (
        ulimit -s 4000000
        ulimit -v 3000000
        QT_QPA_PLATFORM=offscreen timeout 20 "$program" 2>"$stderr"
    )
    ;;
no_display)
    expected=("could not connect to display" "$qt_report")
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" 2>"$stderr"
    ;;
no_platform_plugin)
    expected=("Could not find the Qt platform plugin \"$missing_platform\"" "$qt_report")
    QT_QPA_PLATFORM=$missing_platform timeout 20 "$program" 2>"$stderr"
    ;;
*)
    echo "unknown case $failure" >&2
    exit 2
    ;;
esac
rc=$?
status=0
if [ "$rc" -ne 1 ]; then
    echo "exit status $rc, expected 1" >&2
    status=1
fi
for line in "${expected[@]}"; do
    if ! grep -qF -- "$line" "$stderr"; then
        echo "not reported on stderr: $line" >&2
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo "stderr was:" >&2
    cat "$stderr" >&2
    exit 1
fi
echo "start-up failed as it should: exit status 1, the report on stderr"
