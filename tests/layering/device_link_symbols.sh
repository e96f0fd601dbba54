#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists the symbols of the device link (USBInit, USBDevice, TUSBDevice, ...) and of libusb 0.1
# (usb_open, ...) that a binary defines or imports.
# Usage: device_link_symbols.sh [--expect-link] BINARY
#   Exit status 0 when the binary holds none of them, 1 when it does. With --expect-link the
#   other way round, and the binary must hold both kinds: this is how the check shows that it
#   finds what it looks for.
set -euo pipefail
expect_link=0
if [ "${1:-}" = --expect-link ]; then
    expect_link=1
    shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--expect-link] BINARY" >&2; exit 2; }

symbols=$(nm -C "$1")
# A binary without symbols would pass for one without the device link.
[ -n "$symbols" ] || { echo "$1: nm found no symbols" >&2; exit 2; }

boundary='(^|[^A-Za-z0-9_])'
link=$(grep -E "${boundary}(USB[A-Za-z0-9_]*|TUSBDevice)" <<<"$symbols" || true)
libusb=$(grep -E "${boundary}usb_[A-Za-z0-9_]+" <<<"$symbols" || true)
[ -z "$link" ] || sed 's/^/device link: /' <<<"$link"
[ -z "$libusb" ] || sed 's/^/libusb: /' <<<"$libusb"

if [ $expect_link -eq 1 ]; then
    [ -n "$link" ] && [ -n "$libusb" ]
else
    [ -z "$link" ] && [ -z "$libusb" ]
fi
