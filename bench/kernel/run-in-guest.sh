#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the terminal on a real kernel's USB stack: boots Debian's kernel in a guest
# (tools/guest/run-in-guest.sh) and runs bench_kernel there with the device on vhci-hcd over
# USB/IP. First with one vhci controller (2 root hubs): every figure, and the kernel's log of a
# poll that timed out; then with eight (16 root hubs): the search's cost alone. Prints one line
# "name value unit" per figure as it comes, then a table of them and a short summary.
# Usage: bench/kernel/run-in-guest.sh BUILD_DIR
#   BUILD_DIR: a tree configured with -DPERLATIX_BUILD_BENCH=ON, bench_kernel built in it.
# Exit status 1 if a figure could not be measured, 125 if a guest could not run.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ne 1 ]; then
    sed -n 's/^# \(Usage: .*\)/\1/p; s/^#   \(BUILD_DIR: .*\)/  \1/p' "$0" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
bench=$build/bench/kernel/bench_kernel
[ -x "$bench" ] || { echo "run-in-guest: $bench is not built" >&2 && exit 2; }

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
# The guest runs the command in this directory: one that the guest shares (not below /tmp).
cd "$build"
started=$(date +%s)
failed=0

# in_guest CONTROLLERS [--search-only]: the benchmark in a fresh guest with that many vhci
# controllers; its output also in $runtime/output-CONTROLLERS, the kernel's log in dmesg-....
in_guest() {
    local controllers=$1
    shift
    local status=0
    # Qt wants a private runtime directory; the guest's /run is its own tmpfs.
    "$source_dir"/tools/guest/run-in-guest.sh --vhci-controllers "$controllers" \
        --env DEVSIM_TRANSPORT=usbip --dmesg "$runtime/dmesg-$controllers" -- \
        sh -c 'echo "guest: Linux $(uname -r), $(nproc) processors, $(ls /dev/bus/usb | wc -l) buses"
               mkdir -m 700 /run/xdg && XDG_RUNTIME_DIR=/run/xdg exec "$0" "$@"' \
        "$bench" "$@" | tee "$runtime/output-$controllers" || status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        echo "run-in-guest: bench_kernel with $controllers vhci controllers ended with $status" >&2
        failed=1
        [ "$status" -ne 125 ] || exit 125
    fi
}

in_guest 1
in_guest 8 --search-only
elapsed=$(($(date +%s) - started))

# The kernel names the thread that made a failed request: the poller's own name.
timeout_line=$(grep -m1 -E 'usbfs: USBDEVFS_CONTROL failed cmd .* rqt 193 .* ret -110' \
    "$runtime/dmesg-1" || true)
if [ -z "$timeout_line" ]; then
    echo "run-in-guest: no usbfs line of a poll that timed out in the kernel's log" >&2
    failed=1
elif [[ $timeout_line != *" cmd USBThread "* ]]; then
    echo "run-in-guest: the kernel's log does not name the thread USBThread" >&2
    failed=1
fi

echo
grep -h '^guest: ' "$runtime"/output-* || true
echo "host: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); ${elapsed} s" \
    "for both guests"
echo "kernel's log after a poll's time-out: ${timeout_line:-(none)}"
grep -hE '^kernel_[a-z0-9_]+ [-+0-9.naif]+ [^ ]+$' "$runtime"/output-* |
    awk '
    BEGIN { printf "%-58s %10s %s\n", "figure", "value", "unit" }
    { printf "%-58s %10s %s\n", $1, $2, $3; value[$1] = $2 }
    END {
        print ""
        printf "A poll every %s ms (median) with empty answers, %s ms with a block in each;",
            value["kernel_poll_interval_ms_p50"], value["kernel_poll_interval_block_ms_p50"]
        printf " a key takes %s ms (median) on the GUI thread.\n", value["kernel_key_ms_p50"]
        printf "First poll %s ms (median) after a re-plugged device'"'"'s node appears;",
            value["kernel_reconnect_from_node_ms_p50"]
        printf " polling again %s ms after a stall, %s ms after a time-out.\n",
            value["kernel_recovery_after_stall_ms_p50"],
            value["kernel_recovery_after_timeout_ms_p50"]
        printf "Another device may autosuspend: suspended %s %% of the time alone, %s %% while",
            value["kernel_other_device_suspended_pct_alone"],
            value["kernel_other_device_suspended_pct_searching"]
        print " the terminal searches."
        for (name in value) {
            if (name !~ /^kernel_search_[0-9]+hubs_wall_ms_p50$/)
                continue
            prefix = substr(name, 1, length(name) - length("wall_ms_p50"))
            hubs = substr(prefix, length("kernel_search_") + 1) + 0
            printf "With %d root hubs a search takes %s ms (median; %s ms of the poller'"'"'s", hubs,
                value[name], value[prefix "thread_cpu_ms_per_search"]
            printf " processor time), %s searches a second; with the root hubs kept active %s ms.\n",
                value[prefix "per_s"], value[prefix "kept_active_wall_ms_p50"]
        }
    }'
exit "$failed"
