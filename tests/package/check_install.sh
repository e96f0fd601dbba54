#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what an installation with prefix /usr (the .deb, or cmake --install) puts below ROOT:
# the program, the udev rule, the desktop entry, the icons, the AppStream metadata, the manual
# page and the documents are there and valid; with --only, nothing else is; with --removed, all
# of them are gone.
# Usage: check_install.sh [--only|--removed] ROOT
set -u
here=$(dirname "$0")
mode=present
case "$1" in --only | --removed) mode=${1#--} && shift ;; esac
root=${1%/}
program=$root/usr/bin/perlatix-terminal
rule=$root/usr/lib/udev/rules.d/70-perlatix-debug-terminal.rules
app_id=invalid.perlatix.terminal
entry=$root/usr/share/applications/$app_id.desktop
icons=$root/usr/share/icons/hicolor/scalable/apps
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
manual=$root/usr/share/man/man1/perlatix-terminal.1.gz
doc=$root/usr/share/doc/perlatix-terminal
files=("$program" "$rule" "$entry" "$icons/perlatix-terminal.svg" "$metainfo" "$manual"
    "$doc/copyright" "$doc/changelog.gz" "$doc/README.md.gz")
# The icon drawn at the sizes desktops ask for, for those without an SVG image plugin.
icon_sizes=(16 22 24 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
    files+=("$root/usr/share/icons/hicolor/${size}x$size/apps/perlatix-terminal.png")
done
status=0
fail() {
    echo "$*" >&2
    status=1
}

if [ "$mode" = removed ]; then
    for file in "${files[@]}"; do
        [ ! -e "$file" ] || fail "still there after removal: $file"
    done
    exit $status
fi

for file in "${files[@]}"; do
    [ -f "$file" ] || fail "missing: $file"
done
[ $status -eq 0 ] || exit 1
if [ "$mode" = only ]; then
    extra=$(find "$root" ! -type d | sort | comm -23 - <(printf '%s\n' "${files[@]}" | sort))
    [ -z "$extra" ] || fail "installed but not expected:"$'\n'"$extra"
fi
[ -x "$program" ] || fail "not executable: $program"
writable=$(find "${files[@]}" -perm /022)
[ -z "$writable" ] || fail "writable by others: $writable"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts \"$exec_name\", not installed"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$icons/$icon_name.svg" ] || fail "the desktop entry shows icon \"$icon_name\", not installed"
xmllint --noout "$icons/perlatix-terminal.svg" || fail "the icon is not well-formed SVG"
for size in "${icon_sizes[@]}"; do
    picture=$root/usr/share/icons/hicolor/${size}x$size/apps/perlatix-terminal.png
    file "$picture" | grep -q "PNG image data, $size x $size," || fail "not a $size-pixel PNG: $picture"
done
appstreamcli validate --pedantic --no-net "$metainfo" >/dev/null ||
    fail "appstreamcli rejects $metainfo"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $(basename "$entry")"
gzip -t "$manual" "$doc/changelog.gz" "$doc/README.md.gz" || fail "a compressed file is damaged"

# udevadm verify came with systemd 253; Debian 12's 252 lacks it.
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --resolve-names=never "$rule" || fail "udevadm verify rejects $rule"
fi
"$here/check_udev_rule.sh" "$rule" || status=1
[ $status -ne 0 ] || echo "installed files in place below ${root:-/}"
exit $status
