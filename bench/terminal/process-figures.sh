#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built terminal as a user runs it, under devsim on the X server in DISPLAY, or on the
# Wayland compositor in WAYLAND_DISPLAY when that is set: its own CPU time (utime + stime of
# /proc/PID/stat) over a span, as a share of one core, the same per thread (from
# /proc/PID/task/*/schedstat: the GUI thread, the poller, Qt's X or Wayland event threads and
# the rest), and its resident memory once it is shown and settled.
# Usage: process-figures.sh [--server PID|--compositor PID] [--hex PRESS_TOOL]
#                           [--review OPEN_TOOL] [--title TITLE] TERMINAL DEVSIM CLOSE_TOOL
#                           SCENARIO SECONDS CPU_NAME [RSS_NAME]
# --server PID adds the X server's CPU time over the same span (PID is the server's, which
# shows nothing else) and the sum of both: for CPU_NAME stream_cpu_pct, the figures
# stream_xserver_cpu_pct and stream_total_cpu_pct. --compositor PID does the same for a
# Wayland compositor: stream_compositor_cpu_pct and stream_total_cpu_pct.
# --hex switches the terminal to hex before the span: PRESS_TOOL types a space into its
# window, where the hex/text switch has the focus at start. CLOSE_TOOL and PRESS_TOOL take
# the window's title first, as x11closewindow and x11presskey do.
# --review opens the log's review beside the window before the span: OPEN_TOOL (the window's
# title first, as x11-open-review.sh) opens it; it follows the stream at the log's end.
# SCENARIO plain-root-hub runs the terminal without the emulator, on a device tree of plain
# files holding the root hub of devsim's machine: libusb makes the same system calls for it
# as for a real usbfs node, and none of them goes through the emulator's sockets.
# SCENARIO bare runs TERMINAL alone with the window's title as its one argument, for a program
# that stands beside the terminal with no device (bench_floor); DEVSIM is not used.
# --title TITLE: the window's title, when it is not the terminal's.
set -eu
server= server_role=xserver
if [ "$1" = --server ] || [ "$1" = --compositor ]; then
    [ "$1" = --server ] || server_role=compositor
    server=$2
    shift 2
fi
display_thread=x11_thread
[ -z "${WAYLAND_DISPLAY:-}" ] || display_thread=wayland_thread
press_tool=
if [ "$1" = --hex ]; then
    press_tool=$2
    shift 2
fi
open_tool=
if [ "$1" = --review ]; then
    open_tool=$2
    shift 2
fi
title="Perlatix Debug Terminal"
if [ "$1" = --title ]; then
    title=$2
    shift 2
fi
terminal=$1 devsim=$2 close_tool=$3 scenario=$4 seconds=$5 cpu_name=$6 rss_name=${7:-}

if [ "$scenario" = plain-root-hub ]; then
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    mkdir "$tree/001"
    # Its device descriptor, then its configuration with the hub interface and endpoint,
    # as reading the node gives them.
    device='\x12\x01\x00\x02\x09\x00\x01\x40\x6b\x1d\x02\x00\x01\x06\x01\x02\x03\x01'
    configuration='\x09\x02\x19\x00\x01\x01\x00\xe0\x00'
    interface='\x09\x04\x00\x00\x01\x09\x00\x00\x00\x07\x05\x81\x03\x04\x00\x0c'
    printf '%b' "$device$configuration$interface" >"$tree/001/001"
    USB_DEVFS_PATH=$tree "$terminal" 2>/dev/null &
    pid=$!
    waited=$pid
elif [ "$scenario" = bare ]; then
    "$terminal" "$title" 2>/dev/null &
    pid=$!
    waited=$pid
else
    "$devsim" --scenario "$scenario" -- "$terminal" 2>/dev/null &
    waited=$!
    pid=
    for _ in $(seq 1 100); do
        pid=$(cat /proc/"$waited"/task/"$waited"/children 2>/dev/null | awk '{print $1}')
        [ -n "$pid" ] && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "process-figures: the terminal did not start" >&2; exit 1; }
fi

[ -z "$press_tool" ] || "$press_tool" "$title" space 10
[ -z "$open_tool" ] || "$open_tool" "$title" 10
# Start-up (fonts, the first search, the first paint) is over after a few seconds; the
# span measures the steady state.
sleep 3
ticks() { awk '{print $14 + $15}' /proc/"${1:-$pid}"/stat; }
# One line per thread: its role and its nanoseconds on a processor. The poller is the one
# thread at idle priority (policy 5, SCHED_IDLE, the 41st field of its stat).
threads() {
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        # A thread that ends while it is looked at counts as ended.
        stat=$(cat "$task"/stat 2>/dev/null) || continue
        comm=$(cat "$task"/comm 2>/dev/null) || continue
        spent=$(cut -d' ' -f1 "$task"/schedstat 2>/dev/null) || continue
        policy=$(echo "${stat##*) }" | awk '{print $39}')
        if [ "$tid" = "$pid" ]; then
            role=gui_thread
        elif [ "$policy" = 5 ]; then
            role=poller_thread
        elif [ "$comm" = QXcbEventQueue ]; then
            role=x11_thread
        elif [ "$comm" = WaylandEventThr ]; then
            role=wayland_thread
        else
            role=other_threads
        fi
        echo "$tid $role $spent"
    done
}
threads_before=$(threads)
before=$(ticks)
[ -z "$server" ] || server_before=$(ticks "$server")
start=$(date +%s.%N)
if [ -n "$rss_name" ]; then
    awk -v name="$rss_name" '/^VmRSS:/ {printf "%s %.2f MB\n", name, $2 / 1024}' \
        /proc/"$pid"/status
fi
sleep "$seconds"
after=$(ticks)
[ -z "$server" ] || server_after=$(ticks "$server")
threads_after=$(threads)
end=$(date +%s.%N)
share() {
    awk -v name="$1" -v t="$2" -v hz="$(getconf CLK_TCK)" -v s="$start" -v e="$end" \
        'BEGIN {printf "%s %.2f %%\n", name, t / hz / (e - s) * 100}'
}
share "$cpu_name" "$((after - before))"
if [ -n "$server" ]; then
    share "${cpu_name%_cpu_pct}_${server_role}_cpu_pct" "$((server_after - server_before))"
    share "${cpu_name%_cpu_pct}_total_cpu_pct" \
        "$((after - before + server_after - server_before))"
fi
# A thread that ended in the span counts with nothing; one that began, with all it took.
{
    echo "$threads_before" | sed 's/^/before /'
    echo "$threads_after" | sed 's/^/after /'
} | awk -v name="$cpu_name" -v s="$start" -v e="$end" -v display="$display_thread" '
    $1 == "before" { first[$2] = $4 }
    $1 == "after" { last[$2] = $4; role[$2] = $3 }
    END {
        split("gui_thread poller_thread " display " other_threads", roles)
        for (tid in last) spent[role[tid]] += last[tid] - (tid in first ? first[tid] : 0)
        for (i = 1; i <= 4; ++i)
            printf "%s_%s %.2f %%\n", name, roles[i], spent[roles[i]] / 1e9 / (e - s) * 100
    }'

"$close_tool" "$title" 10 >/dev/null
wait "$waited"
