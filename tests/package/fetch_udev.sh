#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gets Debian's udevadm without installing udev (which would upgrade systemd on a machine whose
# systemd is older than the archive's): the udev package and the libraries it needs that this
# machine lacks are downloaded and unpacked below CACHE_DIR once, and later calls reuse them.
# Prints the path of a udevadm that runs from there.
# Usage: fetch_udev.sh CACHE_DIR
set -u
cache=$1
wrapper=$cache/udevadm
if [ ! -x "$wrapper" ]; then
    work=$(mktemp -d "$cache.XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    download() {
        (cd "$work" && timeout 300 apt-get download -q "$@") >>"$work/apt.log" 2>&1 || {
            cat "$work/apt.log" >&2
            exit 1
        }
    }
    download udev
    for library in $(dpkg-deb -f "$work"/udev_*.deb Depends | tr ',' '\n' |
        sed 's/(.*)//; s/|.*//; s/[[:space:]]//g' | grep '^lib'); do
        dpkg-query -W -f='${db:Status-Status}' "$library" 2>/dev/null | grep -qx installed ||
            download "$library"
    done
    for deb in "$work"/*.deb; do
        dpkg-deb -x "$deb" "$work/root" || exit 1
    done
    binary=$(find "$work/root" -path '*/bin/udevadm' -type f | head -n 1)
    [ -n "$binary" ] || {
        echo "the udev package holds no udevadm" >&2
        exit 1
    }
    libraries=$(find "$work/root" -name 'lib*.so*' -printf '%h\n' | sort -u |
        sed "s|^$work/root|$cache/root|" | paste -sd:)
    {
        echo '#!/bin/sh'
        [ -z "$libraries" ] ||
            echo "export LD_LIBRARY_PATH=$libraries\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
        echo "exec ${binary/#$work\/root/$cache/root} \"\$@\""
    } >"$work/udevadm"
    chmod +x "$work/udevadm"
    rm -rf "$cache"
    mkdir -p "$cache"
    mv "$work/root" "$work/udevadm" "$cache/"
fi
echo "$wrapper"
