#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The terminal as a screen reader sees it: the real program over the simulated device, read
# through the AT-SPI bus with pyatspi, as Orca reads it. It finds the log by its role, reads
# the device's text through the Text interface, hears each block's text arrive, reads the
# status text after a connect and after a loss, and finds the window and the tool bar.
# Runs on an X server (xvfb-run) in a session bus of its own (dbus-run-session), which
# activates the accessibility bus.
# Usage: atspi_test.py TERMINAL DEVSIM CLOSE_TOOL
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib
from systemtest import check, check_ended, finish

TITLE = "Perlatix Debug Terminal"
CONNECTED = "Устройство подключено"
NOT_CONNECTED = "Устройство не подключено!"
# What the replug device sends, every 250 ms; after twelve lines it is unplugged for a second.
LINE = re.compile(r"replug demo: line (\d+)")
SEPARATOR = re.compile(r"^_{16}\d{1,2}\D\d\d\D\d\d(?: ?[^_]*)?_{16}$")

terminal, devsim, close_tool = sys.argv[1:4]


def states(accessible):
    return sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates())


def dump(accessible, depth=0, out=None):
    line = "%s%s \"%s\" [%s]" % ("  " * depth, accessible.getRoleName(), accessible.name,
                                 ", ".join(states(accessible)))
    if "Text" in pyatspi.listInterfaces(accessible):
        text = accessible.queryText()
        first = text.getText(0, -1).split("\n")[:3]
        line += " text: " + " | ".join(first)
    print(line)
    for child in accessible:
        if child is not None:
            dump(child, depth + 1)


def find(root, predicate):
    return pyatspi.findDescendant(root, predicate, True)


def spin(seconds, until=lambda: False):
    """Runs the main loop, which delivers the bus's events, until the condition holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if until():
            return True
        time.sleep(0.05)
    return until()


inserted = []
names = []


def on_event(event):
    try:
        if event.type.startswith("object:text-changed:insert"):
            inserted.append((event.source.getRoleName(), event.detail1, event.any_data))
        elif event.type.startswith("object:property-change:accessible-name"):
            names.append(event.source.name)
    except Exception:  # a source that has gone by the time the event is read
        pass


pyatspi.Registry.registerEventListener(on_event, "object:text-changed:insert",
                                       "object:property-change:accessible-name")

environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
session = subprocess.Popen([devsim, "--scenario", "replug", "--", terminal], env=environment)
try:
    desktop = pyatspi.Registry.getDesktop(0)
    window = None

    def window_there():
        global window
        for app in desktop:
            if app is None:
                continue
            for child in app:
                if child is not None and child.name == TITLE:
                    window = child
                    return True
        return False

    check(spin(30, window_there), "the window is on the accessibility bus")
    if window is None:
        sys.exit(1)
    log = None

    def log_there():
        global log
        log = find(window, lambda a: a.getRole() == pyatspi.ROLE_TEXT)
        return log is not None

    check(spin(10, log_there), "a text in the window: the log")
    status = find(window, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR)
    label = status and find(status, lambda a: a.getRole() == pyatspi.ROLE_LABEL)
    check(spin(20, lambda: label is not None and label.name == CONNECTED),
          "the status reads \"%s\" once the device is found" % CONNECTED)
    check(spin(20, lambda: len(LINE.findall(log.queryText().getText(0, -1))) >= 3),
          "the log's text holds the device's lines")

    print("--- the accessible tree")
    dump(window)
    print("---")
    check(window.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW),
          "the window is a %s" % window.getRoleName())
    toolbar = find(window, lambda a: a.getRole() == pyatspi.ROLE_TOOL_BAR)
    check(toolbar is not None and toolbar.name != "", "a named tool bar")
    check(log.name != "", "the log has a name: \"%s\"" % log.name)
    log_states = states(log)
    for state in ("read only", "multi line", "focusable"):
        check(state in log_states, "the log is %s" % state)

    text = log.queryText()
    whole = text.getText(0, -1)
    check(text.characterCount == len(whole), "the character count is the text's length")
    lines = whole.split("\n")
    check(SEPARATOR.match(lines[0]) is not None, "the first line is the separator: " + lines[0])
    numbers = [int(n) for n in LINE.findall(whole)]
    check(numbers[:3] == [1, 2, 3], "the device's lines in order: %s" % numbers[:5])
    second = whole.index("replug demo: line 2")
    at_line = text.getTextAtOffset(second + 3, pyatspi.TEXT_BOUNDARY_LINE_START)
    check(at_line[0] == "replug demo: line 2\n" and at_line[1] == second,
          "the line at an offset: %r" % (at_line,))
    at_word = text.getTextAtOffset(second + 8, pyatspi.TEXT_BOUNDARY_WORD_START)
    check(at_word[0].startswith("demo"), "the word at an offset: %r" % (at_word,))

    inserted.clear()
    check(spin(10, lambda: any(LINE.search(t) for _, _, t in inserted)),
          "a block's text arrives as text inserted into the log")
    role, offset, piece = next(i for i in inserted if LINE.search(i[2]))
    check(role == "text", "the insert comes from the log (%s)" % role)
    now = log.queryText().getText(0, -1)
    check(now[offset:offset + len(piece)] == piece, "the inserted text is where it was said to be")

    check(spin(20, lambda: label.name == NOT_CONNECTED),
          "the status reads \"%s\" after the device is unplugged" % NOT_CONNECTED)
    check(NOT_CONNECTED in names, "the loss was announced as the status label's new name")
    check(spin(20, lambda: label.name == CONNECTED), "connected again after the replug")
finally:
    subprocess.run([close_tool, TITLE, "10"], check=False)
    check_ended(session)

finish()
