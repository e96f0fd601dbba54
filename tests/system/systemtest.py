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


def finish():
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
