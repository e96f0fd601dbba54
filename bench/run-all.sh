#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark of the terminal: one line "name value unit" per figure as it comes,
# then a table of the figures with their targets, and draws the two charts the README shows
# (gnuplot): the block cost against the log's size as docs/block-cost.png, and the log's memory
# against the hours of full-rate output it holds as docs/week-memory.png.
# Usage: bench/run-all.sh [BUILD_DIR]
#   Without BUILD_DIR it configures and builds build-bench/ in the source tree (Release,
#   benchmarks on); with it, it uses that tree, configured with -DPERLATIX_BUILD_BENCH=ON.
# Exit status 1 if a benchmark could not run; targets missed are shown in the table.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=(perlatix-terminal devsim_command x11closewindow x11presskey bench_render bench_link bench_week
    bench_review bench_save bench_accessible bench_copy bench_floor)

if [ $# -ge 1 ]; then
    build=$(cd "$1" && pwd)
else
    build=$source_dir/build-bench
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$source_dir" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DPERLATIX_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
fi

terminal=$build/perlatix-terminal
devsim=$build/tools/devsim/devsim
close_tool=$build/tests/system/x11closewindow
press_tool=$build/tests/system/x11presskey
render=$build/bench/terminal/bench_render
week=$build/bench/terminal/bench_week
link=$build/bench/terminal/bench_link
review=$build/bench/terminal/bench_review
save=$build/bench/terminal/bench_save
accessible=$build/bench/terminal/bench_accessible
copy=$build/bench/terminal/bench_copy
floor=$build/bench/terminal/bench_floor
process=$source_dir/bench/terminal/process-figures.sh
stream=$source_dir/bench/terminal/stream-figures.sh

runtime=$(mktemp -d)
figures=$runtime/figures
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
failed=0
figure() { "$@" | tee -a "$figures" || failed=1; }
on_x() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
# On X with a session bus whose accessibility bus is up, as a desktop session has them, and
# Qt's AT-SPI bridge on; only the command's own output, not the bus daemons'.
on_atspi() {
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
        'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
             org.a11y.Bus.GetAddress >/dev/null &&
         exec env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" >&3' sh "$@" \
        3>&1 >/dev/null
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
figure "$render" blocks
figure "$render" long-line
figure "$render" memory-text
figure "$render" memory-hex
# The review beside the window's log: what it adds to a log of 10^6, 10^8 and 10^9 characters,
# and the longest it holds the GUI thread while it opens, one process each; the block cost with
# it; find's speed and its longest hold of the GUI thread.
for mode in text hex; do
    for power in 6 8 9; do
        figure "$review" memory-$mode $power
    done
done
figure "$review" blocks
figure "$review" find
# A week of full-rate output, one mode per process; WEEK_HOURS shortens it.
figure "$week" text "${WEEK_HOURS:-168}"
figure "$week" hex "${WEEK_HOURS:-168}"
figure umockdev-wrapper "$link"
# What a screen reader's focus, say all, whole text, arrow key and a clear cost on a log of
# 10^6 and 10^9 characters, one process each.
for power in 6 9; do
    figure on_atspi "$accessible" $power
done
# A save of a large log while output arrives; SAVE_MB sets the log's size.
figure "$save" "${SAVE_MB:-1024}"
# A copy of a large log that xclip reads at once and again; COPY_MB sets the log's size.
figure on_x env QT_QPA_PLATFORM=xcb "$copy" "${COPY_MB:-1024}"
figure on_x "$process" "$terminal" "$devsim" "$close_tool" none 30 idle_cpu_pct_absent rss_start_mb
figure on_x "$process" "$terminal" "$devsim" "$close_tool" plain-root-hub 30 \
    idle_cpu_pct_absent_no_emulator
figure on_x "$process" "$terminal" "$devsim" "$close_tool" quiet 30 idle_cpu_pct_connected
# The stream, ours and the X server's share: 5 runs of 30 s each, each on a server of its
# own, the median with the least and the most.
# Beside it, in the same runs, the platform's floor: a bare widget of the log's size drawn at
# the stream's frame pace.
figure "$stream" --floor "$floor" frame_floor_x11_cpu_pct 5 "$terminal" "$devsim" "$close_tool" \
    stream 30 stream_cpu_pct
figure "$stream" 5 --hex "$press_tool" "$terminal" "$devsim" "$close_tool" stream 30 \
    stream_hex_cpu_pct
# The same with the log's review open beside the window, following the stream.
open_review=$source_dir/bench/terminal/x11-open-review.sh
figure "$stream" 5 --review "$open_review" "$terminal" "$devsim" "$close_tool" stream 30 \
    stream_review_cpu_pct
figure "$stream" 5 --hex "$press_tool" --review "$open_review" "$terminal" "$devsim" \
    "$close_tool" stream 30 stream_hex_review_cpu_pct
# The same on a headless Wayland compositor, which costs something with no client too.
sway_close=$source_dir/bench/terminal/sway-close-window.sh
sway_press=$source_dir/bench/terminal/sway-press-key.sh
figure "$stream" --wayland --floor "$floor" frame_floor_wayland_cpu_pct 5 "$terminal" "$devsim" \
    "$sway_close" stream 30 stream_wayland_cpu_pct
figure "$stream" --wayland 5 --hex "$sway_press" "$terminal" "$devsim" "$sway_close" stream 30 \
    stream_wayland_hex_cpu_pct
sway_open_review=$source_dir/bench/terminal/sway-open-review.sh
figure "$stream" --wayland 5 --review "$sway_open_review" "$terminal" "$devsim" "$sway_close" \
    stream 30 stream_wayland_review_cpu_pct
# Wayland against X11 in this run: what the compositor costs beyond its own idle, with ours,
# over the X11 total.
for mode in "" _hex; do
    figure awk -v name="stream_wayland${mode}_x11_ratio" -v wayland="stream_wayland${mode}_total_cpu_pct" \
        -v idle="stream_wayland${mode}_compositor_idle_cpu_pct" -v x11="stream${mode}_total_cpu_pct" '
        $1 == wayland { total = $2 } $1 == idle { alone = $2 } $1 == x11 { x = $2 }
        END { if (x > 0) printf "%s %.2f ratio\n", name, (total - alone) / x; else exit 1 }' \
        "$figures"
done
# How far the stream is above the platform's floor: its total less the floor's, in % of a core
# (medians of the same runs).
for server in x11 wayland; do
    stream_total=stream_total_cpu_pct
    [ "$server" = x11 ] || stream_total=stream_${server}_total_cpu_pct
    figure awk -v name="stream_${server}_over_floor" -v stream="$stream_total" \
        -v floor="frame_floor_${server}_total_cpu_pct" '
        { value[$1] = $2 }
        END {
            if (!(stream in value) || !(floor in value)) exit 1
            printf "%s %.2f %%\n", name, value[stream] - value[floor]
        }' "$figures"
done
# Where the GUI thread's time goes, the window and poller in one process with the emulator.
for mode in text hex; do
    figure on_x env QT_QPA_PLATFORM=xcb umockdev-wrapper "$link" stream "$mode" 30
done

echo
echo "$(nproc) cores; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after;" \
    "$(($(date +%s) - started)) s"
awk '
BEGIN {
    limit["render_text_growth"] = 1.5;  limit["render_hex_growth"] = 1.5
    limit["render_long_line_us"] = 5000
    limit["idle_cpu_pct_absent"] = 1;   limit["idle_cpu_pct_connected"] = 1
    limit["idle_cpu_pct_absent_no_emulator"] = 1
    limit["latency_ms_p99"] = 10;       limit["stream_cpu_pct"] = 0.6
    limit["stream_hex_cpu_pct"] = 1.5;  limit["render_hex_text_ratio"] = 2
    limit["stream_xserver_cpu_pct"] = 0.3; limit["stream_total_cpu_pct"] = 0.9
    limit["stream_hex_total_cpu_pct"] = 1.2; limit["stream_cpu_pct_spread"] = 1.3
    limit["reconnect_ms_p99"] = 120
    limit["stream_wayland_x11_ratio"] = 1.2; limit["stream_wayland_hex_x11_ratio"] = 1.2
    limit["rss_per_mb_text"] = 1.15;    limit["rss_per_mb_hex"] = 1.3
    limit["review_text_added_rss_mb@1e6"] = 5; limit["review_text_added_rss_mb@1e8"] = 5
    limit["review_hex_added_rss_mb@1e6"] = 5;  limit["review_hex_added_rss_mb@1e8"] = 5
    limit["find_slice_ms_p99_latin"] = 16.7;   limit["find_slice_ms_p99_cyrillic"] = 16.7
    # What assistive technology is handed at once: at most the accessible window.
    limit["accessible_whole_text_text_kb@1e9"] = 256; limit["accessible_clear_text_kb@1e9"] = 256
    limit["accessible_arrow_text_kb@1e9"] = 256;      limit["accessible_focus_text_kb@1e9"] = 256
    limit["accessible_whole_text_added_mb@1e9"] = 1; limit["accessible_clear_added_mb@1e9"] = 1
    limit["copy_gui_turn_ms_max"] = 200;      limit["copy_reread_gui_turn_ms_max"] = 200
    limit["copy_added_rss_per_utf8_mb"] = 1.1
    limit["find_slice_ms_p99_first"] = 16.7
    limit["review_text_open_longest_hold_ms@1e9"] = 16.7
    limit["review_hex_open_longest_hold_ms@1e9"] = 16.7
    # Figures whose target is a least value.
    least["find_gb_per_s_latin"] = 1;   least["find_gb_per_s_cyrillic"] = 1
    least["find_gb_per_s_first"] = 1;   least["find_gb_per_s_hex"] = 1
    least["find_gb_per_s_every_line"] = 1
    format = "%-46s %12s %-6s %-10s %-6s %s\n"
    printf format, "figure", "value", "unit", "target", "met", "runs"
}
# The memory of the week hour by hour goes to the second chart, not to the table.
/^week_(text|hex)_rss_mb@/ { next }
{
    target = "-"; met = ""
    # What follows the unit, as the least and the most of several runs.
    runs = ""
    for (i = 4; i <= NF; ++i) runs = runs (i > 4 ? " " : "") $i
    if ($1 in limit) {
        target = "<= " limit[$1]
        met = $2 + 0 <= limit[$1] ? "yes" : "MISSED"
        if (met == "yes") ++passed; else ++missed
    } else if ($1 in least) {
        target = ">= " least[$1]
        met = $2 + 0 >= least[$1] ? "yes" : "MISSED"
        if (met == "yes") ++passed; else ++missed
    }
    printf format, $1, $2, $3, target, met, runs
}
END { printf "\n%d targets met, %d missed\n", passed, missed }
' "$figures"

# The chart: our block cost and the naive designs', against the log's lines.
chart=$source_dir/docs/block-cost.png
"$source_dir"/bench/plot-block-cost.sh "$figures" "$chart" || failed=1
echo "chart: $chart"
# The second: the log's memory against the hours of full-rate output it holds.
chart=$source_dir/docs/week-memory.png
"$source_dir"/bench/plot-week-memory.sh "$figures" "$chart" || failed=1
echo "chart: $chart"
exit "$failed"
