#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A start-up that cannot create the poller thread ends with exit status 1 and the error on
# stderr, and no window is shown. The thread's stack (as large as the stack limit) is made
# too big for the address-space limit, so pthread_create fails.
# Usage: startup_failure.sh PROGRAM
set -u
program=$1
stderr=$(mktemp)
trap 'rm -f "$stderr"' EXIT
(
    ulimit -s 4000000
    ulimit -v 3000000
    QT_QPA_PLATFORM=offscreen timeout 20 "$program" 2>"$stderr"
)
rc=$?
if [ "$rc" -ne 1 ]; then
    echo "exit status $rc, expected 1" >&2
    cat "$stderr" >&2
    exit 1
fi
if ! grep -q "Thread creation error" "$stderr"; then
    echo "the error was not reported on stderr:" >&2
    cat "$stderr" >&2
    exit 1
fi
echo "start-up failed as it should: exit status 1, error on stderr"
