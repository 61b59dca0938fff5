#!/usr/bin/env python3
"""Every crash point of an apply, a removal, and a removal followed by an
apply is finished by the next run.

    crash_test.py --crash PATCHER_CRASH --patcher PATCHER --mkpatch MKPATCH

PATCHER_CRASH is patcher with the test builds' fault hooks
(tests/fault_hooks.cpp): with KIT_CRASH_AT=N it ends as if killed at its Nth
write, rename, delete, cut or new file, with KIT_CRASH_TEAR=1 after writing
half of that write's bytes. For
every N of each action, torn and not, one run of PATCHER answered y must then
leave the folder byte for byte as the uninterrupted action leaves it.

The patches hold every file record type and every data record type: a file
patched in place with replacements (two of them out of order within one
window of the file layer), a cut and an append at its end; a copy of a file
larger than one copy chunk, replaced in and cut; a rename, replaced in and
appended to; an added file built from three appends.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from crash_support import (difference, pattern, read_folder, render_patch, report, run_patcher,
                           write_folder)
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

CRASHED = 77

GAME = pattern(40000, 11)
DATA = pattern(150000, 12)
LEVEL = pattern(20000, 13)
ORIGINAL = {"GAME.EXE": GAME, "DATA.DAT": DATA, "LEVEL.DAT": LEVEL}


def changed(data, at, size, seed):
    return bytes(b ^ (0x21 + seed) for b in data[at:at + size])


def first_patch():
    return patch(
        inplace("GAME.EXE", GAME,
                replace(100, GAME[100:108], changed(GAME, 100, 8, 1)),
                replace(20000, GAME[20000:20008], changed(GAME, 20000, 8, 1)),
                replace(30000, GAME[30000:30016], changed(GAME, 30000, 16, 1)),
                replace(30100, GAME[30100:30116], changed(GAME, 30100, 16, 1)),
                replace(30050, GAME[30050:30066], changed(GAME, 30050, 16, 1)),
                truncate(36000, GAME[36000:]),
                append(36000, pattern(3000, 21))),
        copy("DATA.DAT", "DATA2.DAT", DATA,
             replace(70000, DATA[70000:70016], changed(DATA, 70000, 16, 1)),
             truncate(140000, DATA[140000:])),
        rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL,
               replace(10, LEVEL[10:14], changed(LEVEL, 10, 4, 1)),
               append(20000, pattern(500, 22))),
        add("NEW.DAT", append(0, pattern(3000, 23)), append(3000, pattern(3000, 24)),
            append(6000, pattern(100, 25))))


def second_patch():
    return patch(
        inplace("GAME.EXE", GAME,
                replace(200, GAME[200:232], changed(GAME, 200, 32, 2)),
                append(40000, pattern(1000, 31))),
        copy("DATA.DAT", "DATA3.DAT", DATA,
             replace(100000, DATA[100000:100008], changed(DATA, 100000, 8, 2))),
        add("MORE.DAT", append(0, pattern(70000, 32))))


def complete_state(patcher, start):
    """What an uninterrupted run answered y leaves."""
    with tempfile.TemporaryDirectory() as folder:
        write_folder(folder, start)
        status, out = run_patcher(patcher, folder)
        if status != 0:
            sys.exit("crash_test: the uninterrupted run ended with %d: %r" % (status, out))
        return read_folder(folder)


def count_operations(crash, folder, start):
    write_folder(folder, start)
    env = dict(os.environ, KIT_CRASH_COUNT="1")
    result = subprocess.run([crash], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, check=True)
    return int(result.stderr.split(b"operations: ")[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--crash", required=True)
    parser.add_argument("--patcher", required=True)
    parser.add_argument("--mkpatch", required=True)
    args = parser.parse_args()
    crash, patcher = os.path.abspath(args.crash), os.path.abspath(args.patcher)
    first = render_patch(args.mkpatch, first_patch())
    second = render_patch(args.mkpatch, second_patch())

    clean = dict(ORIGINAL, **{"01.PAT": first})
    applied = complete_state(patcher, clean)
    both = dict(applied, **{"02.PAT": second})
    actions = [("apply", clean), ("removal", applied), ("removal and apply", both)]

    failures, passed = [], 0
    work = tempfile.mkdtemp(prefix="crash-")
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        for action, start in actions:
            expected = complete_state(patcher, start)
            total = count_operations(crash, folder, start)
            finished = 0
            for n in range(1, total + 1):
                for tear in ("0", "1"):
                    label = "%s, operation %d of %d%s" % (action, n, total,
                                                          ", torn" if tear == "1" else "")
                    write_folder(folder, start)
                    env = dict(os.environ, KIT_CRASH_AT=str(n), KIT_CRASH_TEAR=tear)
                    result = subprocess.run([crash], cwd=folder, input=b"y\n",
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=env)
                    if result.returncode != CRASHED:
                        failures.append("%s: the crash run ended with %d"
                                        % (label, result.returncode))
                        continue
                    status, out = run_patcher(patcher, folder)
                    wrong = difference(expected, read_folder(folder))
                    if status != 0 or wrong:
                        failures.append("%s: the next run (status %d) left %s\n%s"
                                        % (label, status, wrong,
                                           out.decode("latin-1")[-600:]))
                        continue
                    passed += 1
                    finished += b"interrupted" in out
            print("ok   %s: %d crash points, %d of the next runs finished an interrupted "
                  "action" % (action, total, finished))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, passed)


if __name__ == "__main__":
    sys.exit(main())
