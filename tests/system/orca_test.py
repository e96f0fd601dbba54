#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The terminal as a user of the real screen reader Orca hears it: the program over the
# simulated device, with Orca, its own speech-dispatcher (audio to ALSA's null device) and a
# window manager on the test's X server; what Orca speaks and when its events were queued
# and handled are read from its debug log. It checks that the status is heard when the
# device goes and comes, that focus into the log is announced with a line, that new lines
# are heard while the log has the focus, that flat review keeps its place and an arrow key
# reads a line while the device prints, each answered within a second, and, over 15 s of a
# streaming device, that what Orca was given to say can be said in that time and that no
# event waited in Orca's queue for more than half a second; with Qt 6.8's announcements, that
# Orca says what the terminal tells as it is, without "notification" before it.
# Runs on an X server (xvfb-run) in a session bus of its own (dbus-run-session), with a new
# Orca for each run of the terminal (orcasession.py).
# Usage: orca_test.py TERMINAL DEVSIM QT_VERSION   (the Qt the terminal was built with)
import re
import sys
import time

from orcasession import (NOTIFICATION, begin, close, end, focus_log, key, read_log, said_since,
                         start, start_orca, stop, wait_for_speech)
from systemtest import check, finish

TITLE = "Perlatix Debug Terminal"
CONNECTED = "Устройство подключено"
NOT_CONNECTED = "Устройство не подключено!"
# How Orca says a separator's run of sixteen fillers: "underline" (43) or the mark (48).
SPOKEN_FILLERS = re.compile(r"\b16 (?:underline|_) characters")
# What Orca says in a second of a device line at its default rate.
CHARACTERS_PER_SECOND = 6
STREAM_SECONDS = 15
LONGEST_WAIT = 0.5
LONGEST_ANSWER = 1.0

terminal, devsim, qt_version = sys.argv[1:4]
# From Qt 6.8 the terminal tells its status and new lines as announcements, before as
# notifications.
ANNOUNCES = tuple(int(n) for n in qt_version.split(".")[:2]) >= (6, 8)


def tells(text, what):
    """Whether an utterance says what, as a notification or not: Orca 43 says the status
    without the role, 48 with it."""
    return text.removeprefix(NOTIFICATION + " ").startswith(what)


def press(name, predicate=lambda text: True, seconds=5):
    """Presses a key; the first utterance after it that the predicate takes, and how soon: what
    the terminal tells meanwhile is no answer to a key."""
    pressed = time.time()
    key(name)
    heard = wait_for_speech(pressed, predicate, seconds, answers_only=True)
    return (heard[1], heard[0] - pressed) if heard else (None, None)


def run_terminal(scenario):
    return start([devsim, "--scenario", scenario, "--", terminal], "terminal-%s.log" % scenario)


def check_told_as_is(what):
    """With announcements, what the terminal told this Orca is said as it is: no utterance with
    "notification" before it, and what is given heard as an announcement."""
    if not ANNOUNCES:
        return
    spoken = read_log()[0]
    check(not [u.text for u in spoken if u.text.startswith(NOTIFICATION)],
          "Orca says no \"%s\" before what the terminal tells: %r"
          % (NOTIFICATION, [u.text for u in spoken if u.text.startswith(NOTIFICATION)][:3]))
    check(any(u.told and what in u.text and not u.text.startswith(NOTIFICATION) for u in spoken),
          "%r is heard as an announcement" % what)


try:
    begin()
    orca = start_orca("replug")

    # A device that goes and comes every few seconds and prints a line every 250 ms.
    session = run_terminal("replug")
    try:
        focus_speech = focus_log(time.time())
        print("focus into the log:", focus_speech)
        check(focus_speech is not None and any("replug demo: line" in s for s in focus_speech),
              "focus into the log is announced with its current line")
        since = time.time()
        check(wait_for_speech(since, lambda t: tells(t, NOT_CONNECTED), 10) is not None,
              "\"%s\" is heard when the device goes" % NOT_CONNECTED)
        check(wait_for_speech(since, lambda t: tells(t, CONNECTED), 10) is not None,
              "\"%s\" is heard when it comes back" % CONNECTED)
        check(wait_for_speech(since, lambda t: "replug demo: line" in t, 15) is not None,
              "the device's new lines are heard")
        check_told_as_is(NOT_CONNECTED)

        # Review while the device prints: flat review's previous line, twice, then its
        # current line, which must still be the one it went to.
        line_like = lambda t: "replug demo: line" in t or SPOKEN_FILLERS.search(t)
        first, first_time = press("KP_Home", line_like)
        second, second_time = press("KP_Home", line_like)
        time.sleep(2)
        again, again_time = press("KP_Up", line_like)
        print("flat review:", first, "|", second, "|", again)
        check(first is not None and second is not None and first != second,
              "flat review goes up a line at a time while the device prints")
        check(again == second, "and keeps its place: %r" % again)
        times = [t for t in (first_time, second_time, again_time) if t is not None]
        check(len(times) == 3 and max(times) <= LONGEST_ANSWER,
              "each review key answered within %.1f s: %s" % (LONGEST_ANSWER, times))
        key("KP_Add")  # say all from where the user is, ended by the next key
        time.sleep(2)
        # Until say all has ended Orca presents no move of the caret, and it ends some time
        # after the key that ends it: that key is one that moves nothing.
        key("Control_L")
        time.sleep(1.5)
        up, up_time = press("Up", line_like)
        print("arrow up:", up, up_time)
        check(up is not None and up_time <= LONGEST_ANSWER,
              "the arrow key reads a line within %.1f s" % LONGEST_ANSWER)
        time.sleep(3)
        check(not [u for u in said_since(time.time() - 2) if u.text == up],
              "and the line is not said again as the device prints")
    finally:
        close(session)

    # A device that streams, heard for 15 s with the log's focus.
    stop(orca)
    orca = start_orca("stream")
    session = run_terminal("stream")
    try:
        check(focus_log(time.time()) is not None, "focus into the streaming log is announced")
        since = time.time()
        time.sleep(STREAM_SECONDS)
        until = time.time()
        spoken, waits = read_log()
        stream_speech = [u.text for u in spoken if since <= u.when < until]
        characters = sum(len(s) for s in stream_speech)
        window_waits = [w for q, w in waits if since <= q < until]
        longest = max(window_waits, default=0)
        print("stream: %d utterances, %d characters in %d s, longest queue wait %.3f s of %d "
              "events" % (len(stream_speech), characters, STREAM_SECONDS, longest,
                          len(window_waits)))
        for s in stream_speech[:6]:
            print("   ", s)
        check(stream_speech and any("stream: seq=" in s for s in stream_speech),
              "the stream is heard")
        # What is given in 15 s can be said in about 15 s: one announcement may run over.
        check(characters <= CHARACTERS_PER_SECOND * STREAM_SECONDS + 100,
              "what Orca was given to say in %d s takes no longer to say (%d characters)"
              % (STREAM_SECONDS, characters))
        check(window_waits and longest <= LONGEST_WAIT,
              "no event waited more than %.1f s in Orca's queue (%.3f s)" % (LONGEST_WAIT,
                                                                             longest))
        check_told_as_is("stream: seq=")
        reviewed, review_time = press("KP_Up")
        print("review in the stream:", reviewed, review_time)
        check(reviewed is not None and review_time <= LONGEST_ANSWER,
              "a review key in the stream answered within %.1f s" % LONGEST_ANSWER)
    finally:
        close(session)
finally:
    end()

finish()
