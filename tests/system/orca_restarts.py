#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# How often Orca says nothing of a program started again under the same Orca: each program
# given runs RUNS times under one Orca of its own, and in each run the switch is waited for
# and Tab pressed into the log as the Orca test does; it prints which runs were heard. Not a
# test (what it counts is Orca's): the comparison of the terminal with Qt's own text view
# (plainlog) in docs/screen-readers.md. Each program is a command line, split as a shell does.
# Usage, on an X server in a session bus of its own (dbus-run-session -- xvfb-run -a ...):
#   python3 orca_restarts.py RUNS PROGRAM...
#   e.g. python3 orca_restarts.py 8 "devsim --scenario replug -- perlatix-terminal" plainlog
import shlex
import sys
import time

from orcasession import begin, close, end, focus_log, start, start_orca, stop

runs = int(sys.argv[1])
try:
    begin()
    for number, program in enumerate(sys.argv[2:]):
        orca = start_orca("program%d" % number)
        heard = []
        for run in range(runs):
            session = start(shlex.split(program), "program%d-run%d.log" % (number, run))
            try:
                heard.append(focus_log(time.time()) is not None)
            finally:
                close(session)
            time.sleep(1)
        stop(orca)
        print("%s: heard %s, %d of %d unsaid" % (program, heard, heard.count(False), runs),
              flush=True)
finally:
    end()
