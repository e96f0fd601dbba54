#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's pair of screenshots of the review: the terminal on the simulated device's
# stream, its review opened with Ctrl+Shift+F, a find in it, and the review scrolled back;
# two shots a few seconds apart show the review held where it was while the window's log
# follows the stream. Runs on an X server of its own with a window manager (openbox).
# Usage: docs/review-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
if [ -z "${REVIEW_SHOTS_ON_X:-}" ]; then
    REVIEW_SHOTS_ON_X=1 exec xvfb-run -a -s "-screen 0 1100x520x24" "$0" "$@"
fi
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$runtime"' EXIT
openbox >/dev/null 2>&1 &
pids+=($!)
"$build"/tools/devsim/devsim --scenario stream -- "$build"/perlatix-terminal >/dev/null 2>&1 &
pids+=($!)
window() {
    for _ in $(seq 1 100); do
        xdotool search --name "^$1\$" 2>/dev/null | head -n1 && return
        sleep 0.1
    done
    echo "review-screenshots: no window $1" >&2
    exit 1
}
terminal=$(window "Perlatix Debug Terminal")
xdotool windowmove --sync "$terminal" 20 40
sleep 3
# Into the log, then the review with its find bar; the find's text, typed.
xdotool mousemove --window "$terminal" 200 150 click 1
xdotool key --clearmodifiers ctrl+shift+f
review=$(window "Просмотр лога")
xdotool windowmove --sync "$review" 560 40
sleep 0.5
xdotool type --delay 80 "seq=3"
sleep 0.5
# Back up the log in the review, away from its end; the window's log goes on.
xdotool key --clearmodifiers F3 F3
sleep 3
"$build"/tests/system/x11shot "$out"/review-held-1.png
sleep 4
"$build"/tests/system/x11shot "$out"/review-held-2.png
