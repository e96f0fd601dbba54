#!/bin/sh
# SPDX-License-Identifier: MIT
# with-transport.sh PROGRAM [ARGS...]: runs a program that hosts a devsim machine in its own
# process (a test that calls libusb itself) as the machine's transport needs it: under
# umockdev's preload for umockdev's emulation (DEVSIM_TRANSPORT unset, empty or "umockdev"),
# without it for USB/IP. There the preload would find no testbed and still connect every open()
# of a device node to one, keeping a socket each time.
case "${DEVSIM_TRANSPORT:-umockdev}" in
usbip) exec "$@" ;;
*) exec umockdev-wrapper "$@" ;;
esac
