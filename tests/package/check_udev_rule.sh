#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Accepts a udev rules file only when it holds one rule that matches the Perlatix device alone
# (usb subsystem, 1001:6666) and grants access through the uaccess tag alone, and when its name
# sorts before systemd's 73-seat-late.rules, which turns the tag into an ACL. Anything it cannot
# read counts as wrong.
# Usage: check_udev_rule.sh RULES_FILE
set -u
export LC_ALL=C
file=$1
expected=('SUBSYSTEM==usb' 'ATTR{idVendor}==1001' 'ATTR{idProduct}==6666' 'TAG+=uaccess')
# One key: NAME or NAME{attribute}, an operator, a double-quoted value, then a comma or the end.
key='^[[:space:]]*([A-Z_]+(\{[^}]*\})?)[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"([^"]*)"[[:space:]]*(,|$)(.*)$'
errors=()

sorted() { [ $# -eq 0 ] || printf '%s\n' "$@" | sort; }

name=$(basename "$file")
[[ $name < 73-seat-late.rules ]] || errors+=("$name sorts after 73-seat-late.rules")

rules=0
number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    rules=$((rules + 1))
    keys=()
    rest=$line
    while [[ -n ${rest//[[:space:]]/} ]]; do
        if ! [[ $rest =~ $key ]]; then
            errors+=("line $number: cannot read: $rest")
            break
        fi
        keys+=("${BASH_REMATCH[1]}${BASH_REMATCH[3]}${BASH_REMATCH[4]}")
        rest=${BASH_REMATCH[6]}
    done
    while IFS= read -r extra; do
        errors+=("line $number: unexpected key: $extra")
    done < <(comm -13 <(sorted "${expected[@]}") <(sorted "${keys[@]}"))
    while IFS= read -r missing; do
        errors+=("line $number: missing key: $missing")
    done < <(comm -23 <(sorted "${expected[@]}") <(sorted "${keys[@]}"))
done <"$file"
[ "$rules" -eq 1 ] || errors+=("expected one rule, found $rules")

if [ ${#errors[@]} -gt 0 ]; then
    for error in "${errors[@]}"; do
        echo "$file: $error" >&2
    done
    exit 1
fi
echo "$file: matches 1001:6666 on usb only, grants access through uaccess only"
