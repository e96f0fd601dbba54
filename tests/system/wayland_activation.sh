#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# On Wayland a window takes the focus only with a token that the compositor issued, which a
# launcher hands to the program it starts. A second start in the same session must hand its
# token to the running terminal, whose window then takes the focus; a start without one moves
# nothing. Under headless sway (set to focus a window that asks with a valid token), in the
# test's session bus.
# Usage: wayland_activation.sh TERMINAL WAYLANDTOKEN
set -euo pipefail
terminal=$1
waylandtoken=$2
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
# until_true SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

unset DISPLAY
source "$(dirname "$0")/../../tools/headless-sway.sh"
start_headless_sway "$work/compositor" || fail "no compositor"
pids+=($SWAY_PID)
swaymsg focus_on_window_activation focus >/dev/null || fail "sway takes no activation setting"
export QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
unset XDG_ACTIVATION_TOKEN

# The process of the window that has the focus, and those of the terminal's windows.
focused() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("pid"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
windows() { swaymsg -t get_tree | grep -c "\"app_id\": \"$app_id\"" || true; }
has_focus() { [ "$(focused)" = "$1" ]; }

"$terminal" 2>"$work/first.log" &
first=$!
pids+=($first)
until_true 30 sh -c '[ "$(swaymsg -t get_tree | grep -c "\"app_id\": \"$1\"")" -eq 1 ]' - \
    "$app_id" || fail "the first start shows no window: $(cat "$work/first.log")"
# Another window takes the focus: a terminal outside this session's bus, with a window of its own.
env -u DBUS_SESSION_BUS_ADDRESS "$terminal" 2>"$work/other.log" &
other=$!
pids+=($other)
until_true 30 has_focus "$other" || fail "the other window never took the focus"

# Without a token: the start ends, and the focus stays.
timeout 20 "$terminal" 2>"$work/untokened.log" ||
    fail "a second start without a token ended with $?: $(cat "$work/untokened.log")"
sleep 1
has_focus "$other" || fail "the focus moved to $(focused) without a token"

token=$("$waylandtoken") || fail "the compositor gave no token"
XDG_ACTIVATION_TOKEN=$token timeout 20 "$terminal" 2>"$work/second.log" ||
    fail "the second start ended with $?: $(cat "$work/second.log")"
until_true 10 has_focus "$first" || fail "the first window did not take the focus, $(focused) has it"
[ "$(windows)" -eq 2 ] || fail "$(windows) windows of the terminal, expected 2"
kill -0 "$first" || fail "the first start ended"
echo "a second start on Wayland handed its token on: the first window has the focus"
