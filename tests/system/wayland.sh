#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The terminal as a native Wayland client, as on a Wayland desktop: started over the simulated
# device under sway's headless backend, it must come up through xdg-shell (no XWayland is
# there to fall back to), show the log pixel for pixel as it does on an X server, and send the
# keys typed into it to the device. The screenshots come from the display servers themselves:
# grim through the compositor, the root window of the X server. The keys come through the
# compositor too, from wtype's virtual keyboard.
# Usage: xvfb-run -a wayland.sh TERMINAL DEVSIM CLOSE_TOOL X11SHOT LOGROWS
set -euo pipefail
terminal=$1
devsim=$2
close_tool=$3
x11shot=$4
logrows=$5
title="Perlatix Debug Terminal"
app_id=invalid.perlatix.terminal

work=$(mktemp -d)
# The compositor may run as another user, inside.
chmod 711 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
# until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
# The comparison looks at the rows of the demo device's first block, its boot log below the
# first separator (that one carries the time of day): they stay as they are until the log
# scrolls, some 15 s after start, where the next block may come with or without a separator
# before it, as the machine's load has it. A loaded machine may also show them late: each
# screenshot is taken again until they are there.
boot_rows=(1 6)

runtime=$work/runtime
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime

# --- On the X server this runs on (xvfb-run), for the picture to compare with.
[ -n "${DISPLAY:-}" ] || fail "no X server: run this under xvfb-run"
"$devsim" --scenario demo -- "$terminal" 2>"$work/x11-terminal.log" &
x11_session=$!
pids+=($x11_session)
until_true 60 xwininfo -name "$title" >/dev/null 2>&1 ||
    fail "no window on the X server: $(cat "$work/x11-terminal.log")"
until_true 10 sh -c '"$1" "$2" && "$3" --filled "$2" "$4" "$5" >/dev/null' - \
    "$x11shot" "$work/x11.png" "$logrows" "${boot_rows[@]}" ||
    fail "no boot log on the X server: $("$logrows" --filled "$work/x11.png" "${boot_rows[@]}")"
"$close_tool" "$title" 10 || fail "could not close the window on the X server"
wait "$x11_session" || fail "exit status $? on the X server: $(cat "$work/x11-terminal.log")"
unset DISPLAY

# --- Under sway, headless.
source "$(dirname "$0")/../../tools/headless-sway.sh"
start_headless_sway "$work/compositor" || fail "no compositor"
pids+=($SWAY_PID)

XDG_SESSION_TYPE=wayland \
    "$devsim" --scenario demo --record "$work/record" -- "$terminal" \
    2>"$work/wayland-terminal.log" &
wayland_session=$!
pids+=($wayland_session)
# The window as sway has it: how it came (shell), where it is (rect).
window() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == sys.argv[1]:
        rect = node["rect"]
        print(node.get("shell"), rect["x"], rect["y"], rect["width"], rect["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$app_id"
}
until_true 30 sh -c "swaymsg -t get_tree | grep -q '\"app_id\": \"$app_id\"'" ||
    fail "no window $app_id under sway: $(cat "$work/wayland-terminal.log")"
read -r shell x y width height <<<"$(window)"
echo "under sway: $shell, at $x,$y, $width x $height"
[ "$shell" = xdg_shell ] || fail "the window came through $shell, not xdg-shell"
[ "$width" -eq 433 ] && [ "$height" -eq 370 ] || fail "the window is $width x $height"
until_true 10 sh -c 'grim "$1" && "$2" --filled "$1" "$3" "$4" >/dev/null' - \
    "$work/wayland.png" "$logrows" "${boot_rows[@]}" || fail "no boot log under sway"
"$logrows" "$work/x11.png" "$work/wayland.png" "${boot_rows[@]}" ||
    fail "the log differs from the X server's"

# Tab into the log, then type: letters, Enter, a Cyrillic letter, and the compose sequences
# Compose < < and Compose - - -, which Qt's compose support turns into « and —. The virtual
# keyboard appears with the first call: the pause lets the terminal take it before the first
# key.
wtype -s 500 -k Tab -s 300 "hi" -k Return -s 100 "я" -k Multi_key -k less -k less \
    -k Multi_key -k minus -k minus -k minus || fail "wtype could not type"
sleep 1
swaymsg "[app_id=\"$app_id\"] kill" >/dev/null
wait "$wayland_session" || fail "exit status $? under sway: $(cat "$work/wayland-terminal.log")"
sent=$(sed -nE 's/.* control 40 00 0000 0000 1 t5000 -> 1 ([0-9a-f]{2}) @.*/\1/p' "$work/record" |
    tr '\n' ' ')
echo "key requests: $sent"
[ "$sent" = "68 69 0d ff ab 97 " ] ||
    fail "the device got \"$sent\", not h i Enter я « — (68 69 0d ff ab 97)"
echo "native on Wayland: the log's rows as on X, the keys and composed characters at the device"
