#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the manual page as man does (preconv for its UTF-8, then groff) with every warning
# on: any warning fails, and the page must show the program's version and, exactly, the
# status texts and separator lines that the terminal shows.
# Usage: check_manpage.sh MANPAGE VERSION
set -u
page=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# -P-cbou: plain characters, no overstriking for bold and underline, so the text can be searched.
LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -P-cbou "$page" >"$work/page" 2>"$work/warnings"
status=$?
if [ $status -ne 0 ] || [ -s "$work/warnings" ]; then
    echo "groff (status $status) on $page:" >&2
    cat "$work/warnings" >&2
    exit 1
fi
missing=0
for text in "perlatix-terminal $version" "Устройство подключено" "Устройство не подключено!" \
    "________________14:05:09________________" "****************14:05:09****************"; do
    grep -qF -- "$text" "$work/page" || {
        echo "$page does not show: $text" >&2
        missing=1
    }
done
[ $missing -eq 0 ] && echo "$page renders without warnings and shows the status texts"
