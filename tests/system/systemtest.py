# SPDX-License-Identifier: MIT
# What the system tests in Python share: the checks, each printed and the failed ones counted
# for the exit status, and the terminal's end after it was asked to close.
import subprocess
import sys

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def check_ended(session):
    """The terminal, asked to close, ends with exit status 0; one that hangs is killed."""
    try:
        status = session.wait(timeout=20)
    except subprocess.TimeoutExpired:
        session.kill()
        session.wait()
        status = "none"
    check(status == 0, "the terminal ended with exit status %s" % status)


def own_runtime_for_services(runtime):
    """The services the test's session bus starts, the accessibility bus among them, keep their
    sockets in the test's runtime folder: without one, the accessibility bus of every session on
    the machine binds ~/.cache/at-spi/bus, and one session's ending removes another's socket."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    "dict:string:string:XDG_RUNTIME_DIR," + runtime],
                   check=True, stdout=subprocess.DEVNULL)


def finish():
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
