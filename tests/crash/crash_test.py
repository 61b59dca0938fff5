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

Two fixtures, each with a first patch (applied, removed) and a second (applied
after the removal of the first). "records" holds every file record type and
every data record type, one file record per file: a file patched in place
with replacements (two of them out of order within one window of the file
layer), a cut and an append at its end; a copy of a file larger than one copy
chunk, replaced in and cut; a rename, replaced in and appended to; an added
file built from three appends. "shapes" names files in several file records:
its first patch copies DATA.DAT to DATA.BAK with an append on the copy,
patches the program in place and then copies it with its length kept (the
copy's records on bytes that the in-place records leave alone, since the
check before the apply reads the folder as it was), renames a data file onto
an empty file and cuts it, adds a file, and last gives DATA.DAT an append;
its second patches DATA.DAT in place and then copies it, copies the program
before it patches it in place with a cut and an append, and renames a file
onto another empty file. "patched again" patches the program in place in
three records on different bytes, the last one's on both sides of the
others'.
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

SMALL_DATA = pattern(30000, 14)
MAP = pattern(9000, 15)
# LEVEL2.DAT and EMPTY.DAT are the empty files that renames land on.
SHAPES_ORIGINAL = {"GAME.EXE": GAME, "DATA.DAT": SMALL_DATA, "LEVEL.DAT": LEVEL,
                   "MAP.DAT": MAP, "LEVEL2.DAT": b"", "EMPTY.DAT": b""}


def changed(data, at, size, seed):
    return bytes(b ^ (0x21 + seed) for b in data[at:at + size])


def replaced(data, spots, seed):
    """data with each (offset, size) of spots changed."""
    out = bytearray(data)
    for at, size in spots:
        out[at:at + size] = changed(data, at, size, seed)
    return bytes(out)


def replacements(data, spots, seed):
    return [replace(at, data[at:at + size], changed(data, at, size, seed)) for at, size in spots]


def shapes_first_patch():
    game_spots = [(100, 16), (10000, 700), (36000, 10)]
    new_game = replaced(GAME, game_spots, 1)
    return patch(
        copy("DATA.DAT", "DATA.BAK", SMALL_DATA, append(30000, pattern(1300, 61))),
        inplace("GAME.EXE", GAME, *replacements(GAME, game_spots, 1)),
        # The copy takes the patched program; its records stay off the bytes
        # that the in-place records change.
        copy("GAME.EXE", "GAME.OLD", new_game,
             *replacements(new_game, [(200, 8), (20000, 40)], 3),
             truncate(38000, new_game[38000:])),
        rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, *replacements(LEVEL, [(10, 4)], 1),
               truncate(11000, LEVEL[11000:])),
        inplace("MAP.DAT", MAP, *replacements(MAP, [(3000, 1100)], 1), truncate(8000, MAP[8000:])),
        add("NEW.DAT", append(0, pattern(1500, 63)), append(1500, pattern(700, 64))),
        inplace("DATA.DAT", SMALL_DATA, append(30000, pattern(900, 65))))


def shapes_second_patch():
    data_spots = [(50, 30), (29000, 1000)]
    new_data = replaced(SMALL_DATA, data_spots, 2)
    return patch(
        inplace("DATA.DAT", SMALL_DATA, *replacements(SMALL_DATA, data_spots, 2)),
        copy("DATA.DAT", "DATA3.DAT", new_data, *replacements(new_data, [(5000, 16)], 4),
             append(30000, pattern(2000, 71))),
        copy("GAME.EXE", "GAME.BAK", GAME, *replacements(GAME, [(7000, 8)], 5)),
        rename("MAP.DAT", "EMPTY.DAT", MAP, append(9000, pattern(600, 72))),
        inplace("GAME.EXE", GAME, *replacements(GAME, [(5000, 700)], 2),
                truncate(39000, GAME[39000:]), append(39000, pattern(1200, 73))),
        add("MORE.DAT", append(0, pattern(5000, 74))))


def patched_again_first():
    # GAME.EXE patched in place in three records, each on bytes that the
    # others leave alone; the last one's records on both sides of the
    # others'.
    return patch(
        add("NEW.DAT", append(0, pattern(1000, 81))),
        inplace("GAME.EXE", GAME, *replacements(GAME, [(100, 16), (10000, 700)], 1)),
        inplace("GAME.EXE", GAME, *replacements(GAME, [(30000, 4)], 2)),
        inplace("GAME.EXE", GAME, *replacements(GAME, [(50, 8), (20000, 30), (39000, 10)], 3)))


def patched_again_second():
    return patch(inplace("GAME.EXE", GAME, *replacements(GAME, [(5000, 40)], 4),
                         append(40000, pattern(300, 82))))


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


# The reports of a record that did not fit, which an uninterrupted run of
# these patches never prints but for this one: GAME.EXE's truncation and
# append at one offset come off in the patch's order, so the untruncation
# writes over the appended bytes before their record looks for them.
REPORTS = (b"did not match", b"not found", b"size mismatch", b"already exists")
EXPECTED_REPORTS = [b"patched data did not match in file ./GAME.EXE at offset 36000"]


def complete_state(patcher, start):
    """What an uninterrupted run answered y leaves."""
    with tempfile.TemporaryDirectory() as folder:
        write_folder(folder, start)
        status, out = run_patcher(patcher, folder)
        reports = [line for line in out.splitlines()
                   if any(report in line for report in REPORTS) and line not in EXPECTED_REPORTS]
        if status != 0 or reports:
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
    actions = []
    for fixture, original, make_first, make_second in (
            ("records", ORIGINAL, first_patch, second_patch),
            ("shapes", SHAPES_ORIGINAL, shapes_first_patch, shapes_second_patch),
            ("patched again", {"GAME.EXE": GAME}, patched_again_first, patched_again_second)):
        first = render_patch(args.mkpatch, make_first())
        second = render_patch(args.mkpatch, make_second())
        clean = dict(original, **{"01.PAT": first})
        applied = complete_state(patcher, clean)
        both = dict(applied, **{"02.PAT": second})
        actions += [(fixture + ": apply", clean), (fixture + ": removal", applied),
                    (fixture + ": removal and apply", both)]

    failures, passed = [], 0
    work = tempfile.mkdtemp(prefix="crash-")
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        for action, start in actions:
            expected = complete_state(patcher, start)
            total = count_operations(crash, folder, start)
            finished, failed_before = 0, len(failures)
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
            print("%s %s: %d crash points, %d of the next runs finished an interrupted "
                  "action" % ("FAIL" if len(failures) > failed_before else "ok  ", action, total,
                              finished))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, passed)


if __name__ == "__main__":
    sys.exit(main())
