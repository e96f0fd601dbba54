#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a configured and built tree with cpack into OUT_DIR, checks
# that it is the one package perlatix-terminal, and prints its path.
# Usage: make_deb.sh BUILD_DIR OUT_DIR
set -u
build=$1
out=$2
# Not on the terminal: timeout runs cpack in the background (see run_apt in deb_test.sh).
output=$(timeout 600 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" </dev/null \
    2>&1) || {
    echo "$output" >&2
    exit 1
}
debs=("$out"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "cpack made no single .deb: $output" >&2
    exit 1
fi
if [ "$(dpkg-deb -f "${debs[0]}" Package)" != perlatix-terminal ]; then
    echo "${debs[0]} is not named perlatix-terminal" >&2
    exit 1
fi
echo "${debs[0]}"
