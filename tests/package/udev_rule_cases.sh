#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the udev rule check on a table of rules that it must accept or reject, so that a check
# which lets everything through (or nothing) fails here.
# Usage: udev_rule_cases.sh CHECK_SCRIPT CASES_FILE
set -u
check=$1
cases=$2
if ! grep -q '^accept ' "$cases" || ! grep -q '^reject ' "$cases"; then
    echo "$cases needs rules to accept and rules to reject" >&2
    exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
count=0
wrong=0
while read -r verdict name rule; do
    [[ -z $verdict || $verdict == \#* ]] && continue
    count=$((count + 1))
    printf '%b\n' "$rule" >"$dir/$name"
    if "$check" "$dir/$name" >"$dir/output" 2>&1; then got=accept; else got=reject; fi
    if [ "$got" != "$verdict" ]; then
        echo "expected $verdict, got $got: $name: $rule" >&2
        sed 's/^/    /' "$dir/output" >&2
        wrong=$((wrong + 1))
    fi
    rm -f "$dir/$name"
done <"$cases"
echo "$count cases, $wrong wrong"
[ "$wrong" -eq 0 ]
