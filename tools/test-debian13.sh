#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's test command (or another of run's commands) on a fresh Debian 13 ("trixie")
# system, from a Debian 12 (or 13) machine: a new root made with mmdebstrap from the mirror of
# this machine's apt sources, with the given packages, /proc, /sys, /dev and /dev/pts bound in,
# a tmpfs on /tmp as Debian 13 has by default and one on /dev/shm; the repository's committed
# HEAD is cloned into it. Needs root.
# Whatever happens, everything mounted here is unmounted and the root removed.
# Usage: tools/test-debian13.sh RUN_COMMAND PACKAGE...   (RUN_COMMAND: "test", "build", ...)
# The packages and their dependencies alone, without Recommends (mmdebstrap installs none): the
# root holds what run installs for the command, and no more.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
suite=trixie
command=$1
shift

if [ "$(id -u)" -ne 0 ]; then
    echo "building a Debian root and entering it needs root" >&2
    exit 1
fi

# The first Debian archive (not the security one) that apt here uses, in either format.
mirror=$(
    grep -hoE 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1 | tr -d ' ' ||
        true
)
mirror=${mirror:-http://deb.debian.org/debian}

# On disk: a tmpfs would hold the whole root in memory.
work=$(mktemp -d /var/tmp/perlatix-debian13.XXXXXX)
root=$work/root
mounted=()
cleanup() {
    local status=$? i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || umount --lazy "${mounted[i]}" || status=1
    done
    # Never remove a tree that still has a mount in it: that would reach the host's /dev.
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "left $work in place: something is still mounted below it" >&2
        exit 1
    fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
packages=$(
    IFS=,
    echo "$*"
)
mmdebstrap --quiet --variant=apt --include="$packages" "$suite" "$root" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main"
echo "Debian 13 root with its packages ($(chroot "$root" dpkg -l | grep -c '^ii') installed):" \
    "$(($(date +%s) - started)) s"

# The root a mount point of its own, as / is: the tests that make a mount namespace change its
# propagation, which only a mount point has.
mount --bind "$root" "$root"
mounted+=("$root")
for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done
mount -t tmpfs tmpfs "$root/tmp"
mounted+=("$root/tmp")
# POSIX shared memory, as a Debian system has it (the bind of /dev holds only /dev's own
# files): the Wayland compositor of the tests allocates its buffers there.
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mounted+=("$root/dev/shm")
git clone --quiet "$source_dir" "$root/src"

# A network namespace of its own: the abstract socket names of X servers and buses are per
# namespace, so an X server of this machine is never taken for the root's own. That also
# keeps the run offline: every package it needs must be in the list above.
started=$(date +%s)
unshare --net chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /src && ./run $command"
echo "./run $command on Debian 13: $(($(date +%s) - started)) s"
