#!/bin/sh
# SPDX-License-Identifier: MIT
# Installed as both postinst and postrm: once the rule is added or removed, udev re-reads its
# rules and re-applies them to a device that is already plugged in. Only when udevd runs (not
# in a container or a chroot), and never failing the package's installation or removal.
set -e
case "$1" in
configure | remove)
    if command -v udevadm >/dev/null 2>&1 && [ -S /run/udev/control ]; then
        udevadm control --reload-rules || true
        udevadm trigger --subsystem-match=usb --attr-match=idVendor=1001 || true
    fi
    ;;
esac
exit 0
