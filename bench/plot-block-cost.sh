#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the block figures of a benchmark run against the log's size: this view's text and hex
# blocks and the naive designs', from the "name@lines value unit" lines run-all.sh prints.
# Usage: bench/plot-block-cost.sh FIGURES OUTPUT.png
set -euo pipefail
figures=$1 output=$2
blocks=$(mktemp)
trap 'rm -f "$blocks"' EXIT
# An empty log has no place on a logarithmic axis; its figures are in the table.
awk -F'[@ ]' '$1 ~ /^render_(text|hex)_block_us(_naive)?$/ && $2 > 0 {print $1, $2, $3}' \
    "$figures" >"$blocks"
gnuplot <<PLOT
set terminal pngcairo size 720,460 enhanced font "Liberation Sans,11"
set output "$output"
set title "Showing one 256-byte block, paint included"
set xlabel "lines in the log"
set ylabel "processor time per block (µs)"
set logscale xy
set xrange [5000:2000000]
set yrange [10:1000000]
set format x "10^{%L}"
set format y "10^{%L}"
set key outside below horizontal maxcols 2
set grid
series(name) = sprintf("< grep '^%s ' %s", name, "$blocks")
plot series("render_text_block_us") using 2:3 with linespoints lw 2 pt 7 \\
         title "text, this view", \\
     series("render_hex_block_us") using 2:3 with linespoints lw 2 pt 5 \\
         title "hex, this view", \\
     series("render_text_block_us_naive") using 2:3 with linespoints lw 2 pt 7 dt 2 \\
         title "text, the whole text rewritten", \\
     series("render_hex_block_us_naive") using 2:3 with linespoints lw 2 pt 5 dt 2 \\
         title "hex, lines appended to a plain text edit"
PLOT
