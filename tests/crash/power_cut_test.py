#!/usr/bin/env python3
"""Power cuts during an apply, a removal, and a removal followed by an apply
are finished by the next run.

    power_cut_test.py --bindir DIR --write-patch WRITE_PATCH [--states N] [--seed S]
                      [--self-check] [--only RUN:INTERVAL:STATE] [--fixtures NAME,...]
                      [--target TARGET --target-bindir DIR [--sample N | --every]]

DIR holds the host build's patcher, whose fault hooks (tests/fault_hooks.cpp)
log with KIT_POWER_LOG every change that a run makes to a file or the folder
and every commit (fsync), and power_log_probe. Each action runs once,
uninterrupted, with the log on. From the log, crash states are built by the
model of a cut: everything before the last commit is on the disk; of what
came after it up to the cut, each write may be lost, kept, or kept in part by
512-byte sectors (a write that extends a file may leave the new length with
the sectors it did not write zero or stale), and each creation, rename,
deletion or cut may or may not have happened, in any order. The cut falls at
the end of each interval between two commits (and after the last), with all
of the interval's changes as the candidates: a cut earlier in the interval is
one of the states in which the later changes are lost. N states are drawn for
each interval, the first two being all of its changes kept and all lost; each
state comes from its own seed, so that --only replays it alone.

For each state the folder is written, one run of patcher answered y must end
with the uninterrupted run's status (0) and leave it byte for byte as the
uninterrupted action left it (PATCHER.RUN, the intent file of a run, gone
too); a state that already is so needs no run. A draft of the intent file
whose sectors the cut left stale is no draft that a run can know (a player's
PATCHER.TMP stays): that run must refuse with status 1 and nothing changed,
and once the draft is deleted, one run must finish. Failing states are
listed by action, interval and state, the interval's changes numbered once,
and each state's choice of them as one mark per change: + kept, - lost, ~
torn (with the order of the creations, renames, deletions and cuts where it
was shuffled).

--self-check proves the harness alone, and runs before every test: the log of
power_log_probe against the changes that it makes, the replay of each
action's whole log onto the folder before against the folder after, the
content of each committed file against the model's, the states of every
interval (all kept is the folder at the interval's end, all lost the folder at
its start; N of them, the same again for the same seed), and the sectors of a
torn write on a hand-made case.

The patches hold every file record type and every data record type, and the
shapes that name one file in several file records: DATA.DAT copied to
DATA.BAK with an append on the copy and later given an append itself,
GAME.EXE patched in place and then copied with its length kept, and a rename
onto an empty file. The fixtures of crash_shapes.py follow, each with its own
actions (RUN 3 on; the self-check prints them in order); the uninterrupted
runs must print their reports of records that did not fit and no others, and
each of their intervals also gets, after the N drawn states, one state for
each of its writes lost alone with everything else kept: the sectors of a
copy or an append that never reached the disk while a later write gave the
file its length.

Finished by another build: PATCHER.RUN holds the same bytes on every system,
so the states that the host build's log gives must be finished by the
patcher of every build alike. With --target (host, linux-i386, win32 run
under wine, dos run in DOSBox) and --target-bindir, the run that finishes a
state is that build's program, started through its launcher
(tests/launchers), its output read with LF line ends; it must leave the
folder byte for byte as the uninterrupted host run left it, with its status
(a stale draft refused as above). For dos the folders must hold only names
that DOS shows as they are (8.3, upper case), which every fixture's do. A
start of wine or DOSBox costs most of a second, so by default --sample N
states are drawn for each fixture (what CI runs, with the N that
tests/CMakeLists.txt gives each build) from the states of all its actions'
intervals (those that already are the folder after left out), seeded by
--seed and the target. --every finishes every state instead, the
full run (hours on wine and DOSBox), e.g.

    power_cut_test.py --bindir build/host/bin --write-patch build/host/bin/write_patch \
        --target win32 --target-bindir build/win32/bin --every

A wrong state is listed as RUN:INTERVAL:STATE, which --only replays with the
same --target.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

from crash_shapes import SMALL, check_reports, shape_fixtures
from crash_support import (TARGETS, Finisher, difference, names_dos_cannot_show, pattern,
                           read_folder, render_patch, run_patcher, write_folder)
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

SECTOR = 512
# What an extending write that the cut tore may leave in the sectors it did
# not write: zeros, or the old bytes of the disk, found by this pattern.
STALE = b"<stale sector>"
SHAPES = ("apply", "removal", "removal and apply")
# With --target: the states drawn per fixture.
CROSS_SAMPLE = 5

GAME = pattern(24000, 51)
DATA = pattern(30000, 52)
LEVEL = pattern(12000, 53)
MAP = pattern(9000, 54)
# LEVEL2.DAT is the empty file that the rename of the first patch lands on.
ORIGINAL = {"GAME.EXE": GAME, "DATA.DAT": DATA, "LEVEL.DAT": LEVEL, "MAP.DAT": MAP,
            "LEVEL2.DAT": b""}


def changed(data, at, size, seed):
    return bytes(b ^ (0x21 + seed) for b in data[at:at + size])


def spliced(data, at, new):
    return data[:at] + new + data[at + len(new):]


def first_patch():
    # The copy of GAME.EXE takes its patched bytes; its own records touch
    # only bytes that the in-place record keeps, which the check before the
    # apply reads in the file as it was.
    game_changes = [(100, 16), (10000, 700), (22000, 10)]
    new_game = GAME
    for at, size in game_changes:
        new_game = spliced(new_game, at, changed(GAME, at, size, 1))
    return patch(
        copy("DATA.DAT", "DATA.BAK", DATA, append(30000, pattern(1300, 61))),
        inplace("GAME.EXE", GAME,
                *[replace(at, GAME[at:at + size], changed(GAME, at, size, 1))
                  for at, size in game_changes]),
        copy("GAME.EXE", "GAME.OLD", new_game,
             replace(200, new_game[200:208], changed(new_game, 200, 8, 3)),
             truncate(23000, new_game[23000:])),
        rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL,
               replace(10, LEVEL[10:14], changed(LEVEL, 10, 4, 1)),
               truncate(11000, LEVEL[11000:])),
        inplace("MAP.DAT", MAP, replace(3000, MAP[3000:4100], changed(MAP, 3000, 1100, 1)),
                truncate(8000, MAP[8000:])),
        add("NEW.DAT", append(0, pattern(1500, 63)), append(1500, pattern(700, 64))),
        inplace("DATA.DAT", DATA, append(30000, pattern(900, 65))))


def second_patch():
    return patch(
        inplace("GAME.EXE", GAME, replace(5000, GAME[5000:5700], changed(GAME, 5000, 700, 2)),
                append(24000, pattern(1200, 71))),
        copy("DATA.DAT", "DATA3.DAT", DATA,
             replace(20000, DATA[20000:20016], changed(DATA, 20000, 16, 2)),
             truncate(25000, DATA[25000:])),
        rename("MAP.DAT", "MAP2.DAT", MAP, append(9000, pattern(600, 72))),
        add("MORE.DAT", append(0, pattern(5000, 73))))


class HarnessError(Exception):
    """The harness itself is wrong: no state of it can be trusted."""


# ---- The log and the disk that it changes --------------------------------------


class Change:
    """One logged change, its names resolved to the files ("inodes") of the
    disk at that moment of the uninterrupted run."""

    def __init__(self, kind, name=None, inode=None, **fields):
        self.kind = kind            # create, write, cut, rename, remove, commit
        self.name = name            # the name it was made through (rename: the source)
        self.inode = inode
        self.offset = fields.get("offset", 0)
        self.data = fields.get("data", b"")
        self.length = fields.get("length", 0)
        self.to = fields.get("to")              # rename's destination
        self.size = fields.get("size")          # commit of a file: as logged
        self.crc = fields.get("crc")

    def is_write(self):
        return self.kind == "write"

    def label(self):
        if self.kind == "write":
            return "write %s@%d+%d" % (self.name, self.offset, len(self.data))
        if self.kind == "cut":
            return "cut %s to %d" % (self.name, self.length)
        if self.kind == "rename":
            return "rename %s to %s" % (self.name, self.to)
        return "%s %s" % (self.kind, self.name)


class Disk:
    """Names bound to files, each file its bytes: what a folder is once the
    model has decided which changes reached it."""

    def __init__(self, files=None):
        self.names, self.inodes = {}, {}
        self.next_inode = 0
        for name, data in sorted((files or {}).items()):
            self.names[name] = self.new_inode(data)

    def new_inode(self, data=b""):
        self.next_inode += 1
        self.inodes[self.next_inode] = bytearray(data)
        return self.next_inode

    def clone(self):
        disk = Disk()
        disk.names = dict(self.names)
        disk.inodes = {key: bytearray(value) for key, value in self.inodes.items()}
        disk.next_inode = self.next_inode
        return disk

    def files(self):
        return {name: bytes(self.inodes[inode]) for name, inode in self.names.items()}

    def apply(self, change, torn=None):
        """Makes change happen. A creation, rename or deletion takes effect
        only on the file it was made to (so a rename of a file whose creation
        did not happen does nothing); writes and cuts reach their file whether
        a name leads to it or not. torn is (sector mask, grows, fill)."""
        kind = change.kind
        if kind == "create":
            self.inodes.setdefault(change.inode, bytearray())
            self.names[change.name] = change.inode
        elif kind == "rename":
            if self.names.get(change.name) == change.inode:
                del self.names[change.name]
                self.names[change.to] = change.inode
        elif kind == "remove":
            if self.names.get(change.name) == change.inode:
                del self.names[change.name]
        elif kind == "cut":
            data = self.inodes.setdefault(change.inode, bytearray())
            if change.length < len(data):
                del data[change.length:]
            else:
                data.extend(bytes(change.length - len(data)))
        elif kind == "write":
            self.write(self.inodes.setdefault(change.inode, bytearray()), change.offset,
                       change.data, torn)

    @staticmethod
    def write(data, offset, new, torn):
        end = offset + len(new)
        if torn is None:
            if offset > len(data):
                data.extend(bytes(offset - len(data)))
            data[offset:end] = new
            return
        mask, grows, fill = torn
        if grows and end > len(data):
            # The new length reached the disk, the sectors not written hold
            # what the disk had there.
            start = len(data)
            data.extend(bytes(end - start) if fill == "zero" else
                        bytes(STALE[i % len(STALE)] for i in range(start, end)))
        limit = min(end, len(data))
        for number, sector in enumerate(range(offset // SECTOR, (end - 1) // SECTOR + 1)):
            if mask >> number & 1:
                low, high = max(offset, sector * SECTOR), min(limit, (sector + 1) * SECTOR)
                if low < high:
                    data[low:high] = new[low - offset:high - offset]


def sectors_of(change):
    end = change.offset + len(change.data)
    return (end - 1) // SECTOR - change.offset // SECTOR + 1


def read_log(path, folder):
    """The lines of a power log, as (kind, fields) with names relative to
    folder ("." for the folder itself)."""
    entries, cwd = [], None
    with open(path, "rb") as f:
        for number, line in enumerate(f.read().decode("ascii").splitlines(), 1):
            words = line.split(" ")
            kind = words[0]

            def name(word):
                path = bytes.fromhex(word).decode("latin-1") if word != "-" else ""
                full = os.path.normpath(os.path.join(cwd or "/", path))
                relative = os.path.relpath(full, os.path.realpath(folder))
                if relative.startswith("..") or "/" in relative:
                    raise HarnessError("log line %d: %s is not in the folder" % (number, full))
                return relative

            if kind == "cwd":
                cwd = bytes.fromhex(words[1]).decode("latin-1")
            elif kind == "open":
                entries.append(("open", dict(name=name(words[1]), created=words[2] == "1",
                                             emptied=words[3] == "1")))
            elif kind == "write":
                entries.append(("write", dict(name=name(words[1]), offset=int(words[2]),
                                              data=bytes.fromhex(words[3]))))
            elif kind == "cut":
                entries.append(("cut", dict(name=name(words[1]), length=int(words[2]))))
            elif kind == "rename":
                entries.append(("rename", dict(name=name(words[1]), to=name(words[2]))))
            elif kind == "remove":
                entries.append(("remove", dict(name=name(words[1]))))
            elif kind == "commit":
                fields = dict(name=name(words[1]))
                if words[2] != "dir":
                    fields.update(size=int(words[2]), crc=int(words[3], 16))
                entries.append(("commit", fields))
            else:
                raise HarnessError("log line %d: unknown change %r" % (number, line[:60]))
    if cwd is None:
        raise HarnessError("the log has no cwd line: the program has no fault hooks")
    return entries


class Run:
    """One uninterrupted action: its changes, the disk between every two of
    them, and the intervals between its commits."""

    def __init__(self, shape, before, after, entries, lone_writes=False):
        self.shape, self.before, self.after = shape, before, after
        # Whether the states of each interval include one for each of its
        # writes lost alone (see interval_states).
        self.lone_writes = lone_writes
        self.status = 0
        self.changes, self.disks = [], []
        disk = Disk(before)
        self.disks.append(disk.clone())
        for kind, fields in entries:
            name = fields["name"]
            if kind == "open":
                if fields["created"]:
                    disk.next_inode += 1
                    change = Change("create", name, disk.next_inode)
                else:
                    change = Change("cut", name, self.inode(disk, name), length=0)
            elif kind == "commit":
                change = Change("commit", name, size=fields.get("size"), crc=fields.get("crc"))
                if change.size is not None:
                    held = bytes(disk.inodes[self.inode(disk, name)])
                    if len(held) != change.size or zlib.crc32(held) != change.crc:
                        raise HarnessError(
                            "%s: the commit of %s found %d bytes (CRC %08x), the model %d "
                            "(CRC %08x): the log misses a change" % (
                                shape, name, change.size, change.crc, len(held),
                                zlib.crc32(held)))
            else:
                inode = self.inode(disk, name)
                change = Change(kind, name, inode, **{k: v for k, v in fields.items()
                                                      if k != "name"})
            disk.apply(change)
            self.changes.append(change)
            self.disks.append(disk.clone())
        # Interval i holds the changes after the ith commit (the 0th: the
        # start) up to the next commit or the end; empty ones are no cut.
        self.intervals, start = [], 0
        for index, change in enumerate(self.changes + [Change("commit", "end")]):
            if change.kind == "commit":
                if index > start:
                    self.intervals.append((start, index))
                start = index + 1

    def inode(self, disk, name):
        if name not in disk.names:
            raise HarnessError("%s: the log changes %s, which the model has not" % (
                self.shape, name))
        return disk.names[name]

    def commits(self):
        return sum(change.kind == "commit" for change in self.changes)

    def kinds(self):
        return {change.kind for change in self.changes}


# ---- Crash states -------------------------------------------------------------------


class State:
    """A choice for each change of an interval (kept, lost, or for a write
    torn: (mask, grows, fill)) and the order they are made in."""

    def __init__(self, choices, order, shuffled):
        self.choices, self.order, self.shuffled = choices, order, shuffled

    def marks(self):
        text = "".join({"kept": "+", "lost": "-"}.get(choice, "~") for choice in self.choices)
        if self.shuffled:
            text += " in order " + ",".join(str(i) for i in self.order)
        return text

    def disk(self, start, changes):
        disk = start.clone()
        for index in self.order:
            choice = self.choices[index]
            if choice != "lost":
                disk.apply(changes[index], None if choice == "kept" else choice)
        return disk


def torn_choice(rng, change, disk_length):
    sectors = sectors_of(change)
    mask = rng.getrandbits(sectors)
    grows = change.offset + len(change.data) > disk_length and rng.random() < 0.5
    return (mask, grows, rng.choice(("zero", "stale")))


def draw_state(seed, shape, interval, index, changes, lengths):
    """State index of an interval; lengths[i] is the length of change i's file
    just before it, in the uninterrupted run."""
    count = len(changes)
    in_order = list(range(count))
    if index == 0:
        return State(["kept"] * count, in_order, False)
    if index == 1:
        return State(["lost"] * count, in_order, False)
    rng = random.Random("%d:%s:%d:%d" % (seed, shape, interval, index))
    if rng.random() < 0.3:
        # A cut in the middle of the interval with everything before it kept,
        # the write it hit torn.
        at = rng.randrange(count)
        choices = ["kept"] * at + ["lost"] * (count - at)
        if changes[at].is_write():
            choices[at] = torn_choice(rng, changes[at], lengths[at])
        return State(choices, in_order, False)
    keep = rng.random()
    choices = []
    for i, change in enumerate(changes):
        if rng.random() < keep:
            choices.append("kept")
        elif change.is_write() and rng.random() < 0.5:
            choices.append(torn_choice(rng, change, lengths[i]))
        else:
            choices.append("lost")
    order, shuffled = in_order, False
    others = [i for i, change in enumerate(changes) if not change.is_write()]
    if len(others) > 1 and rng.random() < 0.5:
        moved = others[:]
        rng.shuffle(moved)
        slots = dict(zip(others, moved))
        order = [slots.get(i, i) for i in in_order]
        shuffled = order != in_order
    return State(choices, order, shuffled)


def interval_states(run, interval, seed, count):
    """The count drawn states of the interval, and for a run of the shape
    fixtures one more for each of its writes: that write alone lost (a
    file whose length reached the disk with those sectors never written,
    where a later write extends it)."""
    start, end = run.intervals[interval]
    changes = run.changes[start:end]
    lengths = [len(run.disks[start + i].inodes.get(change.inode, b""))
               for i, change in enumerate(changes)]
    states = [draw_state(seed, run.shape, interval, index, changes, lengths)
              for index in range(count)]
    if run.lone_writes:
        in_order = list(range(len(changes)))
        states += [State(["lost" if i == lost else "kept" for i in in_order], in_order, False)
                   for lost, change in enumerate(changes) if change.is_write()]
    return states


# ---- Running -----------------------------------------------------------------------


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KIT_")}
    env.update(extra)
    return env


def logged_run(patcher, folder, shape, before, log, fixture=None):
    write_folder(folder, before)
    result = subprocess.run([patcher], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=clean_env(KIT_POWER_LOG=log),
                            timeout=120)
    if result.returncode != 0:
        raise HarnessError("%s: the logged run ended with %d: %r" % (
            shape, result.returncode, result.stdout[-400:]))
    if fixture is not None:
        wrong = check_reports(fixture, shape.split(": ")[-1], result.stdout)
        if wrong:
            raise HarnessError(wrong)
    after = read_folder(folder)
    run = Run(shape, before, after, read_log(log, folder), fixture is not None)
    run.status = result.returncode
    return run


def applied(patcher, folder, clean, fixture=None):
    write_folder(folder, clean)
    status, out = run_patcher(patcher, folder, env=clean_env(), timeout=120)
    if status != 0:
        raise HarnessError("the first patch did not apply: %r" % out[-400:])
    if fixture is not None and check_reports(fixture, "apply", out):
        raise HarnessError(check_reports(fixture, "apply", out))
    return read_folder(folder)


DRAFT_REFUSED = "File './PATCHER.TMP' is not the patcher's own."


def stale_draft(files):
    """Whether the cut left stale sectors in the intent file's draft: bytes
    that no run can tell from a file of the player's, which it never
    deletes."""
    data = files.get("PATCHER.TMP")
    cycle = STALE * 2
    return data is not None and any(cycle[i:i + 4] in data for i in range(len(STALE)))


def start_folders(patcher, write_patch, folder):
    """(label, folder before, fixture) of every action, the fixture None for
    the one of every record type."""
    first = render_patch(write_patch, first_patch())
    second = render_patch(write_patch, second_patch())
    clean = dict(ORIGINAL, **{"01.PAT": first})
    done = applied(patcher, folder, clean)
    starts = [("apply", clean, None), ("removal", done, None),
              ("removal and apply", dict(done, **{"02.PAT": second}), None)]
    for fixture in shape_fixtures(SMALL):
        clean = dict(fixture.original, **{"01.PAT": render_patch(write_patch, fixture.first)})
        if fixture.actions != ("apply",):
            done = applied(patcher, folder, clean, fixture)
        for action in fixture.actions:
            before = {"apply": clean, "removal": done}.get(action)
            if action == "removal and apply":
                before = dict(done, **{"02.PAT": render_patch(write_patch, fixture.second)})
            starts.append(("%s: %s" % (fixture.name, action), before, fixture))
    return starts


def host_run(patcher):
    """The finishing run of the host build: (status, output)."""
    def run(folder):
        return run_patcher(patcher, folder, env=clean_env(), timeout=120)
    return run


def finish(run_program, folder, files, expected, expected_status=0):
    """None when one run answered y leaves folder as expected, with the
    uninterrupted run's status, else why not. A draft with stale sectors is
    refused instead, with nothing changed; once the player deletes it, one
    run must finish. run_program(folder) is the run: (status, output with
    LF line ends)."""
    if files == expected:
        return None
    write_folder(folder, files)
    status, out = run_program(folder)
    wrong = difference(expected, read_folder(folder))
    if status == expected_status and wrong is None:
        return None
    if stale_draft(files) and status == 1 and out.decode("latin-1").rstrip().endswith(
            DRAFT_REFUSED) and difference(files, read_folder(folder)) is None:
        os.remove(os.path.join(folder, "PATCHER.TMP"))
        status, out = run_program(folder)
        wrong = difference(expected, read_folder(folder))
        if status == expected_status and wrong is None:
            return None
    lines = [line for line in out.decode("latin-1").splitlines() if line.strip()]
    return "status %d, %s; last line %r" % (status, wrong or "folder complete",
                                            lines[-1] if lines else "")


# ---- The self-checks ------------------------------------------------------------------


PROBE_CHANGES = [
    ("create", "A.DAT", {}),
    ("write", "A.DAT", dict(offset=0, data=b"hello world")),
    ("write", "A.DAT", dict(offset=6, data=b"WORLD")),
    ("commit", "A.DAT", dict(size=11)),
    ("cut", "A.DAT", dict(length=5)),
    ("rename", "A.DAT", dict(to="B.DAT")),
    ("write", "B.DAT", dict(offset=5, data=b"!!")),
    ("write", "B.DAT", dict(offset=7, data=b"?")),
    ("write", "B.DAT", dict(offset=8, data=b"x")),
    ("write", "B.DAT", dict(offset=9, data=b"<>")),
    ("write", "B.DAT", dict(offset=11, data=b"42")),
    ("commit", "B.DAT", dict(size=13)),
    ("cut", "B.DAT", dict(length=0)),
    ("remove", "B.DAT", {}),
    ("commit", ".", dict(size=None)),
]


def check_probe(bindir, work):
    folder = os.path.join(work, "probe")
    os.makedirs(folder)
    log = os.path.join(work, "probe.log")
    subprocess.run([os.path.join(bindir, "power_log_probe")], cwd=folder, check=True,
                   env=clean_env(KIT_POWER_LOG=log))
    run = Run("probe", {}, read_folder(folder), read_log(log, folder))
    found = [(c.kind, c.name, {key: getattr(c, key) for key in fields})
             for c, (_, _, fields) in zip(run.changes, PROBE_CHANGES)]
    if len(run.changes) != len(PROBE_CHANGES) or found != PROBE_CHANGES:
        raise HarnessError("the probe's log reads %s" % [c.label() for c in run.changes])
    if run.disks[-1].files() != run.after or run.after:
        raise HarnessError("the probe's replay leaves %s" % sorted(run.disks[-1].files()))
    if run.intervals != [(0, 3), (4, 11), (12, 14)]:
        raise HarnessError("the probe's intervals are %s" % run.intervals)
    check_intervals(run, 1, 8)


def check_torn_write():
    # 1000 bytes of "a"; a write of 800 "b" at 700 covers sectors 1 and 2.
    stale = bytes(STALE[i % len(STALE)] for i in range(1000, 1024))
    cases = [((0b10, True, "stale"), b"a" * 1000 + stale + b"b" * 476),
             ((0b10, True, "zero"), b"a" * 1000 + bytes(24) + b"b" * 476),
             ((0b10, False, "zero"), b"a" * 1000),
             ((0b01, False, "zero"), b"a" * 700 + b"b" * 300),
             ((0b01, True, "zero"), b"a" * 700 + b"b" * 324 + bytes(476)),
             ((0b11, True, "stale"), b"a" * 700 + b"b" * 800)]
    for torn, want in cases:
        data = bytearray(b"a" * 1000)
        Disk.write(data, 700, b"b" * 800, torn)
        if bytes(data) != want:
            raise HarnessError("the torn write %r leaves %r" % (torn, bytes(data)[990:1040]))
    # A rename before the creation of its file does nothing; after it, it
    # moves the file.
    disk = Disk()
    create, move = Change("create", "T", 99), Change("rename", "T", 99, to="R")
    for order, want in (((create, move), {"R": b""}), ((move, create), {"T": b""})):
        trial = disk.clone()
        for change in order:
            trial.apply(change)
        if trial.files() != want:
            raise HarnessError("creation and rename in order %s leave %s" % (
                [c.kind for c in order], trial.files()))


def check_run(run, seed, count, every_kind):
    """every_kind: the run is one of the fixture that holds every record
    type, whose log must hold every kind of change of its action."""
    if run.disks[-1].files() != run.after:
        raise HarnessError("%s: the replay of the whole log leaves %s" % (
            run.shape, difference(run.after, run.disks[-1].files())))
    # An apply deletes no file of the patches, a removal creates none.
    needed = {"write", "cut", "rename"}
    needed |= {"apply": {"create"}, "removal": {"remove"}}.get(run.shape, {"create", "remove"})
    missing = needed - run.kinds() if every_kind else set()
    if missing:
        raise HarnessError("%s: the log holds no %s" % (run.shape, ", ".join(sorted(missing))))
    check_intervals(run, seed, count)
    last_start, last_end = run.intervals[-1]
    if (interval_states(run, len(run.intervals) - 1, seed, 1)[0]
            .disk(run.disks[last_start], run.changes[last_start:last_end]).files() != run.after):
        raise HarnessError("%s: the last interval all kept is not the finished folder"
                           % run.shape)


def check_intervals(run, seed, count):
    for interval, (start, end) in enumerate(run.intervals):
        states = interval_states(run, interval, seed, count)
        again = interval_states(run, interval, seed, count)
        changes = run.changes[start:end]
        lone = [i for i, c in enumerate(changes) if c.is_write()] if run.lone_writes else []
        if len(states) != count + len(lone) or ([(s.choices, s.order) for s in states] !=
                                                [(s.choices, s.order) for s in again]):
            raise HarnessError("%s, interval %d: %d states, not %d the same each time" % (
                run.shape, interval, len(states), count + len(lone)))
        for state, lost in zip(states[count:], lone):
            if [i for i, choice in enumerate(state.choices) if choice != "kept"] != [lost]:
                raise HarnessError("%s, interval %d: the state of write %d lost alone is %s" % (
                    run.shape, interval, lost, state.marks()))
        for state in states:
            if (sorted(state.order) != list(range(len(changes))) or
                    any(state.order[i] != i for i, c in enumerate(changes) if c.is_write())):
                raise HarnessError("%s, interval %d: the order %s moves a write" % (
                    run.shape, interval, state.order))
        if states[0].disk(run.disks[start], changes).files() != run.disks[end].files():
            raise HarnessError("%s, interval %d: all kept is not the folder at its end" % (
                run.shape, interval))
        if states[1].disk(run.disks[start], changes).files() != run.disks[start].files():
            raise HarnessError("%s, interval %d: all lost is not the folder at its start" % (
                run.shape, interval))


# ---- The test -----------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", required=True)
    parser.add_argument("--states", type=int, default=50, help="states per interval")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--self-check", action="store_true",
                        help="prove the harness only; run no state")
    parser.add_argument("--only", metavar="RUN:INTERVAL:STATE",
                        help="run one state (RUN counts the actions from 0 in the order of "
                             "the self-check's lines), show its run, keep its folder")
    parser.add_argument("--show", type=int, default=5,
                        help="failing states listed for each interval")
    parser.add_argument("--fixtures", metavar="NAME,...",
                        help="run the states of these fixtures' actions alone (numbered as "
                             "before; \"records\" the fixture of every record type)")
    parser.add_argument("--target", choices=TARGETS,
                        help="finish the states with the patcher of this build, in "
                             "--target-bindir")
    parser.add_argument("--target-bindir")
    parser.add_argument("--sample", type=int, default=CROSS_SAMPLE,
                        help="with --target: the states drawn per fixture")
    parser.add_argument("--every", action="store_true",
                        help="with --target: every state, not a sample")
    args = parser.parse_args()
    if args.states < 2:
        parser.error("--states: at least 2 (all kept and all lost)")
    if args.target is not None and args.target_bindir is None:
        parser.error("--target needs --target-bindir")
    bindir = os.path.abspath(args.bindir)
    patcher = os.path.join(bindir, "patcher")

    work = tempfile.mkdtemp(prefix="power-cut-")
    keep = False
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        runs = [logged_run(patcher, folder, label, before, os.path.join(work, "%d.log" % number),
                           fixture)
                for number, (label, before, fixture) in enumerate(
                    start_folders(patcher, args.write_patch, folder))]
        check_probe(bindir, work)
        print("ok   the power log of power_log_probe is the changes it made")
        check_torn_write()
        print("ok   torn writes and reordered changes on hand-made cases")
        for number, run in enumerate(runs):
            check_run(run, args.seed, args.states, number < len(SHAPES))
            print("ok   %s: %d changes and %d commits logged replay to the folder after; "
                  "%d intervals of %d states" % (run.shape, len(run.changes), run.commits(),
                                                 len(run.intervals), args.states))
        if args.self_check:
            print("self-check: %d passed, 0 failed" % (2 + len(runs)))
            return 0
        if args.target is None:
            run_program = host_run(patcher)
        else:
            run_program = Finisher(args.target, args.target_bindir, work).run
        if args.target == "dos":
            run_program = dos_checked(runs, run_program)
        if args.only:
            keep = True
            return only(run_program, folder, runs, args)
        if args.target is not None and not args.every:
            return sample(run_program, folder, runs, args)

        passed = failed = 0
        for number, run in enumerate(runs):
            if not chosen(run, args):
                continue
            for interval, (start, end) in enumerate(run.intervals):
                changes = run.changes[start:end]
                failures = []
                for index, state in enumerate(interval_states(run, interval, args.seed,
                                                              args.states)):
                    why = finish(run_program, folder,
                                 state.disk(run.disks[start], changes).files(),
                                 run.after, run.status)
                    if why is None:
                        passed += 1
                    else:
                        failures.append("  %d:%d:%d %s: %s" % (number, interval, index,
                                                               state.marks(), why))
                failed += len(failures)
                after = ("after commit %d (of %s)" % (
                    sum(c.kind == "commit" for c in run.changes[:start]),
                    run.changes[start - 1].name) if start else "before any commit")
                print("%s %s, interval %d of %d, changes %d-%d %s: %d of %d states failed" % (
                    "FAIL" if failures else "ok  ", run.shape, interval, len(run.intervals),
                    start, end - 1, after, len(failures), index + 1))
                if failures:
                    print("  changes: " + ", ".join(
                        "%d %s" % (i, change.label()) for i, change in enumerate(changes)))
                    for line in failures[:args.show]:
                        print(line)
                    if len(failures) > args.show:
                        print("  ... and %d more (--show)" % (len(failures) - args.show))
        print("%d passed, %d failed" % (passed, failed))
        return 1 if failed or not passed else 0
    except HarnessError as error:
        print("HARNESS FAIL %s" % error)
        return 1
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


def fixture_name(run):
    return run.shape.split(": ")[0] if ": " in run.shape else "records"


def chosen(run, args):
    return args.fixtures is None or fixture_name(run) in args.fixtures.split(",")


def dos_checked(runs, run_program):
    """run_program, refusing folders with names that DOS shows otherwise:
    the folders before and after each action, and each state."""
    for run in runs:
        wrong = names_dos_cannot_show(run.before) + names_dos_cannot_show(run.after)
        if wrong:
            raise HarnessError("%s: DOS shows %s otherwise" % (run.shape, ", ".join(wrong)))

    def checked(folder):
        wrong = names_dos_cannot_show(os.listdir(folder))
        if wrong:
            raise HarnessError("a state holds %s, which DOS shows otherwise" % ", ".join(wrong))
        return run_program(folder)
    return checked


def sample(run_program, folder, runs, args):
    """--sample states of each fixture, of those that need a run, drawn from
    the states of all its actions' intervals and finished by the build of
    --target."""
    fixtures = {}
    for number, run in enumerate(runs):
        if not chosen(run, args):
            continue
        name = fixture_name(run)
        fixtures.setdefault(name, []).append(number)
    passed = failed = 0
    for name, numbers in fixtures.items():
        pool = []
        for number in numbers:
            for interval in range(len(runs[number].intervals)):
                count = len(interval_states(runs[number], interval, args.seed, args.states))
                pool += [(number, interval, index) for index in range(count)]
        random.Random("%d:%s:%s" % (args.seed, args.target, name)).shuffle(pool)
        failures, finished = [], 0
        for number, interval, index in pool:
            if finished == args.sample:
                break
            run = runs[number]
            start, end = run.intervals[interval]
            changes = run.changes[start:end]
            state = interval_states(run, interval, args.seed, args.states)[index]
            files = state.disk(run.disks[start], changes).files()
            if files == run.after:
                continue
            finished += 1
            why = finish(run_program, folder, files, run.after, run.status)
            if why is not None:
                failures.append("  %d:%d:%d (%s, interval %d) %s: %s" % (
                    number, interval, index, run.shape, interval, state.marks(), why))
        print("%s %s: %d states finished by %s (of the %d states of its actions), %d wrong" % (
            "FAIL" if failures or not finished else "ok  ", name, finished, args.target,
            len(pool), len(failures)))
        for line in failures[:args.show]:
            print(line)
        failed += len(failures) + (not finished)
        passed += finished - len(failures)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


def only(run_program, folder, runs, args):
    number, interval, index = (int(part) for part in args.only.split(":"))
    run = runs[number]
    start, end = run.intervals[interval]
    changes = run.changes[start:end]
    # A state past the drawn ones and the lone writes is drawn further.
    states = interval_states(run, interval, args.seed, args.states)
    if index >= len(states):
        states = interval_states(run, interval, args.seed, index + 1)
    state = states[index]
    for i, change in enumerate(changes):
        choice = state.choices[i]
        if choice not in ("kept", "lost"):
            choice = "torn: sectors kept %s of %d, %s, %s" % (
                format(choice[0], "0%db" % sectors_of(change))[::-1], sectors_of(change),
                "new length" if choice[1] else "old length", choice[2])
        print("%3d %-40s %s" % (i, change.label(), choice))
    if state.shuffled:
        print("order " + ",".join(str(i) for i in state.order))
    files = state.disk(run.disks[start], changes).files()
    write_folder(folder, files)
    if files == run.after:
        print("the state is the finished folder")
        return 0
    status, out = run_program(folder)
    print(out.decode("latin-1"))
    if stale_draft(files) and status == 1 and out.decode("latin-1").rstrip().endswith(
            DRAFT_REFUSED) and difference(files, read_folder(folder)) is None:
        print("a draft with stale sectors, refused with nothing changed; deleted, a run again:")
        os.remove(os.path.join(folder, "PATCHER.TMP"))
        status, out = run_program(folder)
        print(out.decode("latin-1"))
    wrong = difference(run.after, read_folder(folder))
    print("status %d (the uninterrupted run's %d), %s; the folder is kept in %s" % (
        status, run.status, wrong or "folder complete", folder))
    return 0 if status == run.status and wrong is None else 1


if __name__ == "__main__":
    sys.exit(main())
