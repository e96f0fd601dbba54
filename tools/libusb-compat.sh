#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds libusb-compat-0.1 (libusb 0.1's API over libusb-1.0, the libusb 0.1 that most
# distributions other than Debian ship) over the system's libusb-1.0 and installs it into
# PREFIX, so that the program can be built and tested against it as well.
# The source is one upstream snapshot, known by its sha256: the copy kept in ../shared/vendor
# beside the project when there is one, else fetched from upstream; a source with any other
# sha256 is refused. An install already made from that snapshot is kept.
#
# Usage: tools/libusb-compat.sh PREFIX
set -euo pipefail

readonly Tarball=libusb-compat-0.1.tar.gz
readonly Sha256=38a45aa06653ddcfb26203cd55861353c637541ee9aedbce71b3dedddb1bce45
readonly Upstream=https://github.com/libusb/libusb-compat-0.1.git
# The snapshot's commit, as its archive's pax header names it.
readonly Commit=b5db9d011728e957ec87f38a4dcf07cd464ac003

[ $# -eq 1 ] || { sed -n 's/^# Usage: //p' "$0" >&2 && exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
stamp=$prefix/.snapshot

fail() {
    echo "libusb-compat: $*" >&2
    exit 1
}

if [ "$(cat "$stamp" 2>/dev/null)" = "$Sha256" ] && [ -e "$prefix/lib/pkgconfig/libusb.pc" ]; then
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/libusb-compat.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The snapshot as upstream's own archive of that commit (git archive, which GitHub's archives
# are made with too).
fetch() {
    local into=$1
    command -v git >/dev/null || fail "git is needed to fetch $Upstream"
    echo "libusb-compat: $Tarball is not in $project/../shared/vendor; fetching $Upstream"
    git init -q "$work/git"
    git -C "$work/git" fetch -q --depth 1 "$Upstream" "$Commit" ||
        fail "could not fetch commit $Commit of $Upstream"
    git -C "$work/git" archive --format=tar.gz --prefix=libusb-compat-0.1/ -o "$into" FETCH_HEAD
}

cached=$project/../shared/vendor/$Tarball
if [ -f "$cached" ]; then
    source=$cached
else
    source=$work/$Tarball
    fetch "$source"
fi
got=$(sha256sum "$source" | cut -d' ' -f1)
[ "$got" = "$Sha256" ] ||
    fail "$source has sha256 $got, not $Sha256: it is not the snapshot this project tests with"

tar -xzf "$source" -C "$work"
cd "$work/libusb-compat-0.1"
{
    ./bootstrap.sh
    ./configure --prefix="$prefix"
    make -j"$(nproc)"
    make install
} >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    fail "building it failed (the end of its log is above)"
}
echo "$Sha256" >"$stamp"
echo "libusb-compat: installed into $prefix"
