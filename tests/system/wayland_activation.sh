#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# On Wayland a window takes the focus only with a token that the compositor issued, which a
# launcher hands to the program it starts. A second start in the same session must hand its
# token to the running terminal, which asks the compositor to activate its window with it; a
# start without one asks nothing and moves nothing. Under headless sway (set to focus a window
# that asks with a valid token), in the test's session bus. Whether the compositor grants a
# token it gave a client that had no input of its own is the compositor's policy: sway 1.7
# does and the window takes the focus, sway 1.10 does not; so what is
# held on both is the request, read from the first terminal's own Wayland protocol log.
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

WAYLAND_DEBUG=1 "$terminal" 2>"$work/first.log" &
first=$!
pids+=($first)
until_true 30 sh -c '[ "$(swaymsg -t get_tree | grep -c "\"app_id\": \"$1\"")" -eq 1 ]' - \
    "$app_id" || fail "the first start shows no window: $(cat "$work/first.log")"
# Another window takes the focus: a terminal outside this session's bus, with a window of its own.
env -u DBUS_SESSION_BUS_ADDRESS "$terminal" 2>"$work/other.log" &
other=$!
pids+=($other)
until_true 30 has_focus "$other" || fail "the other window never took the focus"

# The tokens the first terminal asked the compositor to activate its window with (libwayland
# names an object interface@id before 1.22, interface#id since).
activations() { sed -nE 's/.*xdg_activation_v1[@#][0-9]+\.activate\("([^"]*)".*/\1/p' "$work/first.log"; }
activated_with() { [ "$(activations)" = "$1" ]; }

# Without a token: the start ends, and the focus stays.
timeout 20 "$terminal" 2>"$work/untokened.log" ||
    fail "a second start without a token ended with $?: $(cat "$work/untokened.log")"
sleep 1
has_focus "$other" || fail "the focus moved to $(focused) without a token"
[ -z "$(activations)" ] || fail "the first terminal asked for activation without a token"

token=$("$waylandtoken") || fail "the compositor gave no token"
XDG_ACTIVATION_TOKEN=$token timeout 20 "$terminal" 2>"$work/second.log" ||
    fail "the second start ended with $?: $(cat "$work/second.log")"
until_true 10 activated_with "$token" ||
    fail "the first terminal did not ask for activation with the token (asked: $(activations))"
if has_focus "$first"; then
    echo "the compositor granted the token: the first window has the focus"
fi
[ "$(windows)" -eq 2 ] || fail "$(windows) windows of the terminal, expected 2"
kill -0 "$first" || fail "the first start ended"
echo "a second start on Wayland handed its token on: the first terminal activated its window with it"
