#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree with cpack, installs it on this machine, checks
# the installed files, the hardening of the installed program and that it starts and exits 0
# when its window is closed, then removes it and checks that nothing is left. Needs root;
# however the test ends, the package does not stay installed.
# Usage: deb_test.sh BUILD_DIR SMOKE_SCRIPT CLOSE_TOOL
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
smoke=$2
close_tool=$3
package=perlatix-terminal
skip=77
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" -ne 0 ]; then
    echo "installing a package needs root: skipped"
    exit $skip
fi

# Every build tree on this machine shares the one installed package: one run at a time. The
# lock lives in /run, where only root writes.
exec 9>/run/perlatix-package-test.lock
flock -w 600 9 || {
    echo "another package test kept the lock for 10 minutes" >&2
    exit 1
}

installed() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; }
if installed; then
    echo "$package is already installed on this machine, and not by this test: skipped"
    exit $skip
fi

work=$(mktemp -d)
# apt-get's output only when it fails. Its input is not the terminal that ctest may run on:
# timeout puts it in a process group of its own, in the background, and apt-get resetting the
# terminal after dpkg would stop it there (SIGTTOU) until the time-out, although it was done.
# timeout keeps its group, so that a time-out ends dpkg and its scripts as well.
run_apt() {
    timeout 600 apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" </dev/null >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; return 1; }
}
cleanup() {
    if installed; then
        echo "removing $package after a failure" >&2
        run_apt purge "$package"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "$*" >&2
    exit 1
}

echo "== building the package"
deb=$("$here/make_deb.sh" "$build" "$work") || exit 1
depends=$(dpkg-deb -f "$deb" Depends)
# Package names alone, one a line, without versions or alternatives.
names=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
for library in libusb-0.1-4 libqt6widgets6; do
    grep -qx "$library" <<<"$names" || fail "the computed dependencies lack $library: $depends"
done
echo "depends: $depends"

echo "== installing $(basename "$deb")"
run_apt --no-install-recommends install "$deb" || fail "apt-get cannot install $deb"
installed || fail "$package is not installed after apt-get install"
"$here/check_install.sh" / || exit 1

echo "== hardening of the installed program"
# hardening-check finds control-flow protection only where the linker marked the program, and
# it marks it only when every object linked in carries the mark: Debian 12's C start files
# (glibc's Scrt1.o) do not, so no program on such a system can have it, whatever its flags.
cfi=()
if ! readelf -n "$(cc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK'; then
    echo "the C start files have no control-flow protection mark: that check is not required"
    cfi=(--nocfprotection)
fi
# Newer hardening-check (Debian 13) also asks for branch protection, which only arm64 has
# (-mbranch-protection); dpkg-buildflags gives it on no other architecture.
branch=$(hardening-check --help 2>&1 | grep -o -- '--nobranch[a-z]*' | head -n 1)
if [ -n "$branch" ] && [ "$(dpkg --print-architecture)" != arm64 ]; then
    echo "branch protection is an arm64 feature: that check is not required here"
    cfi+=("$branch")
fi
hardening-check "${cfi[@]}" /usr/bin/perlatix-terminal || fail "hardening-check fails"

echo "== starting the installed terminal on a virtual X server"
timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$smoke" /usr/bin/perlatix-terminal \
    "$close_tool" </dev/null || fail "the installed terminal did not start and exit 0 when closed"

echo "== removing the package"
run_apt purge "$package" || fail "apt-get cannot remove $package"
! installed || fail "$package is still installed after apt-get purge"
"$here/check_install.sh" --removed / || exit 1
echo "package installed, started and removed cleanly"
