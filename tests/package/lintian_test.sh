#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and runs Debian's package checker on it with every tag shown, down
# to the information and pedantic ones: any tag fails. The package ships no overrides; one
# that a future tag needs goes to packaging/ with its reason in the comment above it.
# Usage: lintian_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$("$here/make_deb.sh" "$1" "$work") || exit 1
echo "$(lintian --version) on $(basename "$deb"):"
lintian --info --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" \
    >"$work/lintian" 2>&1
status=$?
output=$(grep -v '^running with root privileges is not recommended!$' "$work/lintian")
echo "${output:-(no tags)}"
[ "$status" -eq 0 ] && [ -z "$output" ]
