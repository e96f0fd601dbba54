#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command as a native Wayland client of a headless sway of its own (the Wayland test's
# compositor), with no X server to fall back to; its exit status is the command's.
# Usage: on-wayland.sh COMMAND...
set -euo pipefail
work=$(mktemp -d)
# The compositor may run as another user, inside.
chmod 711 "$work"
sway_pid=
cleanup() {
    [ -z "$sway_pid" ] || { kill "$sway_pid" 2>/dev/null || true; wait "$sway_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../../tools/headless-sway.sh"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
start_headless_sway "$work/compositor"
sway_pid=$SWAY_PID
unset DISPLAY
status=0
QT_QPA_PLATFORM=wayland "$@" || status=$?
exit "$status"
