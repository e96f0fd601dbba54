#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one command as root on Debian's own kernel, booted under QEMU (TCG, no KVM needed), so
# that it meets a real kernel's usbfs and vhci-hcd (the USB/IP host side) in place of an
# emulation. The guest's root is the host's root, read-only, under a tmpfs overlay: the build
# tree and every installed program are there, and whatever the command writes is gone after.
# The command runs in the caller's working directory; its output (stdout and stderr together)
# is streamed to this script's stdout, and its exit status is this script's.
# A guest that does not boot, fails to set up or runs out of time ends this script with 125.
#
# Usage: tools/guest/run-in-guest.sh [OPTION...] -- COMMAND [ARG...]
#   --cache DIR              kernel and initramfs cache (build/guest of the project)
#   --mem MB                 guest memory (3072)
#   --cpus N                 guest CPUs (2)
#   --vhci-controllers N     vhci_hcd controllers kept, 1 to 8 (1: buses 001 and 002)
#   --timeout SECONDS        hard limit for boot and command together (1800)
#   --env NAME=VALUE | NAME  a variable for the command (NAME alone: the caller's value)
#   --dmesg FILE             the guest's kernel log at the command's end, into FILE
#   --console FILE           the guest's serial console (boot and init messages), into FILE
#   --kernel-args ARGS       more kernel parameters (e.g. usbcore.usbfs_snoop=1)
#   --verbose                say what the runner does and how long boot and command took
set -euo pipefail

readonly GuestFailure=125
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)

cache=$project/build/guest
mem=3072
cpus=2
vhci=1
timeout=1800
dmesg_file=
console_file=
kernel_args=
verbose=0
job_env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TMPDIR=/tmp
    LANG=C.UTF-8)

usage() {
    sed -n '/^# Usage:/,/^# *--verbose/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

fail() {
    echo "run-in-guest: $*" >&2
    exit "$GuestFailure"
}

say() {
    [ "$verbose" -eq 0 ] || echo "run-in-guest: $*" >&2
}

number() {
    [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "run-in-guest: $1 needs a positive number" >&2 && usage; }
}

while [ $# -gt 0 ]; do
    case "$1" in
    --cache | --mem | --cpus | --vhci-controllers | --timeout | --env | --dmesg | --console | \
        --kernel-args)
        [ $# -ge 2 ] || usage
        option=$1 value=$2
        shift 2
        case "$option" in
        --cache) cache=$value ;;
        --mem) number "$option" "$value" && mem=$value ;;
        --cpus) number "$option" "$value" && cpus=$value ;;
        --vhci-controllers)
            number "$option" "$value"
            [ "$value" -le 8 ] || { echo "run-in-guest: vhci_hcd has 8 controllers" >&2 && usage; }
            vhci=$value
            ;;
        --timeout) number "$option" "$value" && timeout=$value ;;
        --env)
            [[ $value =~ ^[A-Za-z_][A-Za-z0-9_]*(=|$) ]] || usage
            [[ $value == *=* ]] || value="$value=${!value-}"
            job_env+=("$value")
            ;;
        --dmesg) dmesg_file=$value ;;
        --console) console_file=$value ;;
        --kernel-args) kernel_args=$value ;;
        esac
        ;;
    --verbose) verbose=1 && shift ;;
    --) shift && break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage

for tool in qemu-system-x86_64 apt-get apt-cache dpkg-deb depmod cpio gzip xz flock; do
    command -v "$tool" >/dev/null || fail "$tool is missing (the project's run script installs it)"
done
busybox=/bin/busybox
file -L "$busybox" 2>/dev/null | grep -q 'statically linked' ||
    fail "$busybox is not busybox-static's"

# --- Clean-up on every way out ----------------------------------------------------------

qemu_pid=
tail_pid=
temporaries=()

stop_qemu() {
    local tries=0
    kill -TERM "$qemu_pid" 2>/dev/null || return 0
    while kill -0 "$qemu_pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -KILL "$qemu_pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    if [ -n "$qemu_pid" ]; then
        stop_qemu
        wait "$qemu_pid" 2>/dev/null || true
    fi
    if [ -n "$tail_pid" ]; then
        kill "$tail_pid" 2>/dev/null || true
        wait "$tail_pid" 2>/dev/null || true
    fi
    rm -rf "${temporaries[@]}"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The cache: the kernel package unpacked, and the initramfs made for it ----------------

# The real package behind linux-image-amd64 and its candidate version, as "NAME VERSION".
kernel_package() {
    local depends name version
    depends=$(apt-cache show --no-all-versions linux-image-amd64 2>/dev/null |
        sed -n 's/^Depends: //p' | tr ',|' '\n\n' | grep -E '^ *linux-image-[0-9]' | head -n1)
    read -r name version <<<"$depends"
    [ -n "$name" ] || return 1
    # The meta-package names its kernel's exact version.
    if [[ $version =~ ^\(=\ ?([^\)]+)\)$ ]]; then
        version=${BASH_REMATCH[1]}
    else
        version=$(apt-cache policy "$name" | awk '$1 == "Candidate:" { print $2 }')
    fi
    [ -n "$version" ] && [ "$version" != "(none)" ] || return 1
    echo "$name $version"
}

# The same, from the cache when apt's lists and settings have not changed since it was asked
# (apt-cache takes a second or two).
cached_kernel_package() {
    local answer=$cache/kernel-package
    if [ -s "$answer" ] &&
        [ -z "$(find /var/lib/apt/lists /etc/apt -maxdepth 2 -newer "$answer" -print -quit)" ]; then
        cat "$answer"
    else
        kernel_package >"$answer.new" && mv "$answer.new" "$answer" && cat "$answer"
    fi
}

# fetch_kernel DIR NAME VERSION: the package unpacked into DIR, modules.dep made. Called as a
# condition, where set -e does not hold: each step is checked.
fetch_kernel() {
    local dir=$1 name=$2 version=$3 download release sandbox=()
    download=$(mktemp -d "$cache/download.XXXXXX") || return 1
    temporaries+=("$download" "$dir.new")
    # apt's download user cannot write into a root-owned tree.
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd "$download" && apt-get -q "${sandbox[@]}" download "$name=$version" >/dev/null) &&
        rm -rf "$dir.new" &&
        dpkg-deb -x "$download"/*.deb "$dir.new" || return 1
    rm -rf "$download"
    # Newer kernels keep their modules under /usr; depmod looks in lib/modules.
    [ -e "$dir.new/lib/modules" ] || ln -s usr/lib "$dir.new/lib" || return 1
    release=$(ls "$dir.new/lib/modules") &&
        [ -e "$dir.new/boot/vmlinuz-$release" ] &&
        depmod -b "$dir.new" "$release" || return 1
    extract_vmlinux "$dir.new/boot/vmlinuz-$release" "$dir.new/boot/vmlinux-$release" ||
        say "no ELF image with a PVH entry in $name: QEMU boots the compressed one"
    mv "$dir.new" "$dir"
}

# extract_vmlinux BZIMAGE OUTPUT: the kernel's ELF image out of its self-decompressing one.
# QEMU boots it directly through its PVH entry; under TCG the decompressor alone takes seconds.
extract_vmlinux() {
    local image=$1 output=$2 magic tool offset
    command -v readelf >/dev/null || return 1
    for magic in '\xfd7zXZ\x00:xz' '\x28\xb5\x2f\xfd:zstd' '\x1f\x8b\x08:gzip'; do
        tool=${magic##*:}
        command -v "$tool" >/dev/null || continue
        for offset in $(LC_ALL=C grep -obUaP "${magic%:*}" "$image" | cut -d: -f1); do
            tail -c +$((offset + 1)) "$image" | "$tool" -dc >"$output" 2>/dev/null || true
            if readelf -n "$output" 2>/dev/null | grep -qE 'Xen.*(0x00000012|PHYS32_ENTRY)'; then
                return 0
            fi
        done
    done
    rm -f "$output"
    return 1
}

# The modules the init loads, ahead of each module the ones it needs.
readonly WantedModules=(virtio_pci 9pnet_virtio 9p overlay vhci_hcd)

# module_order MODULES_DIR: prints "NAME PATH" lines in load order; built-in modules are left
# out.
module_order() {
    local dir=$1 line file name
    declare -gA module_path=() module_deps=() module_builtin=() module_done=()
    while IFS= read -r line; do
        file=${line%%:*}
        name=${file##*/} && name=${name%%.ko*} && name=${name//-/_}
        module_path[$name]=$file
        module_deps[$name]=${line#*:}
    done <"$dir/modules.dep"
    while IFS= read -r file; do
        name=${file##*/} && name=${name%%.ko*} && name=${name//-/_}
        module_builtin[$name]=1
    done <"$dir/modules.builtin"
    for name in "${WantedModules[@]}"; do
        add_module "$name"
    done
}

add_module() {
    local name=$1 dep
    [ -z "${module_done[$name]-}" ] && [ -z "${module_builtin[$name]-}" ] || return 0
    [ -n "${module_path[$name]-}" ] || fail "the guest kernel has no module $name"
    module_done[$name]=1
    for dep in ${module_deps[$name]}; do
        dep=${dep##*/} && dep=${dep%%.ko*}
        add_module "${dep//-/_}"
    done
    echo "$name ${module_path[$name]}"
}

# make_initramfs KERNEL_DIR OUTPUT
make_initramfs() {
    local kernel=$1 output=$2 staging modules release name path
    release=$(ls "$kernel/lib/modules")
    modules=$kernel/lib/modules/$release
    staging=$(mktemp -d "$cache/initramfs.XXXXXX")
    temporaries+=("$staging" "$output.new")
    mkdir -p "$staging/bin" "$staging/modules"
    cp "$busybox" "$staging/bin/busybox"
    install -m 0755 "$here/init" "$staging/init"
    local order
    order=$(module_order "$modules")
    # busybox's insmod takes plain modules only.
    while read -r name path; do
        case "$path" in
        *.ko) cp "$modules/$path" "$staging/modules/$name.ko" ;;
        *.ko.xz) xz -dc "$modules/$path" >"$staging/modules/$name.ko" ;;
        *.ko.zst) zstd -qdc "$modules/$path" >"$staging/modules/$name.ko" ;;
        *.ko.gz) gzip -dc "$modules/$path" >"$staging/modules/$name.ko" ;;
        *) fail "module $path has an unknown compression" ;;
        esac
        echo "$name" >>"$staging/modules/order"
    done <<<"$order"
    (cd "$staging" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) |
        gzip -6 >"$output.new"
    rm -rf "$staging"
    mv "$output.new" "$output"
}

# prepare_cache: sets kernel_dir to an unpacked kernel of the newest candidate (or, when apt
# cannot tell, of the newest one in the cache) with its initramfs up to date.
prepare_cache() {
    mkdir -p "$cache"
    exec {lock}>"$cache/lock"
    flock "$lock"
    local package name version old newest
    newest=$(find "$cache" -maxdepth 1 -type d -name 'linux-image-*_*' | sort -V | tail -n1)
    if ! package=$(cached_kernel_package); then
        kernel_dir=$newest
        [ -n "$kernel_dir" ] || fail "apt cannot name linux-image-amd64's kernel (apt-get update?)"
        echo "run-in-guest: apt cannot name the kernel; using the cached ${kernel_dir##*/}" >&2
    else
        read -r name version <<<"$package"
        kernel_dir=$cache/${name}_$version
        if [ ! -d "$kernel_dir" ]; then
            say "fetching $name $version"
            if fetch_kernel "$kernel_dir" "$name" "$version"; then
                for old in "$cache"/linux-image-*; do
                    [ "$old" = "$kernel_dir" ] || rm -rf "$old"
                done
            elif [ -n "$newest" ]; then
                kernel_dir=$newest
                echo "run-in-guest: cannot fetch $name $version; using ${kernel_dir##*/}" >&2
            else
                fail "cannot fetch $name $version"
            fi
        fi
    fi
    local stamp
    stamp=$(cat "$here/init" "$busybox" "$0" | sha256sum)
    if [ "$(cat "$kernel_dir/initramfs.stamp" 2>/dev/null)" != "$stamp" ]; then
        say "making the initramfs"
        make_initramfs "$kernel_dir" "$kernel_dir/initramfs.img"
        echo "$stamp" >"$kernel_dir/initramfs.stamp"
    fi
    flock -u "$lock"
}

prepare_cache
release=$(ls "$kernel_dir/lib/modules")
kernel=$kernel_dir/boot/vmlinux-$release
[ -e "$kernel" ] || kernel=$kernel_dir/boot/vmlinuz-$release
modules_dir=$(cd "$kernel_dir/lib/modules/$release" && pwd -P)

# --- The run --------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/run-in-guest.XXXXXX")
temporaries+=("$work")
io=$work/io
mkdir "$io"
: >"$io/output"
: >"$work/console.log"
# The guest's own tmpfs hides the host's /tmp, /var/tmp, /run and /dev/shm: a working directory
# below one of them (a clone in /tmp) is laid over it again from the host's root.
pwd -P >"$io/workdir"

# The job: the caller's directory, a clean environment, the command.
{
    echo '#!/bin/bash'
    printf 'cd -- %q 2>/dev/null || {\n' "$PWD"
    printf '    echo %q >/run/guest/io/failed\n' "the working directory $PWD is not in the guest"
    printf '    exit %d\n}\n' "$GuestFailure"
    echo ': >/run/guest/io/started'
    printf 'exec env -i'
    printf ' %q' "${job_env[@]}" "$@"
    echo
} >"$io/job.sh"

# QEMU takes a comma in an option's value doubled.
qemu_path() {
    echo "${1//,/,,}"
}

# TCG gives both CPUs the host's TSC: a clock read needs no trap to the emulated HPET. The log
# buffer holds a long run's usbfs lines.
append="console=ttyS0 quiet panic=-1 mitigations=off tsc=reliable log_buf_len=16M guest.vhci=$vhci"
if [[ $modules_dir =~ ^[^[:space:]]+$ ]]; then
    append+=" guest.modules=$modules_dir"
else
    echo "run-in-guest: the cache's path has a space: no modprobe in the guest" >&2
fi
append+=${kernel_args:+ $kernel_args}

# shellcheck disable=SC2054 # QEMU's options are comma lists
qemu=(
    qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -cpu max -smp "$cpus" -m "$mem"
    -nodefaults -no-user-config -display none -no-reboot
    -rtc base=utc,clock=host
    -kernel "$kernel" -initrd "$kernel_dir/initramfs.img"
    -append "$append"
    -serial "file:$(qemu_path "$work/console.log")"
    -fsdev local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot
    -fsdev "local,id=guestio,path=$(qemu_path "$io"),security_model=none"
    -device virtio-9p-pci,fsdev=guestio,mount_tag=guestio
)

say "booting $release"
started=$EPOCHREALTIME
"${qemu[@]}" </dev/null >"$work/qemu.log" 2>&1 &
qemu_pid=$!
tail -n +1 -s 0.2 -f --pid="$qemu_pid" "$io/output" &
tail_pid=$!

deadline=$((SECONDS + timeout))
timed_out=0
while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        timed_out=1
        stop_qemu
        break
    fi
    sleep 0.25
done
wait "$qemu_pid" 2>/dev/null || true
qemu_pid=
wait "$tail_pid" || true
tail_pid=
ended=$EPOCHREALTIME

[ -z "$console_file" ] || cp "$work/console.log" "$console_file"
[ -z "$dmesg_file" ] || [ ! -e "$io/dmesg" ] || cp "$io/dmesg" "$dmesg_file"

if [ -e "$io/started" ]; then
    command_started=$(stat -c %.6Y "$io/started")
    say "$(awk -v s="$started" -v c="$command_started" -v e="$ended" \
        'BEGIN { printf "boot to command %.1f s, command to power-off %.1f s", c - s, e - c }')"
fi

guest_failed() {
    echo "run-in-guest: $*" >&2
    if [ -s "$work/console.log" ]; then
        echo "run-in-guest: the guest's console ended with:" >&2
        tail -n 25 "$work/console.log" | sed 's/^/    /' >&2
    fi
    [ ! -s "$work/qemu.log" ] || sed 's/^/    qemu: /' "$work/qemu.log" >&2
    exit "$GuestFailure"
}

# A status stands even when the power-off was what ran out of time.
if [ -s "$io/failed" ]; then
    guest_failed "the guest failed: $(cat "$io/failed")"
elif [ -s "$io/status" ]; then
    exit "$(cat "$io/status")"
elif [ "$timed_out" -eq 1 ]; then
    guest_failed "the guest ran out of its $timeout s and was stopped"
else
    guest_failed "the guest stopped before the command ended (it did not boot, or it crashed)"
fi
