#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# In the guest: runs COMMAND with udev's daemon running, as on a desktop. libusb-1.0 (and so
# libusb-compat-0.1) finds devices through udev: without the daemon it never hears of a
# device plugged after it started, nor lists one that udev has not seen.
# Usage: tools/guest/with-udev.sh COMMAND [ARG...]
set -euo pipefail
udevd=/lib/systemd/systemd-udevd
[ -x "$udevd" ] || { echo "with-udev: $udevd is not installed (Debian's udev)" >&2 && exit 125; }
# It changes the root's /etc: only in the guest, whose root is an overlay that goes with it.
[ -d /run/guest ] || { echo "with-udev: not in the guest of run-in-guest.sh" >&2 && exit 125; }
# Its rules stay out (masked): they would set the nodes' modes and owners, which the tests set
# themselves. Its events and records, which libusb-1.0 reads, stay.
mkdir -p /etc/udev/rules.d
for rule in /usr/lib/udev/rules.d/*.rules /lib/udev/rules.d/*.rules; do
    [ -e "$rule" ] && ln -sf /dev/null "/etc/udev/rules.d/${rule##*/}"
done
"$udevd" --daemon
udevadm trigger --action=add --subsystem-match=usb
udevadm settle --timeout=30
status=0
"$@" || status=$?
udevadm control --exit
exit "$status"
