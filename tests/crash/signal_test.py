#!/usr/bin/env python3
"""patcher ends a walk only between two records when it is asked to stop.

    signal_test.py --bindir DIR --write-patch PATH

For SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal), sent while an apply and while a removal of
a patch of 100,000 replace records runs: the run ends with the interrupted
line and status 2, the line before it is a whole progress line, and the
folder holds exactly the records that the run reported as carried out (the
first k replaced, or the first k put back) and the run's intent file PATCHER.RUN. Then one
more run answered y finishes what was interrupted and deletes the intent file.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

from crash_support import (INTERRUPTED_LINE, INTERRUPTED_STATUS, difference, pattern,
                           read_folder, render_patch, report, run_patcher, write_folder)
from scenario import inplace, patch, replace

RECORDS = 100000
SIZE = 2 << 20
STEP = SIZE // RECORDS


def fixture(write_patch):
    game = pattern(SIZE, 7)
    records = []
    changed = bytearray(game)
    for i in range(RECORDS):
        at = i * STEP
        new = bytes(b ^ 0x55 for b in game[at:at + 4])
        records.append(replace(at, game[at:at + 4], new))
        changed[at:at + 4] = new
    return game, bytes(changed), render_patch(write_patch, patch(inplace("GAME.EXE", game, *records)))


def prefix_state(start, end, count):
    """start with its first count records turned into end's bytes."""
    state = bytearray(start)
    for i in range(count):
        at = i * STEP
        state[at:at + 4] = end[at:at + 4]
    return bytes(state)


def interrupt(program, folder, number):
    """Runs patcher answering y and sends the signal once output has come."""
    process = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write(b"y\n")
    process.stdin.close()
    process.stdin = None
    first = process.stdout.read(4096)
    process.send_signal(number)
    rest = process.stdout.read()
    process.wait(timeout=120)
    process.stderr.close()
    return process.returncode, first + rest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", required=True)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.bindir), "patcher")
    game, changed, patch_bytes = fixture(args.write_patch)
    failures, passed = [], 0
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "game")
        for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM),
                             ("SIGHUP", signal.SIGHUP)):
            for action, start, end, word in (("apply", game, changed, b"replacing"),
                                             ("removal", changed, game, b"unreplacing")):
                label = "%s during the %s" % (name, action)
                write_folder(folder, {"GAME.EXE": start, "UP.PAT": patch_bytes})
                status, out = interrupt(program, folder, number)
                lines = out.split(b"\n")
                done = sum(1 for line in lines if line.startswith(b" -> " + word + b" "))
                problems = []
                if status != INTERRUPTED_STATUS:
                    problems.append("status %d" % status)
                if not out.endswith(INTERRUPTED_LINE):
                    problems.append("output ends %r" % out[-120:])
                elif not lines[-3].startswith(b" -> " + word + b" "):
                    problems.append("the line before is %r" % lines[-3])
                if not 0 < done < RECORDS:
                    problems.append("%d records carried out" % done)
                left = read_folder(folder)
                if left.pop("PATCHER.RUN", None) is None:
                    problems.append("no intent file left")
                wrong = difference({"GAME.EXE": prefix_state(start, end, done),
                                    "UP.PAT": patch_bytes}, left)
                if wrong:
                    problems.append("after %d records: %s" % (done, wrong))
                if not problems:
                    status, out = run_patcher(program, folder)
                    wrong = difference({"GAME.EXE": end, "UP.PAT": patch_bytes},
                                       read_folder(folder))
                    if status != 0 or wrong or b"was interrupted; this run finishes it" not in out:
                        problems.append("the next run (status %d) left %s: %r"
                                        % (status, wrong, out[:300]))
                if problems:
                    failures.append(label + ": " + "; ".join(problems))
                else:
                    passed += 1
                    print("ok   %s (%d records carried out)" % (label, done))
    return report(failures, passed)


if __name__ == "__main__":
    sys.exit(main())
