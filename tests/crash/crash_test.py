#!/usr/bin/env python3
"""Every crash point of an apply, a removal, and a removal followed by an
apply is finished by the next run.

    crash_test.py --crash PATCHER_CRASH --patcher PATCHER --write-patch WRITE_PATCH
                  [--third N | --long] [--seed S] [--only TEXT] [--show N]
                  [--target TARGET --bindir DIR [--sample N | --every]]
                  [--only LABEL --at POINTS]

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

Finished by another build: PATCHER.RUN records the position in the same
bytes on every system, so a state that the crash build (a host build) leaves
must be finished by the patcher of each build alike. With --target (host,
linux-i386, win32 run under wine, dos run in DOSBox) and --bindir, the
states still come from PATCHER_CRASH and what they must end as from PATCHER
(the uninterrupted host run: its folder byte for byte and its status), but
the run that finishes each is the program of that build, started through
its launcher (tests/launchers), and its output is read with LF line ends.
For dos the folders must hold only names that DOS shows as they are (8.3,
upper case), which every fixture's do, and the second patch of "records"
adds MORE.DAT in two appends of the same bytes (DOS refuses a data record
of 64 KiB or more).

A start of wine or DOSBox costs most of a second, so by default each
fixture gets a sample of --sample N states (what CI runs, with the N that
tests/CMakeLists.txt gives each build), seeded by --seed and the target: N of the crash points (torn or not) of all its actions' runs,
and for the fixtures of AGAIN, after each, none, one or two more (drawn) of
the runs that finish the state: states after one, two or three crashes.
--every finishes every state of the sweep above instead (the third crashes
as --third or --long say), the full run, hours on wine and DOSBox:

    crash_test.py --crash build/host/bin/patcher --patcher build/host/bin/patcher \
        --write-patch build/host/bin/write_patch --target dos --bindir build/dos/bin --every

A wrong state is listed with its action and crash points, which --only
LABEL --at POINTS replays alone (POINTS: the crash point of each run, "t"
when torn, e.g. 7t,3 for operation 7 torn and then operation 3 of the run
after it), with or without --target, printing the finishing run's output.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

from crash_shapes import SMALL, check_reports, shape_fixtures
from crash_support import (TARGETS, Finisher, difference, names_dos_cannot_show, pattern,
                           read_folder, render_patch, run_patcher, write_folder)
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

CRASHED = 77
# The fixtures whose finishing runs are crashed too, at every point, and
# (a drawn sample, or with --long all) a third time.
AGAIN = ("shapes", "hidden step", "hidden series", "out of order", "overlap",
         "cut and append", "redone cut")
THIRD_SAMPLE = 20
# With --target: the states drawn per fixture.
CROSS_SAMPLE = 5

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


MORE = pattern(70000, 32)


def second_patch(dos=False):
    """dos: MORE.DAT, the same bytes, in two appends, since DOS refuses a
    data record of 64 KiB or more."""
    more = [append(0, MORE[:35000]), append(35000, MORE[35000:])] if dos else [append(0, MORE)]
    return patch(
        inplace("GAME.EXE", GAME,
                replace(200, GAME[200:232], changed(GAME, 200, 32, 2)),
                append(40000, pattern(1000, 31))),
        copy("DATA.DAT", "DATA3.DAT", DATA,
             replace(100000, DATA[100000:100008], changed(DATA, 100000, 8, 2))),
        add("MORE.DAT", *more))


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


def operations(crash, folder, start):
    """The operations of the crash build's run from start, or None when
    that run fails (which the host sweep reports)."""
    write_folder(folder, start)
    env = dict(os.environ, KIT_CRASH_COUNT="1")
    result = subprocess.run([crash], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    if result.returncode != 0 or b"operations: " not in result.stderr:
        return None
    return int(result.stderr.split(b"operations: ")[-1])


def crashed_state(crash, folder, start, points):
    """The folder that runs from start leave, each crashed at its point of
    points (n, tear) and each after the first started on what the one before
    left; None where one of them ended by itself."""
    state = start
    for n, tear in points:
        write_folder(folder, state)
        if run_crashed(crash, folder, n, tear) != CRASHED:
            return None
        state = read_folder(folder)
    return state


def format_points(points):
    return ",".join("%d%s" % (n, "t" if tear == "1" else "") for n, tear in points)


def parse_points(text):
    points = []
    for word in text.split(","):
        torn = word.endswith("t")
        points.append((int(word[:-1] if torn else word), "1" if torn else "0"))
    return tuple(points)


def draw_states(crash, folder, actions, rng, count):
    """count states of a fixture's actions, each after a crash point of its
    own (torn or not), drawn from those of all its actions (or all of them,
    when there are fewer): (action, points, state). For an action crashed
    again (AGAIN) the run that finishes it is crashed at a drawn point too,
    and so is the one after it, as drawn (one, two or three crashes)."""
    firsts = [(action, (n, tear)) for action in actions
              for n in range(1, count_operations(crash, folder, action.start) + 1)
              for tear in ("0", "1")]
    drawn = []
    for action, point in rng.sample(firsts, min(count, len(firsts))):
        points = (point,)
        state = crashed_state(crash, folder, action.start, points)
        if state is None:
            sys.exit("crash_test: %s: a run crashed at %s ended by itself"
                     % (action.label, format_points(points)))
        for _ in range(rng.choice((0, 1, 2)) if action.again else 0):
            total = operations(crash, folder, state)
            if total is None:
                break
            point = (rng.randint(1, total), rng.choice("01"))
            after = crashed_state(crash, folder, state, [point])
            if after is None:
                break
            state, points = after, points + (point,)
        drawn.append((action, points, state))
    return drawn


class Action:
    def __init__(self, label, start, fixture=None, again=False):
        self.label, self.start, self.fixture, self.again = label, start, fixture, again


def build_actions(write_patch, patcher, dos=False):
    actions = []
    for fixture, original, make_first, make_second in (
            ("records", ORIGINAL, first_patch, lambda: second_patch(dos)),
            ("shapes", SHAPES_ORIGINAL, shapes_first_patch, shapes_second_patch),
            ("patched again", {"GAME.EXE": GAME}, patched_again_first, patched_again_second)):
        first = render_patch(write_patch, make_first())
        second = render_patch(write_patch, make_second())
        clean = dict(original, **{"01.PAT": first})
        _, applied = complete_state(patcher, clean)
        both = dict(applied, **{"02.PAT": second})
        again = fixture in AGAIN
        actions += [Action(fixture + ": apply", clean, again=again),
                    Action(fixture + ": removal", applied, again=again),
                    Action(fixture + ": removal and apply", both, again=again)]
    for fixture in shape_fixtures(SMALL):
        clean = dict(fixture.original, **{"01.PAT": render_patch(write_patch, fixture.first)})
        starts = {"apply": clean}
        if "removal" in fixture.actions or "removal and apply" in fixture.actions:
            _, starts["removal"] = complete_state(patcher, clean, fixture, "apply")
        if fixture.second is not None:
            starts["removal and apply"] = dict(
                starts["removal"], **{"02.PAT": render_patch(write_patch, fixture.second)})
        for action in fixture.actions:
            actions.append(Action("%s: %s" % (fixture.name, action), starts[action], fixture,
                                  fixture.name in AGAIN))
    return actions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--crash", required=True)
    parser.add_argument("--patcher", required=True)
    parser.add_argument("--write-patch", required=True)
    parser.add_argument("--only", metavar="TEXT",
                        help="the actions whose label holds TEXT, alone")
    parser.add_argument("--third", type=int, default=THIRD_SAMPLE,
                        help="of the states that a second crash leaves, how many per "
                             "action (drawn with --seed) get a third crash at every point")
    parser.add_argument("--long", action="store_true",
                        help="every one of them gets a third crash: the full sweep")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--show", type=int, default=5, help="failures listed per action")
    parser.add_argument("--target", choices=TARGETS,
                        help="finish the states with the patcher of this build, in --bindir")
    parser.add_argument("--bindir")
    parser.add_argument("--sample", type=int, default=CROSS_SAMPLE,
                        help="with --target: the states drawn per fixture")
    parser.add_argument("--every", action="store_true",
                        help="with --target: every state of the sweep, not a sample")
    parser.add_argument("--at", metavar="POINTS",
                        help="with --only LABEL: the one state that these crash points leave")
    args = parser.parse_args()
    if args.target is not None and args.bindir is None:
        parser.error("--target needs --bindir")
    if args.at is not None and args.only is None:
        parser.error("--at needs --only LABEL")
    crash, patcher = os.path.abspath(args.crash), os.path.abspath(args.patcher)
    actions = [action for action in build_actions(args.write_patch, patcher, args.target == "dos")
               if args.only is None or args.only in action.label]
    if args.at is not None:
        actions = [action for action in actions if action.label == args.only] or actions
        if len(actions) != 1:
            parser.error("--only %r names %d actions" % (args.only, len(actions)))
    work = tempfile.mkdtemp(prefix="crash-")
    keep = False
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        if args.target is None:
            def finish_run(folder):
                return run_patcher(patcher, folder)
        else:
            finish_run = Finisher(args.target, args.bindir, work).run
        if args.target == "dos":
            check_dos_names(patcher, actions)
            finish_run = dos_checked(finish_run)
        if args.at is not None:
            keep = True
            return replay(crash, patcher, finish_run, folder, actions[0],
                          parse_points(args.at))
        if args.target is not None and not args.every:
            return sample(crash, patcher, finish_run, folder, actions, args)
        return sweep_all(crash, patcher, finish_run, folder, actions, args)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


def check_dos_names(patcher, actions):
    """Every folder before and after an action holds names that DOS shows
    as they are; the states between hold those and the intent file's."""
    for action in actions:
        _, files = complete_state(patcher, action.start, action.fixture,
                                  action.label.split(": ")[-1])
        wrong = names_dos_cannot_show(action.start) + names_dos_cannot_show(files)
        if wrong:
            sys.exit("crash_test: %s: DOS shows %s otherwise" % (action.label, ", ".join(wrong)))


def dos_checked(finish_run):
    """finish_run, refusing a state that holds a name DOS shows otherwise."""
    def run(folder):
        wrong = names_dos_cannot_show(os.listdir(folder))
        if wrong:
            sys.exit("crash_test: a state holds %s, which DOS shows otherwise" % ", ".join(wrong))
        return finish_run(folder)
    return run


def expected_end(patcher, action):
    return complete_state(patcher, action.start, action.fixture, action.label.split(": ")[-1])


def sweep_all(crash, patcher, finish_run, folder, actions, args):
    failed = passed = 0
    for action in actions:
        status, files = expected_end(patcher, action)
        sweep = Sweep(crash, finish_run, folder, action, status, files)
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
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


def sample(crash, patcher, finish_run, folder, actions, args):
    """--sample states of each fixture, finished by the build of --target."""
    fixtures = {}
    for action in actions:
        fixtures.setdefault(action.label.split(": ")[0], []).append(action)
    failed = passed = 0
    for name, group in fixtures.items():
        ends = {action.label: expected_end(patcher, action) for action in group}
        rng = random.Random("%d:%s:%s" % (args.seed, args.target, name))
        failures, crashes, finished = [], [0, 0, 0], 0
        draws = draw_states(crash, folder, group, rng, args.sample)
        for action, points, state in draws:
            crashes[len(points) - 1] += 1
            status, files = ends[action.label]
            write_folder(folder, state)
            got, out = finish_run(folder)
            wrong = difference(files, read_folder(folder))
            finished += b"interrupted" in out
            if got != status or wrong:
                failures.append("%s, crashed at %s: the next run (status %d, not %d) left %s; "
                                "replay: --only '%s' --at %s\n%s" % (
                                    action.label, format_points(points), got, status,
                                    wrong or "the folder complete", action.label,
                                    format_points(points), out.decode("latin-1")[-600:]))
        print("%s %s: %d states finished by %s (crashed once %d, twice %d, three times %d), "
              "%d said they finish an interrupted action, %d wrong" % (
                  "FAIL" if failures or not draws else "ok  ", name, len(draws), args.target,
                  crashes[0], crashes[1], crashes[2], finished, len(failures)))
        for failure in failures[:args.show]:
            print("  " + failure)
        failed += len(failures) + (not draws)
        passed += len(draws) - len(failures)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


def replay(crash, patcher, finish_run, folder, action, points):
    status, files = expected_end(patcher, action)
    state = crashed_state(crash, folder, action.start, points)
    if state is None:
        print("%s: a run crashed at %s ended by itself" % (action.label, format_points(points)))
        return 1
    write_folder(folder, state)
    got, out = finish_run(folder)
    print(out.decode("latin-1"))
    wrong = difference(files, read_folder(folder))
    print("%s, crashed at %s: status %d (the uninterrupted run's %d), %s; the folder is kept "
          "in %s" % (action.label, format_points(points), got, status,
                     wrong or "folder complete", folder))
    return 0 if got == status and wrong is None else 1


class Sweep:
    """The crash points of one action, and the states they leave."""

    def __init__(self, crash, finish_run, folder, action, status, files):
        self.crash, self.finish_run, self.folder = crash, finish_run, folder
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
        status, out = self.finish_run(self.folder)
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
