#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the log's resident memory against the hours of full-rate output it holds, text and hex,
# from the "week_<mode>_rss_mb@<hour> value MB" lines bench_week prints, beside the bytes
# received: the line a store that kept every byte exactly once would follow.
# Usage: bench/plot-week-memory.sh FIGURES OUTPUT.png
set -euo pipefail
figures=$1 output=$2
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
awk -F'[@ ]' '$1 ~ /^week_(text|hex)_rss_mb$/ {print $1, $2, $3}' "$figures" >"$samples"
[ -s "$samples" ] || { echo "plot-week-memory: no week figures in $figures" >&2; exit 1; }
# 256 bytes every 50 ms.
received_mb_per_hour=$(awk 'BEGIN {print 3600 * 20 * 256 / 1048576}')
gnuplot <<PLOT
set terminal pngcairo size 720,460 enhanced font "Liberation Sans,11"
set output "$output"
set title "The log's memory over a week of the device's full-rate output"
set xlabel "hours of output in the log (256 bytes every 50 ms)"
set ylabel "resident memory of the log (MB)"
set xrange [0:168]
set xtics 24
set yrange [0:*]
set key top left
set grid
series(name) = sprintf("< grep '^%s ' %s", name, "$samples")
plot series("week_text_rss_mb") using 2:3 with lines lw 2 title "text", \\
     series("week_hex_rss_mb") using 2:3 with lines lw 2 dt 2 title "hex", \\
     $received_mb_per_hour * x with lines lw 1 lc rgb "gray40" dt 3 title "bytes received"
PLOT
