#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stream's CPU figures of process-figures.sh, ours and the display server's, each from
# RUNS runs on a server of their own (started for one run and stopped after it): per figure
# the median with the least and the most beside it, and the spread of our own figure (its
# most over its least) as a figure of its own, CPU_NAME_spread.
# Usage: stream-figures.sh [--wayland] [--floor FLOOR FLOOR_NAME] RUNS
#                          PROCESS_FIGURES_ARGUMENTS...
#   PROCESS_FIGURES_ARGUMENTS are process-figures.sh's, with CPU_NAME the 7th word after
#   an optional --hex PRESS_TOOL and an optional --review OPEN_TOOL.
#   The server is an Xvfb 1280x1024x24; with --wayland a headless sway of one 1280x1024
#   output, as the Wayland test runs it. Before the terminal starts, the compositor's own
#   cost with no client is taken over IdleSeconds: CPU_NAME less _cpu_pct, then
#   _compositor_idle_cpu_pct.
#   --floor runs the program FLOOR (bench_floor) in every run too, on a server of its own,
#   measured the same way with FLOOR_NAME in place of CPU_NAME; the two take turns at going
#   first, so that the machine's load falls on both alike.
set -eu
wayland=
if [ "$1" = --wayland ]; then
    wayland=1
    shift
fi
floor= floor_name=
if [ "$1" = --floor ]; then
    floor=$2 floor_name=$3
    shift 3
fi
runs=$1
shift
process=$(dirname "$0")/process-figures.sh
# after_options PROCESS_FIGURES_ARGUMENTS...: their words after the options, into words
# (TERMINAL DEVSIM CLOSE_TOOL SCENARIO SECONDS CPU_NAME ...).
after_options() {
    words=("$@")
    while [ "${words[0]}" = --hex ] || [ "${words[0]}" = --review ] ||
        [ "${words[0]}" = --title ]; do
        words=("${words[@]:2}")
    done
}
after_options "$@"
close_tool=${words[2]} seconds=${words[4]} cpu_name=${words[5]}
IdleSeconds=10

work=$(mktemp -d)
chmod 711 "$work"
server=
stop_server() {
    [ -z "$server" ] || { kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; }
    server=
}
trap 'stop_server; rm -rf "$work"' EXIT
[ -z "$wayland" ] || source "$(dirname "$0")/../../tools/headless-sway.sh"
# Nanoseconds on a processor of all the process's threads: a short span needs more than
# /proc/PID/stat's clock ticks.
spent() { cat /proc/"$1"/task/*/schedstat | awk '{ total += $1 } END { printf "%d", total }'; }

# measure OUTPUT PROCESS_FIGURES_ARGUMENTS...: one run of process-figures.sh on a server
# started for it, its figures into OUTPUT.
measure() {
    local output=$1
    shift
    if [ -n "$wayland" ]; then
        start_headless_sway "$work/compositor.${output##*/}"
        server=$SWAY_PID
        # Its start-up is over by the time it answers; what it costs alone from then on is
        # what it would cost without us.
        sleep 1
        local before start
        before=$(spent "$server") start=$(date +%s.%N)
        sleep "$IdleSeconds"
        after_options "$@"
        awk -v name="${words[5]%_cpu_pct}_compositor_idle_cpu_pct" -v s="$start" \
            -v t="$(($(spent "$server") - before))" -v e="$(date +%s.%N)" \
            'BEGIN {printf "%s %.2f %%\n", name, t / 1e9 / (e - s) * 100}' >"$output"
        (unset DISPLAY && XDG_SESSION_TYPE=wayland "$process" --compositor "$server" "$@") \
            >>"$output"
    else
        # The server writes its display's number once it takes connections.
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
        server=$!
        for _ in $(seq 1 100); do
            grep -q . "$work/display" 2>/dev/null && break
            sleep 0.1
        done
        local display
        display=$(head -n1 "$work/display")
        [ -n "$display" ] || { echo "stream-figures: Xvfb did not start" >&2; exit 1; }
        DISPLAY=:$display "$process" --server "$server" "$@" >"$output"
        : >"$work/display"
    fi
    stop_server
}
# The floor: the stream's close tool and span, no device.
floor_arguments=(--title "Frame floor" "$floor" - "$close_tool" bare "$seconds" "$floor_name")
for run in $(seq 1 "$runs"); do
    if [ -n "$floor" ] && [ $((run % 2)) -eq 0 ]; then
        measure "$work/run$run.floor" "${floor_arguments[@]}"
    fi
    measure "$work/run$run" "$@"
    if [ -n "$floor" ] && [ $((run % 2)) -eq 1 ]; then
        measure "$work/run$run.floor" "${floor_arguments[@]}"
    fi
done

# Each figure's values, in the order the first run printed them.
cat "$work"/run* | awk -v spread="${cpu_name}_spread" -v own="$cpu_name" '
    !($1 in count) { order[++names] = $1; unit[$1] = $3 }
    { value[$1, ++count[$1]] = $2 + 0 }
    END {
        for (i = 1; i <= names; ++i) {
            name = order[i]; n = count[name]
            for (a = 1; a <= n; ++a) sorted[a] = value[name, a]
            for (a = 2; a <= n; ++a)
                for (b = a; b > 1 && sorted[b - 1] > sorted[b]; --b) {
                    t = sorted[b]; sorted[b] = sorted[b - 1]; sorted[b - 1] = t
                }
            median = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
            printf "%s %.2f %s min %.2f max %.2f\n", name, median, unit[name], sorted[1], sorted[n]
            if (name == own)
                printf "%s %.2f ratio\n", spread, (sorted[1] > 0 ? sorted[n] / sorted[1] : 0)
        }
    }'
