#!/usr/bin/env python3
"""Every crash point of an apply, a removal, and a removal followed by an
apply is finished by the next run.

    crash_test.py --crash PATCHER_CRASH --patcher PATCHER --mkpatch MKPATCH
                  [--third N | --long] [--seed S] [--only TEXT] [--show N]

PATCHER_CRASH is patcher with the test builds' fault hooks
(tests/fault_hooks.cpp): with KIT_CRASH_AT=N it ends as if killed at its Nth
write, rename, delete, cut or new file, with KIT_CRASH_TEAR=1 after writing
half of that write's bytes. For
every N of each action, torn and not, one run of PATCHER answered y must then
leave the folder byte for byte as the uninterrupted action leaves it, and end
with its status.

Interrupted twice and three times: for "shapes" and the fixtures of
crash_shapes.py named in AGAIN, the run after each crash point is itself
crashed at every one of its points, torn and not (until it ends by itself),
and one more run must leave the folder right. By default (--third 20) a
sample of 20 of the states that these second crashes leave, drawn with
--seed, is crashed a third time at every point of its finishing run, each
then finished by one more run; --long crashes every one of them a third
time, the full sweep (long: the square of the crash points of each action).
Each action's line counts the wrong cases by the number of crashes, and how
many of those after two or three came from a state that one run finished
right.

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
others'. Then the fixtures of crash_shapes.py, each with its own actions:
shapes in which the folder alone does not tell where a run stopped.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

from crash_shapes import SMALL, check_reports, shape_fixtures
from crash_support import difference, pattern, read_folder, render_patch, run_patcher, write_folder
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

CRASHED = 77
# The fixtures whose finishing runs are crashed too, at every point, and
# (a drawn sample, or with --long all) a third time.
AGAIN = ("shapes", "hidden step", "hidden series", "out of order", "overlap",
         "cut and append", "redone cut")
THIRD_SAMPLE = 20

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


def run_crashed(crash, folder, n, tear):
    """A run of the crash build ended at its nth operation; its status."""
    env = dict(os.environ, KIT_CRASH_AT=str(n), KIT_CRASH_TEAR=tear)
    return subprocess.run([crash], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env).returncode


def complete_state(patcher, start, fixture=None, action=None):
    """What an uninterrupted run answered y leaves: its status and folder."""
    with tempfile.TemporaryDirectory() as folder:
        write_folder(folder, start)
        status, out = run_patcher(patcher, folder)
        if fixture is None:
            reports = [line for line in out.splitlines()
                       if any(report in line for report in REPORTS)
                       and line not in EXPECTED_REPORTS]
            wrong = "%r" % reports if reports else None
        else:
            wrong = check_reports(fixture, action, out)
        if status != 0 or wrong:
            sys.exit("crash_test: the uninterrupted run ended with %d: %s\n%r"
                     % (status, wrong, out))
        return status, read_folder(folder)


def count_operations(crash, folder, start):
    write_folder(folder, start)
    env = dict(os.environ, KIT_CRASH_COUNT="1")
    result = subprocess.run([crash], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, check=True)
    return int(result.stderr.split(b"operations: ")[-1])


class Action:
    def __init__(self, label, start, fixture=None, again=False):
        self.label, self.start, self.fixture, self.again = label, start, fixture, again


def build_actions(mkpatch, patcher):
    actions = []
    for fixture, original, make_first, make_second in (
            ("records", ORIGINAL, first_patch, second_patch),
            ("shapes", SHAPES_ORIGINAL, shapes_first_patch, shapes_second_patch),
            ("patched again", {"GAME.EXE": GAME}, patched_again_first, patched_again_second)):
        first = render_patch(mkpatch, make_first())
        second = render_patch(mkpatch, make_second())
        clean = dict(original, **{"01.PAT": first})
        _, applied = complete_state(patcher, clean)
        both = dict(applied, **{"02.PAT": second})
        again = fixture in AGAIN
        actions += [Action(fixture + ": apply", clean, again=again),
                    Action(fixture + ": removal", applied, again=again),
                    Action(fixture + ": removal and apply", both, again=again)]
    for fixture in shape_fixtures(SMALL):
        clean = dict(fixture.original, **{"01.PAT": render_patch(mkpatch, fixture.first)})
        starts = {"apply": clean}
        if "removal" in fixture.actions or "removal and apply" in fixture.actions:
            _, starts["removal"] = complete_state(patcher, clean, fixture, "apply")
        if fixture.second is not None:
            starts["removal and apply"] = dict(
                starts["removal"], **{"02.PAT": render_patch(mkpatch, fixture.second)})
        for action in fixture.actions:
            actions.append(Action("%s: %s" % (fixture.name, action), starts[action], fixture,
                                  fixture.name in AGAIN))
    return actions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--crash", required=True)
    parser.add_argument("--patcher", required=True)
    parser.add_argument("--mkpatch", required=True)
    parser.add_argument("--only", metavar="TEXT",
                        help="the actions whose label holds TEXT, alone")
    parser.add_argument("--third", type=int, default=THIRD_SAMPLE,
                        help="of the states that a second crash leaves, how many per "
                             "action (drawn with --seed) get a third crash at every point")
    parser.add_argument("--long", action="store_true",
                        help="every one of them gets a third crash: the full sweep")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--show", type=int, default=5, help="failures listed per action")
    args = parser.parse_args()
    crash, patcher = os.path.abspath(args.crash), os.path.abspath(args.patcher)
    actions = [action for action in build_actions(args.mkpatch, patcher)
               if args.only is None or args.only in action.label]
    failed = passed = 0
    work = tempfile.mkdtemp(prefix="crash-")
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        for action in actions:
            status, files = complete_state(patcher, action.start, action.fixture,
                                           action.label.split(": ")[-1])
            sweep = Sweep(crash, patcher, folder, action, status, files)
            total = count_operations(crash, folder, action.start)
            sweep.crash_each(total)
            if action.again:
                rng = random.Random("%d:%s" % (args.seed, action.label))
                sweep.crash_twice(rng, None if args.long else args.third)
            print("%s %s: %d crash points, %d of the next runs finished an interrupted action; "
                  "crashed %s" % ("FAIL" if sweep.failures else "ok  ", action.label, total,
                                  sweep.finished, sweep.summary()))
            for failure in sweep.failures[:args.show]:
                print("  " + failure)
            if len(sweep.failures) > args.show:
                print("  ... and %d more (--show)" % (len(sweep.failures) - args.show))
            failed += len(sweep.failures)
            passed += sum(sweep.cases) - len(sweep.failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


class Sweep:
    """The crash points of one action, and the states they leave."""

    def __init__(self, crash, patcher, folder, action, status, files):
        self.crash, self.patcher, self.folder = crash, patcher, folder
        self.action, self.status, self.files = action, status, files
        self.failures = []
        # By the number of crashes before the last run: cases, and how many
        # of them ended wrong.
        self.cases, self.wrong = [0, 0, 0], [0, 0, 0]
        # Of those wrong, the ones whose state before the last crash was
        # finished right: the faults of a crash during a finishing run.
        self.fresh = [0, 0, 0]
        self.finished = 0
        # (n, tear) of the first crash -> the folder it leaves, and whether
        # the run after it finished it right
        self.crashed = {}

    def crash_run(self, start, n, tear, label):
        """The folder after a run from start crashed at n, or None when the
        run ended by itself (its own end then already checked)."""
        write_folder(self.folder, start)
        status = run_crashed(self.crash, self.folder, n, tear)
        if status == CRASHED:
            return read_folder(self.folder)
        if start is self.action.start:
            self.failures.append("%s: the crash run ended with %d" % (label, status))
            self.cases[0] += 1
            self.wrong[0] += 1
        return None

    def finish(self, state, label, crashes, fresh=False):
        """One run answered y on state must leave the uninterrupted run's
        folder and status; its output, and whether it did. fresh: the state
        before the last crash was finished right."""
        self.cases[crashes - 1] += 1
        write_folder(self.folder, state)
        status, out = run_patcher(self.patcher, self.folder)
        wrong = difference(self.files, read_folder(self.folder))
        if status != self.status or wrong:
            self.wrong[crashes - 1] += 1
            self.fresh[crashes - 1] += fresh
            self.failures.append("%s: the next run (status %d, not %d) left %s\n%s" % (
                label, status, self.status, wrong or "the folder complete",
                out.decode("latin-1")[-600:]))
            return out, False
        return out, True

    def crash_each(self, total):
        for n in range(1, total + 1):
            for tear in ("0", "1"):
                label = "%s, operation %d of %d%s" % (self.action.label, n, total,
                                                      ", torn" if tear == "1" else "")
                state = self.crash_run(self.action.start, n, tear, label)
                if state is not None:
                    out, right = self.finish(state, label, 1)
                    self.crashed[n, tear] = state, right
                    self.finished += b"interrupted" in out

    def crash_after(self, state, label, crashes, fresh):
        """The run that finishes state, crashed at each of its points until
        it ends by itself, each crash finished by one more run; the states
        that the crashes left, with their labels and whether they were
        finished right."""
        states = []
        n = 1
        while True:
            for tear in ("0", "1"):
                again = self.crash_run(state, n, tear, label)
                if again is None:
                    return states
                where = "%s; then %d%s" % (label, n, ", torn" if tear == "1" else "")
                _, right = self.finish(again, where, crashes, fresh)
                states.append((again, where, right))
            n += 1

    def crash_twice(self, rng, sample):
        """Every first crash's finishing run crashed at every point; of the
        states left, all (sample None) or a drawn sample crashed a third
        time at every point."""
        seconds = []
        for (n, tear), (state, right) in sorted(self.crashed.items()):
            label = "%s, operation %d%s" % (self.action.label, n, ", torn" if tear == "1" else "")
            seconds += self.crash_after(state, label, 2, right)
        if sample is not None and sample < len(seconds):
            seconds = rng.sample(seconds, sample)
        for state, label, right in seconds:
            self.crash_after(state, label, 3, right)

    def summary(self):
        parts = []
        for crashes, word in enumerate(("once", "twice", "three times")):
            if self.cases[crashes]:
                parts.append("%s %d of %d wrong" % (word, self.wrong[crashes],
                                                    self.cases[crashes]))
                if crashes:
                    parts[-1] += " (%d after a state finished right)" % self.fresh[crashes]
        return ", ".join(parts)


if __name__ == "__main__":
    sys.exit(main())
