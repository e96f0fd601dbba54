#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree with cmake --install into a staging folder, as a packager or a user
# with sudo would, and checks that exactly the expected files land there. Needs no root.
# Usage: install_tree_test.sh BUILD_DIR
set -u
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if ! output=$(DESTDIR=$stage cmake --install "$build" --prefix /usr 2>&1); then
    echo "$output" >&2
    exit 1
fi
"$(dirname "$0")/check_install.sh" --only "$stage"
