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
# Runs on an X server (xvfb-run) in a session bus of its own (dbus-run-session); a new Orca for
# each run of the terminal, each in a PID namespace of its own (Orca refuses to start beside
# another Orca of the same user).
# Usage: orca_test.py TERMINAL DEVSIM QT_VERSION   (the Qt the terminal was built with)
import collections
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from systemtest import check, check_ended, failures, finish, own_runtime_for_services

TITLE = "Perlatix Debug Terminal"
CONNECTED = "Устройство подключено"
NOT_CONNECTED = "Устройство не подключено!"
LOG_NAME = "Лог устройства"
# Orca says an object's role before its text; a notification's before what it tells.
NOTIFICATION = "notification"
# An announcement's block in Orca's debug log, which 48 says as it is.
ANNOUNCEMENT = re.compile(r"^vvvvv START .* OBJECT EVENT OBJECT:ANNOUNCEMENT ")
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
work = tempfile.mkdtemp(prefix="perlatix-orca-")
runtime = os.path.join(work, "runtime")
os.mkdir(runtime, 0o700)
own_runtime_for_services(runtime)
home = os.path.join(work, "home")
os.makedirs(os.path.join(home, "orca"))
environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
# Qt's AT-SPI bridge keeps a copy of each key event until the screen reader answers for it, and
# a busy Orca may not have answered when the terminal exits: that copy, 88 bytes in Qt's own
# library, is no leak of ours. Only here, under LeakSanitizer, is it let through.
lsan = environment.get("LSAN_OPTIONS", "")
if lsan:
    options = dict(o.split("=", 1) for o in lsan.split(":") if "=" in o)
    suppressions = os.path.join(work, "lsan.supp")
    with open(suppressions, "w") as out:
        if "suppressions" in options:
            with open(options["suppressions"]) as common:
                out.write(common.read())
        out.write("leak:libQt6Gui.so\n")
    options["suppressions"] = suppressions
    environment["LSAN_OPTIONS"] = ":".join("%s=%s" % o for o in options.items())
# The debug log of the Orca that runs now: each run of the terminal has an Orca of its own.
orca_log = None
started = []


def start(command, log_name, **options):
    with open(os.path.join(work, log_name), "w") as log:
        process = subprocess.Popen(command, env=environment, stdout=log,
                                   stderr=subprocess.STDOUT, **options)
    started.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# Speech that goes nowhere: speech-dispatcher with espeak-ng and ALSA's null device.
speechd = os.path.join(work, "speechd")
os.makedirs(os.path.join(speechd, "modules"))
with open(os.path.join(speechd, "speechd.conf"), "w") as conf:
    conf.write('AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
               'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
               'DefaultModule espeak-ng\nLogDir "%s"\n' % os.path.join(work, "speechd-log"))
shutil.copy("/etc/speech-dispatcher/modules/espeak-ng.conf", os.path.join(speechd, "modules"))
# Orca's debug log a line at a time, braille off.
with open(os.path.join(home, "orca", "orca-customizations.py"), "w") as custom:
    custom.write("import orca.debug\nif orca.debug.debugFile:\n"
                 "    orca.debug.debugFile.reconfigure(line_buffering=True)\n"
                 "import orca.settings\norca.settings.enableBraille = False\n")

# Each utterance, and the queue's waits, from Orca's debug log; told: what the terminal told
# (a notification or an announcement), not Orca's answer to a key or a focus. Orca 43 writes
# an utterance as 'text'{voice}, with its lines as they are; 48 as 'text' {voice}, its lines
# indented. 43 pairs an event's "Queueing" with its "Dequeued" by their text; 48 numbers them
# ("Queued ... counter: N", "Dequeued ... counter: N").
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - (.*)$")
Utterance = collections.namedtuple("Utterance", "when text told")


def seconds_of(match):
    today = datetime.datetime.now().replace(hour=int(match[1]), minute=int(match[2]), second=0,
                                            microsecond=0)
    return today.timestamp() + float(match[3])


def read_log():
    spoken, waits = [], []
    queued = collections.defaultdict(collections.deque)
    try:
        with open(orca_log, encoding="utf-8", errors="replace") as log:
            lines = log.read().split("\n")
    except FileNotFoundError:
        return spoken, waits
    announcing = False
    for i, line in enumerate(lines):
        if line.startswith(("vvvvv START ", "^^^^^ FINISHED ")):
            announcing = bool(ANNOUNCEMENT.match(line))
        match = STAMP.match(line)
        if not match:
            continue
        when, text = seconds_of(match), match[4]
        if text.startswith("SPEECH OUTPUT: '"):
            # An utterance may go on over the lines that follow, up to the closing quote.
            said = text[len("SPEECH OUTPUT: '"):]
            j = i + 1
            while j < len(lines) and lines[j] and not STAMP.match(lines[j]):
                said += "\n" + lines[j].strip()
                j += 1
            said = re.sub(r"'\s*[\[{].*$|'\s*$", "", said, flags=re.S).rstrip()
            # Orca 48 says a notification's role as an utterance of its own, 43 with its text:
            # one utterance here, as 43 has it.
            if spoken and spoken[-1].text == NOTIFICATION:
                spoken[-1] = Utterance(spoken[-1].when, NOTIFICATION + " " + said, True)
            else:
                told = announcing or said.startswith(NOTIFICATION + " ")
                spoken.append(Utterance(when, said, told))
            continue
        event = re.match(r"EVENT MANAGER: (Queueing|Queued|Dequeued) (.*)$", text)
        if not event:
            continue
        counter = re.search(r"counter: (\d+)", event[2])
        key = counter[1] if counter else event[2]
        if event[1] in ("Queueing", "Queued"):
            queued[key].append(when)
        elif queued[key]:
            queued_at = queued[key].popleft()
            waits.append((queued_at, when - queued_at))
    return spoken, waits


def said_since(since):
    return [u for u in read_log()[0] if u.when >= since]


def wait_for_speech(since, predicate, seconds, answers_only=False):
    """The first utterance since then whose text the predicate takes, as (time, text); with
    answers_only, none the terminal told."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        for when, text, told in said_since(since):
            if predicate(text) and not (answers_only and told):
                return when, text
        time.sleep(0.1)
    return None


def tells(text, what):
    """Whether an utterance says what, as a notification or not: Orca 43 says the status
    without the role, 48 with it."""
    return text.removeprefix(NOTIFICATION + " ").startswith(what)


def key(name):
    subprocess.run(["xdotool", "key", name], env=environment, check=False)


def press(name, predicate=lambda text: True, seconds=5):
    """Presses a key; the first utterance after it that the predicate takes, and how soon: what
    the terminal tells meanwhile is no answer to a key."""
    pressed = time.time()
    key(name)
    heard = wait_for_speech(pressed, predicate, seconds, answers_only=True)
    return (heard[1], heard[0] - pressed) if heard else (None, None)


def run_terminal(scenario):
    return start([devsim, "--scenario", scenario, "--", terminal], "terminal-%s.log" % scenario)


def close(session):
    # The window manager closes the active window as a user's Alt+F4 does.
    key("alt+F4")
    check_ended(session)


def focus_log(since):
    """Tabs from the switch into the log; what Orca said in the second after it."""
    if not wait_for_speech(since, lambda t: "hex/text" in t, 30):
        return None
    time.sleep(1)
    pressed = time.time()
    key("Tab")
    heard = wait_for_speech(pressed, lambda t: t.startswith(LOG_NAME), 10)
    if not heard:
        return None
    time.sleep(1)
    return [u.text for u in said_since(heard[0]) if u.when - heard[0] < 1]


# Orca refuses to start while the same user runs another Orca anywhere: a PID namespace of
# its own (as root; else in a user namespace that maps the user to itself), which ends with it.
isolate = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
if os.getuid() != 0:
    isolate[1:1] = ["--user", "--map-current-user"]


def check_told_as_is(what):
    """With announcements, what the terminal told this Orca is said as it is: no utterance with
    "notification" before it, and what is given heard as an announcement."""
    if not ANNOUNCES:
        return
    spoken = read_log()[0]
    check(not [u.text for u in spoken if u.text.startswith(NOTIFICATION)],
          "Orca says no \"%s\" before what the terminal tells: %r"
          % (NOTIFICATION, [u.text for u in spoken if u.text.startswith(NOTIFICATION)][:3]))
    check(any(u.told and what in u.text for u in spoken), "%r is heard as an announcement" % what)


def start_orca(run):
    """A new Orca with a debug log of its own. Orca 48 keeps the objects of an application that
    has gone by their addresses and takes a later application's objects at those addresses for
    dead, ignoring them: each run of the terminal gets a screen reader that has seen no other."""
    global orca_log
    orca_log = os.path.join(work, "orca-%s.log" % run)
    orca = start(isolate + ["orca", "-u", os.path.join(home, "orca"), "--debug-file", orca_log],
                 "orca-%s.out" % run)
    check(wait_for_speech(0, lambda t: t.startswith("Screen reader on"), 60) is not None,
          "Orca speaks")
    return orca


try:
    start(["openbox"], "openbox.log")
    start(["speech-dispatcher", "-s", "-t", "0", "-C", speechd], "speechd.out")
    time.sleep(1)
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
    for process in reversed(started):
        stop(process)
    if failures:
        print("Orca's log and the others stay in", work)
    else:
        shutil.rmtree(work, ignore_errors=True)

finish()
