#!/usr/bin/env bash
# The built terminal as a user runs it, under devsim on the X server in DISPLAY: its own CPU
# time (utime + stime of /proc/PID/stat) over a span, as a share of one core, and its
# resident memory once it is shown and settled.
# Usage: process-figures.sh TERMINAL DEVSIM CLOSE_TOOL SCENARIO SECONDS CPU_NAME [RSS_NAME]
set -eu
terminal=$1 devsim=$2 close_tool=$3 scenario=$4 seconds=$5 cpu_name=$6 rss_name=${7:-}
title="Perlatix Debug Terminal"

"$devsim" --scenario "$scenario" -- "$terminal" 2>/dev/null &
devsim_pid=$!
pid=
for _ in $(seq 1 100); do
    pid=$(cat /proc/"$devsim_pid"/task/"$devsim_pid"/children 2>/dev/null | awk '{print $1}')
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || { echo "process-figures: the terminal did not start" >&2; exit 1; }

# Start-up (fonts, the first search, the first paint) is over after a few seconds; the
# span measures the steady state.
sleep 3
ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
before=$(ticks)
start=$(date +%s.%N)
if [ -n "$rss_name" ]; then
    awk -v name="$rss_name" '/^VmRSS:/ {printf "%s %.2f MB\n", name, $2 / 1024}' \
        /proc/"$pid"/status
fi
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v name="$cpu_name" -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" \
    -v s="$start" -v e="$end" 'BEGIN {printf "%s %.2f %%\n", name, t / hz / (e - s) * 100}'

"$close_tool" "$title" 10 >/dev/null
wait "$devsim_pid"
