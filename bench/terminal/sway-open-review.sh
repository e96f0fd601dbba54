#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# x11-open-review.sh's counterpart under sway (SWAYSOCK, WAYLAND_DISPLAY): Tab from the hex/text
# switch into the log, Ctrl+Shift+F there, Escape to close the find bar, through wtype's virtual
# keyboard; returns once the review's window is there.
# Usage: sway-open-review.sh TITLE [TIMEOUT_SECONDS]
set -eu
title=$1 timeout=${2:-30}
window() {
    local deadline=$((SECONDS + timeout))
    until swaymsg -t get_tree | grep -qF "\"name\": \"$1\""; do
        [ $SECONDS -lt $deadline ] || { echo "no window \"$1\"" >&2; exit 1; }
        sleep 0.1
    done
}
window "$title"
swaymsg "[title=\"^$title\$\"] focus" >/dev/null
# The virtual keyboard is new to the window with this call: the pause lets it take the
# keyboard before the keys.
wtype -s 500 -k Tab -M ctrl -M shift -k f -m shift -m ctrl
window "Просмотр лога"
sleep 0.5
wtype -k Escape
