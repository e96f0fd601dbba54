#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the built terminal as a user would, on a real X server, looks for its icon, closes
# its window and expects exit status 0.
# Usage: smoke.sh PROGRAM CLOSE_TOOL
set -u
program=$1
close_tool=$2
"$program" &
pid=$!
status=0
title="Perlatix Debug Terminal"
# Its icon, for the window manager's title bar and task switcher: from the icon theme where
# the package is installed, else the copy built into the program.
for _ in $(seq 1 300); do
    xwininfo -name "$title" >/dev/null 2>&1 && break
    sleep 0.1
done
icons=$(xprop -name "$title" _NET_WM_ICON | grep -aoE 'Icon \([0-9]+ x [0-9]+\)' | tr '\n' ' ')
echo "window icons: $icons"
if [ -z "$icons" ]; then
    echo "the window has no icon" >&2
    status=1
fi
"$close_tool" "$title" 30 || status=1
# The shutdown waits at most one poll cycle (50 ms plus a 5000 ms transfer).
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the terminal did not exit after its window was closed" >&2
    kill -9 "$pid"
    exit 1
fi
wait "$pid"
rc=$?
[ "$status" -eq 0 ] || exit 1
if [ "$rc" -ne 0 ]; then
    echo "exit status $rc, expected 0" >&2
    exit 1
fi
echo "window closed, exit status 0"
