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
        (cd "$work" && timeout 300 apt-get download -q "$@") </dev/null >>"$work/apt.log" 2>&1 || {
            cat "$work/apt.log" >&2
            exit 1
        }
    }
    download udev
    # A library missing here, or installed in another version where udev wants an exact one
    # (libsystemd-shared on Debian 13), comes from the archive too.
    while read -r library exact; do
        state=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$library" 2>/dev/null)
        if [[ $state != "installed "* ]] ||
            { [ -n "$exact" ] && [ "$state" != "installed $exact" ]; }; then
            download "$library"
        fi
    done < <(dpkg-deb -f "$work"/udev_*.deb Depends | tr ',' '\n' | sed -n \
        's/^[[:space:]]*\(lib[^[:space:]|(]*\)[[:space:]]*\((= \([^)]*\))\)\?.*/\1 \3/p')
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
