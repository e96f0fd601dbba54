#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Opens the review of the terminal's log on the X server in DISPLAY, as a user would: Tab from
# the hex/text switch into the log, Ctrl+Shift+F there, Escape to close the find bar; returns
# once the review's window is there. (xdotool's keys, through XTEST.)
# Usage: x11-open-review.sh TITLE [TIMEOUT_SECONDS]
set -eu
title=$1
timeout=${2:-30}
window() { timeout "$timeout" xdotool search --sync --name "^$1\$" | head -n1; }
terminal=$(window "$title")
xdotool windowfocus --sync "$terminal"
xdotool key --clearmodifiers Tab ctrl+shift+f
window "Просмотр лога" >/dev/null
sleep 0.5
xdotool key --clearmodifiers Escape
