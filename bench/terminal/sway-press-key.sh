#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# x11presskey's counterpart under sway (SWAYSOCK, WAYLAND_DISPLAY): waits until a window with
# the title is there, gives it the focus and types the key through wtype's virtual keyboard.
# Usage: sway-press-key.sh TITLE KEYSYM [TIMEOUT_SECONDS]
set -eu
title=$1 key=$2 deadline=$((SECONDS + ${3:-10}))
until swaymsg -t get_tree | grep -qF "\"name\": \"$title\""; do
    [ $SECONDS -lt $deadline ] || { echo "no window \"$title\"" >&2; exit 1; }
    sleep 0.1
done
swaymsg "[title=\"^$title\$\"] focus" >/dev/null
# The virtual keyboard is new to the window with this call: the pause lets it take the
# keyboard before the key.
wtype -s 500 -k "$key"
