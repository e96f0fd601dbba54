#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A second start in the same desktop session raises the running terminal's window and ends
# with exit status 0; a start outside that session's bus runs a window of its own. On the
# test's X server with a window manager (openbox), in the test's session bus.
# Usage: second_start.sh PROGRAM CLOSE_TOOL
set -u
program=$1
close_tool=$2
title="Perlatix Debug Terminal"
pids=()
status=0
fail() {
    echo "second_start: $*" >&2
    status=1
}
finish() {
    "$close_tool" "$title" 30 >/dev/null 2>&1
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    exit "$status"
}
windows() { xdotool search --name "^$title\$" 2>/dev/null; }
window_count() { [ "$(windows | wc -l)" -eq "$1" ]; }
state() { xprop -id "$1" WM_STATE 2>/dev/null | grep -oE 'Iconic|Normal'; }
in_state() { [ "$(state "$1")" = "$2" ]; }
# Waits up to 10 s for a command to succeed.
await() {
    for _ in $(seq 1 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

openbox >/dev/null 2>&1 &
pids+=($!)
"$program" &
first=$!
pids+=("$first")
await window_count 1 || { fail "the first start shows no window"; finish; }
window=$(windows | head -n 1)
xdotool windowminimize "$window"
await in_state "$window" Iconic || fail "the window manager did not minimise the window"

timeout 20 "$program"
rc=$?
[ "$rc" -eq 0 ] || fail "the second start ended with $rc, expected 0 at once"
await in_state "$window" Normal || fail "the first window was not raised"
window_count 1 || fail "a second window appeared"
kill -0 "$first" 2>/dev/null || fail "the first start ended"

# Another session's bus (here none at all): a window of its own.
env -u DBUS_SESSION_BUS_ADDRESS "$program" &
pids+=($!)
await window_count 2 || fail "a start outside the session showed no window"
finish
