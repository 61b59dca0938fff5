#!/usr/bin/env python3
"""Real kills of patcher at random moments, and the run that finishes.

    kill_test.py --target host --bindir DIR --write-patch PATH [--kills N] [--seed S]
                 [--only TEXT] [--show N]

A long apply, a long removal, and a removal followed by an apply, each of
two fixtures (patches holding every file and data record type, one file
record per file; and patches that name one file in several file records: a
file copied and later patched in place, one patched in place and then copied
with its length kept, renames onto empty files), and the actions of the
fixtures of crash_shapes.py at the same scale, are killed N times each
with SIGKILL at a random moment of the run (the launcher and every process
below it: under wine the Windows program, with DOSBox the emulator itself). After each kill
one more run answered y must leave the folder byte for byte as the
uninterrupted action leaves it, with its status (unless the kill came after
the last change, when the folder must already be so). The moments are drawn
from the walks of an uninterrupted run of the same action, measured first:
from a little before its intent file PATCHER.RUN appears (right before the
first change) to when it is gone again (after the last), medians of three
runs, the folder watched every 2 ms. The start of the emulators (most of a
run under wine and DOSBox) and the survey change nothing, so kills there
would only test a plain run.
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time

from crash_shapes import check_reports, shape_fixtures
from crash_support import (INTENT, Runner, difference, pattern, read_folder, render_patch,
                           write_folder)
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

# The reports of a record that did not fit.
REPORTS = (b"did not match", b"not found", b"size mismatch", b"already exists")


def replacements(data, count, size, seed, start=0, end=None):
    end = len(data) if end is None else end
    step = (end - start) // count
    return [replace(start + i * step, data[start + i * step:start + i * step + size],
                    bytes(b ^ seed for b in data[start + i * step:start + i * step + size]))
            for i in range(count)]


def fixtures(scale):
    """The original files and two patches for them, scale 1 the largest: the
    "records" fixture, every file and data record type, one file record per
    file."""
    game = pattern(4000000 // scale, 41)
    data = pattern(3000000 // scale, 42)
    level = pattern(1000000 // scale, 43)
    cut = len(game) - 100000 // scale
    first = patch(
        inplace("GAME.EXE", game, *replacements(game, 40000 // scale, 8, 0x11, 0, cut),
                truncate(cut, game[cut:]), append(cut, pattern(50000 // scale, 44))),
        copy("DATA.DAT", "DATA2.DAT", data,
             *replacements(data, 5000 // scale, 16, 0x22, 0, len(data) // 2),
             truncate(len(data) // 2, data[len(data) // 2:])),
        rename("LEVEL.DAT", "LEVEL2.DAT", level, *replacements(level, 5000 // scale, 4, 0x33),
               append(len(level), pattern(30000 // scale, 45))),
        add("NEW.DAT", *[append(i * 4096, pattern(4096, 46 + i)) for i in range(200 // scale)]))
    second = patch(
        inplace("GAME.EXE", game, *replacements(game, 20000 // scale, 16, 0x55)),
        add("MORE.DAT", *[append(i * 8192, pattern(8192, 300 + i)) for i in range(50 // scale)]))
    return {"GAME.EXE": game, "DATA.DAT": data, "LEVEL.DAT": level}, first, second


def spots(length, count, size, start=0, end=None):
    """count (offset, size) pairs spread evenly over [start, end)."""
    end = length if end is None else end
    step = (end - start) // count
    return [(start + i * step, size) for i in range(count)]


def between(places, every, size):
    """Spots of size halfway between every `every`th of places and the next,
    so that they never meet places."""
    half = (places[1][0] - places[0][0]) // 2
    return [(at + half, size) for at, _ in places[::every]]


def changed(data, places, seed):
    out = bytearray(data)
    for at, size in places:
        out[at:at + size] = bytes(b ^ seed for b in data[at:at + size])
    return bytes(out)


def replacing(data, places, seed):
    return [replace(at, data[at:at + size], bytes(b ^ seed for b in data[at:at + size]))
            for at, size in places]


def appends(at, count, size, seed):
    return [append(at + i * size, pattern(size, seed + i)) for i in range(count)]


def shapes_fixture(scale):
    """The "shapes" fixture: patches that name one file in several file
    records. The first copies DATA.DAT to DATA.BAK with appends on the copy,
    patches the program in place and then copies it with its length kept
    (the copy's records on bytes that the in-place records leave alone, as
    the check before the apply reads the folder as it was), renames a data
    file onto an empty file and cuts it, adds a file, and last gives DATA.DAT
    an append of its own. The second patches DATA.DAT in place and then
    copies it, copies the program before it patches it, and renames a file
    onto another empty file."""
    game = pattern(4000000 // scale, 51)
    data = pattern(3000000 // scale, 52)
    level = pattern(1000000 // scale, 53)
    world = pattern(500000 // scale, 54)
    cut = len(game) - 100000 // scale
    game_spots = spots(len(game), 20000 // scale, 8, 0, cut)
    copy_spots = between(game_spots, 4, 8)
    new_game = changed(game, game_spots, 0x11)
    first = patch(
        copy("DATA.DAT", "DATA.BAK", data, *appends(len(data), 40 // scale + 1, 4096, 60)),
        inplace("GAME.EXE", game, *replacing(game, game_spots, 0x11)),
        copy("GAME.EXE", "GAME.OLD", new_game, *replacing(new_game, copy_spots, 0x22),
             truncate(cut, new_game[cut:])),
        rename("LEVEL.DAT", "LEVEL2.DAT", level,
               *replacing(level, spots(len(level), 5000 // scale, 4, 0, len(level) // 2), 0x33),
               truncate(len(level) // 2, level[len(level) // 2:])),
        add("NEW.DAT", *appends(0, 200 // scale + 1, 4096, 100)),
        inplace("DATA.DAT", data, append(len(data), b"end")))
    data_spots = spots(len(data), 5000 // scale, 16)
    new_data = changed(data, data_spots, 0x44)
    second = patch(
        inplace("DATA.DAT", data, *replacing(data, data_spots, 0x44)),
        copy("DATA.DAT", "DATA3.DAT", new_data,
             *replacing(new_data, between(data_spots, 2, 8), 0x55),
             *appends(len(data), 20 // scale + 1, 4096, 400)),
        copy("GAME.EXE", "GAME.BAK", game, *replacing(game, spots(len(game), 1000 // scale, 4), 0x66)),
        rename("WORLD.DAT", "EMPTY.DAT", world, *appends(len(world), 10 // scale + 1, 2048, 500)),
        inplace("GAME.EXE", game, *replacing(game, spots(len(game), 10000 // scale, 16), 0x77)),
        add("MORE.DAT", *appends(0, 50 // scale + 1, 8192, 600)))
    return ({"GAME.EXE": game, "DATA.DAT": data, "LEVEL.DAT": level, "WORLD.DAT": world,
             "LEVEL2.DAT": b"", "EMPTY.DAT": b""}, first, second)


def descendants(pid):
    """pid and every process below it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def kill_tree(process):
    """SIGKILL to the launcher and everything it started, by process and by
    process group (timeout makes a group of its own for DOSBox; wine starts
    the Windows program in the launcher's group but not below it). The
    launcher's own group, which holds the program on the Linux builds and
    under wine, is stopped first, since the look for the rest takes some
    milliseconds; stopped, not killed, so that what the launcher started
    stays below it until that look is done."""
    try:
        os.killpg(process.pid, signal.SIGSTOP)
    except ProcessLookupError:
        pass
    tree = descendants(process.pid)
    groups = set()
    for pid in tree:
        try:
            groups.add(os.getpgid(pid))
        except ProcessLookupError:
            pass
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in tree:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return tree + [-group for group in groups]


def gone(pid):
    """True once the process (or, for -group, every process of the group)
    has ended."""
    if pid < 0:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.getpgid(int(entry)) == -pid and not gone(int(entry)):
                        return False
                except ProcessLookupError:
                    pass
        return True
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", default="host",
                        choices=["host", "linux-i386", "win32", "dos"])
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", required=True)
    parser.add_argument("--kills", type=int, default=10, help="kills per action")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--window", type=float, nargs=2, default=(-0.1, 1.0),
                        metavar=("LOW", "HIGH"),
                        help="the part of the walks to kill in, as fractions of the time "
                             "from the intent file's appearance to its deletion")
    parser.add_argument("--scale", type=int, default=None,
                        help="divides the sizes of the fixture (default 1, 64 for dos, whose truncations and appends must stay below 64 KiB)")
    parser.add_argument("--only", metavar="TEXT",
                        help="the actions whose label holds TEXT, alone")
    parser.add_argument("--show", type=int, default=20, help="failures listed in full")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    scale = args.scale or (64 if args.target == "dos" else 1)
    rng = random.Random(seed)
    low, high = args.window
    print("seed %d, scale %d" % (seed, scale))

    work = tempfile.mkdtemp(prefix="kill-")
    failures, passed = [], 0
    try:
        runner = Runner(args.target, args.bindir, work)
        folder = os.path.join(work, "game")

        def complete(start, expected_reports, fixture=None, action=None):
            """The status and folder an uninterrupted run leaves, and the
            medians of three such runs: when the walks began and ended, and
            the run's length."""
            runs = []
            for _ in range(3):
                write_folder(folder, start)
                status, out, appeared, gone, took = runner.watched_run(folder)
                if fixture is None:
                    reports = [line.strip() for line in out.splitlines()
                               if any(report in line for report in REPORTS)]
                    wrong = [r for r in reports if r not in expected_reports]
                else:
                    wrong = check_reports(fixture, action, out.replace(b"\r\n", b"\n"))
                if status != 0 or wrong:
                    sys.exit("kill_test: the uninterrupted run ended with %d: %s %r"
                             % (status, wrong, out[-300:]))
                if appeared is None:
                    sys.exit("kill_test: the intent file of an uninterrupted run was not "
                             "seen (the walks took less than the 2 ms between looks): %r"
                             % out[-300:])
                runs.append((appeared, gone if gone is not None else took, took))
            return status, read_folder(folder), [sorted(values)[1] for values in zip(*runs)]

        actions = []
        for name, make in (("records", fixtures), ("shapes", shapes_fixture)):
            original, first, second = make(scale)
            first_bytes = render_patch(args.write_patch, first)
            second_bytes = render_patch(args.write_patch, second)
            # The records fixture's cut and append of GAME.EXE at one offset
            # come off in the patch's order: the untruncation writes over the
            # appended bytes before their record looks for them.
            game = len(original["GAME.EXE"])
            expected_reports = [b"patched data did not match in file ./GAME.EXE at offset %d"
                                % (game - 100000 // scale)] if name == "records" else []
            clean = dict(original, **{"01.PAT": first_bytes})
            _, applied, _ = complete(clean, expected_reports)
            both = dict(applied, **{"02.PAT": second_bytes})
            actions += [(name + ": apply", clean, expected_reports, None),
                        (name + ": removal", applied, expected_reports, None),
                        (name + ": removal and apply", both, expected_reports, None)]
        for fixture in shape_fixtures(scale):
            if args.only is not None and args.only not in fixture.name:
                continue
            clean = dict(fixture.original, **{"01.PAT": render_patch(args.write_patch,
                                                                     fixture.first)})
            starts = {"apply": clean}
            if fixture.actions != ("apply",):
                _, starts["removal"], _ = complete(clean, [], fixture, "apply")
            if fixture.second is not None:
                starts["removal and apply"] = dict(
                    starts["removal"], **{"02.PAT": render_patch(args.write_patch, fixture.second)})
            for action in fixture.actions:
                actions.append(("%s: %s" % (fixture.name, action), starts[action], [], fixture))
        if args.only is not None:
            actions = [entry for entry in actions if args.only in entry[0]]

        for action, start, expected_reports, fixture in actions:
            expected_status, expected, (began, ended, took) = complete(
                start, expected_reports, fixture, action.split(": ")[-1])
            finished = done_before = 0
            failed_before = len(failures)
            for number in range(args.kills):
                moment = max(0.0, rng.uniform(began + low * (ended - began),
                                              began + high * (ended - began)))
                write_folder(folder, start)
                process = runner.start(folder)
                time.sleep(moment)
                ended_first = process.poll() is not None
                tree = kill_tree(process) if not ended_first else []
                process.wait()
                # What the launcher started must be gone before the next run.
                deadline = time.monotonic() + 10
                while not all(gone(pid) for pid in tree) and time.monotonic() < deadline:
                    time.sleep(0.05)
                if args.target == "win32":
                    # The wineserver notices the killed client and lets go
                    # of its files.
                    time.sleep(0.5)
                if read_folder(folder) == expected:
                    # Killed after its last change: another yes would take
                    # the patch off again.
                    passed += 1
                    done_before += 1
                    continue
                status, out = runner.run(folder)
                wrong = difference(expected, read_folder(folder))
                label = "%s, kill %d at %.3f s of %.3f s" % (action, number + 1, moment, took)
                if status != expected_status or wrong:
                    failures.append("%s: the next run (status %d, not %d) left %s\n%s"
                                    % (label, status, expected_status,
                                       wrong or "the folder complete",
                                       out.decode("latin-1")[-400:]))
                    continue
                passed += 1
                finished += b"was interrupted; this run finishes it" in out
            print("%s %s: %d kills, %d wrong, %d of the next runs finished an interrupted "
                  "action, %d kills came after the last change (uninterrupted run %.3f s, its "
                  "walks from %.3f s to %.3f s)" % (
                      "FAIL" if len(failures) > failed_before else "ok  ", action, args.kills,
                      len(failures) - failed_before, finished, done_before, took, began, ended))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures[:args.show]:
        print("FAIL " + failure)
    if len(failures) > args.show:
        print("... and %d more (--show)" % (len(failures) - args.show))
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
