# SPDX-License-Identifier: MIT
# A session with the real screen reader Orca for the system tests: Orca, its own
# speech-dispatcher (audio to ALSA's null device) and a window manager on the test's X server,
# and what Orca speaks and when its events were queued and handled, from its debug log. To be
# run on an X server (xvfb-run) in a session bus of its own (dbus-run-session); a new Orca for
# each program's run, each in a PID namespace of its own (Orca refuses to start beside another
# Orca of the same user). Its folder is removed at the end unless a check failed.
import collections
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import time

from systemtest import check, check_ended, failures, own_runtime_for_services

LOG_NAME = "Лог устройства"
# Orca says an object's role before its text; a notification's before what it tells.
NOTIFICATION = "notification"
# An announcement's block in Orca's debug log, which 48 says as it is.
ANNOUNCEMENT = re.compile(r"^vvvvv START .* OBJECT EVENT OBJECT:ANNOUNCEMENT ")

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


def key(name):
    subprocess.run(["xdotool", "key", name], env=environment, check=False)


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


def start_orca(run):
    """A new Orca with a debug log of its own, the one read_log reads from now on. Orca 48 takes
    some objects of a program started again under it for dead (docs/screen-readers.md): the
    Orca test gives each run of the terminal a screen reader that has seen no other."""
    global orca_log
    orca_log = os.path.join(work, "orca-%s.log" % run)
    orca = start(isolate + ["orca", "-u", os.path.join(home, "orca"), "--debug-file", orca_log],
                 "orca-%s.out" % run)
    check(wait_for_speech(0, lambda t: t.startswith("Screen reader on"), 60) is not None,
          "Orca speaks")
    return orca


def begin():
    """The window manager and the speech-dispatcher, before any Orca."""
    start(["openbox"], "openbox.log")
    start(["speech-dispatcher", "-s", "-t", "0", "-C", speechd], "speechd.out")
    time.sleep(1)


def end():
    """Ends everything started; the folder stays for a look when a check failed."""
    for process in reversed(started):
        stop(process)
    if failures:
        print("Orca's log and the others stay in", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
