# SPDX-License-Identifier: MIT
# Sourced by the Wayland test and the Wayland benchmark: a headless sway, the pixman renderer,
# one 1280x1024 output, every xdg-shell window floating without borders at the size it asks for, as a
# desktop shows a new window.
#   start_headless_sway DIR
# starts it with DIR as its home and runtime directory and returns once it answers; it sets
# SWAY_PID, SWAY_LOG and exports WAYLAND_DISPLAY and SWAYSOCK (socket paths, so that a client
# running as another user reaches them). sway refuses to run as root: then it runs as nobody.
# Returns 1 with the reason on standard error if it did not come up within 30 s.
start_headless_sway() {
    local dir=$1
    mkdir -p -m 700 "$dir"
    cat >"$dir/config" <<CONFIG
output HEADLESS-1 mode --custom 1280x1024 position 0 0
default_border none
default_floating_border none
for_window [shell="xdg_shell"] floating enable
CONFIG
    local as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$dir"
        as_user=(python3 -c '
import os, pwd, sys
nobody = pwd.getpwnam("nobody")
os.setgroups([])
os.setgid(nobody.pw_gid)
os.setuid(nobody.pw_uid)
os.execvp(sys.argv[1], sys.argv[1:])')
    fi
    SWAY_LOG=$dir/sway.log
    "${as_user[@]}" env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway --config "$dir/config" >"$SWAY_LOG" 2>&1 &
    SWAY_PID=$!
    # Its Wayland socket and its IPC socket come one after the other.
    local sockets deadline=$((SECONDS + 30))
    while :; do
        sockets=$(ls "$dir" | grep -E '^(wayland-[0-9]+|sway-ipc\..*\.sock)$' || true)
        [ "$(echo "$sockets" | grep -c .)" -eq 2 ] && break
        [ $SECONDS -lt $deadline ] || { echo "sway did not start: $(cat "$SWAY_LOG")" >&2; return 1; }
        sleep 0.1
    done
    export WAYLAND_DISPLAY=$dir/$(echo "$sockets" | grep '^wayland-')
    export SWAYSOCK=$dir/$(echo "$sockets" | grep '^sway-ipc')
    until swaymsg -t get_version >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || { echo "sway does not answer: $(cat "$SWAY_LOG")" >&2; return 1; }
        sleep 0.1
    done
}
