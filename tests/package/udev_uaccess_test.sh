#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the udev rule through udev's own rules engine: for each device of the table, umockdev
# emulates its sysfs entry (attributes idVendor and idProduct, subsystem, devtype) and
# "udevadm test" applies the rule to it; the uaccess tag must be in TAGS and CURRENT_TAGS of
# exactly the devices the table marks.
#
# udevadm 252 reads its rules only from the compiled-in folders (/etc/udev/rules.d,
# /run/udev/rules.d, /usr/local/lib/udev/rules.d, /usr/lib/udev/rules.d) and has no option for
# another. So the test runs in a mount namespace of its own (as root, or as a user mapped to
# root in a user namespace): there a tmpfs hides each of those folders that exists, a tmpfs on
# /run holds the one rule under test in /run/udev/rules.d, and a tmpfs on /dev takes the
# /dev/char links that udevadm test creates, so neither the machine's rules nor its /dev take
# part. udevadm comes from Debian's udev package, unpacked by fetch_udev.sh, so the machine
# needs no udev installed.
# Usage: udev_uaccess_test.sh RULES_FILE CASES_FILE CACHE_DIR
set -u
skip=77
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    shift
    udevadm=$1 rule=$2 cases=$3 work=$4
    for dir in /etc/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d; do
        [ ! -d "$dir" ] || mount -t tmpfs none "$dir" || exit 1
    done
    rules=/run/udev/rules.d
    mount -t tmpfs none /run && mkdir -p $rules && cp "$rule" $rules/ || exit 1
    # The few nodes the tools open survive the tmpfs on /dev by a bind mount each.
    mkdir "$work/nodes"
    for node in null zero full random urandom; do
        touch "$work/nodes/$node" && mount --bind "/dev/$node" "$work/nodes/$node" || exit 1
    done
    mount -t tmpfs none /dev || exit 1
    for node in null zero full random urandom; do
        touch "/dev/$node" && mount --bind "$work/nodes/$node" "/dev/$node" || exit 1
    done

    status=0
    number=0
    while read -r subsystem devtype vendor product tagged; do
        [[ -z $subsystem || $subsystem == \#* ]] && continue
        number=$((number + 1))
        name="$vendor:$product, subsystem $subsystem, devtype $devtype"
        syspath=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-$number
        {
            echo "P: ${syspath#/sys}"
            echo "E: SUBSYSTEM=$subsystem"
            [ "$devtype" = - ] || echo "E: DEVTYPE=$devtype"
            echo "A: idVendor=$vendor"
            echo "A: idProduct=$product"
        } >"$work/device"
        umockdev-run -d "$work/device" -- "$udevadm" test --action=add "$syspath" \
            >"$work/out" 2>"$work/log"
        # udevadm 257 (Debian 13) indents the properties under a "Properties:" heading.
        sed -i 's/^[[:space:]]*//' "$work/out"
        if ! grep -qx "DEVPATH=${syspath#/sys}" "$work/out" ||
            ! grep -q "^Reading rules file: $rules/$(basename "$rule")\$" "$work/log"; then
            echo "$name: udevadm test did not apply the rule to the device:" >&2
            cat "$work/log" "$work/out" >&2
            status=1
            continue
        fi
        got=no
        if grep -Eqx 'TAGS=.*:uaccess:.*' "$work/out" &&
            grep -Eqx 'CURRENT_TAGS=.*:uaccess:.*' "$work/out"; then
            got=yes
        fi
        tags=$(grep -E '^(CURRENT_)?TAGS=' "$work/out" | paste -sd' ')
        if [ "$got" = "$tagged" ]; then
            echo "$name: uaccess $got (${tags:-no tags})"
        else
            echo "$name: uaccess tag expected $tagged, got $got (${tags:-no tags})" >&2
            status=1
        fi
    done <"$cases"
    [ $number -gt 0 ] || status=1
    exit $status
fi

rule=$(realpath "$1")
cases=$(realpath "$2")
cache=$3
command -v umockdev-run >/dev/null || {
    echo "umockdev-run (package umockdev) is missing" >&2
    exit 1
}
if ! udevadm=$("$here/fetch_udev.sh" "$cache"); then
    udevadm=$(command -v udevadm) || {
        echo "udevadm cannot be had: Debian's udev package cannot be downloaded and udev is" \
            "not installed: skipped"
        exit $skip
    }
    echo "the udev package cannot be downloaded: using the installed $udevadm"
fi
echo "$("$udevadm" --version | sed 's/^/udevadm /') on $(basename "$rule")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
"${namespace[@]}" true 2>/dev/null || {
    echo "no mount namespace can be made here (not root, no user namespaces), so udevadm" \
        "cannot be pointed at the rule: skipped"
    exit $skip
}
"${namespace[@]}" "$0" --inside "$udevadm" "$rule" "$cases" "$work"
