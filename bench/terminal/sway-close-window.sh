#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# x11closewindow's counterpart under sway (SWAYSOCK): waits until a window with the title is
# there, then asks the compositor to close it, as its close button would.
# Usage: sway-close-window.sh TITLE [TIMEOUT_SECONDS]
set -eu
title=$1 deadline=$((SECONDS + ${2:-10}))
criteria="[title=\"^$title\$\"]"
until swaymsg -t get_tree | grep -qF "\"name\": \"$title\""; do
    [ $SECONDS -lt $deadline ] || { echo "no window \"$title\"" >&2; exit 1; }
    sleep 0.1
done
swaymsg "$criteria kill" >/dev/null
