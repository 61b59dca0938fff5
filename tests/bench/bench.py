#!/usr/bin/env python3
"""The kit's benchmark: patcher, mapreset and the tools players would use
instead, on one synthetic game folder, measured in one run so that the
machine's speed cancels out of the ratios.

    bench.py --bindir build/bench/bin [--write-patch WRITE_PATCH] [--work build/bench/work] [--runs N]

Prints a table of medians (hyperfine), peak memory (/usr/bin/time -f %M) and
ratios, then the targets and whether this run met them. makepatch is timed
building a patch of the program file against xdelta3 -e -9 encoding the same
pair, and the sizes of its patches, raw and after gzip -9, are shown beside
those of xdelta3 -e -9 and bsdiff for the demo's release pair (--demo, as
scripts/demo.sh makes it) and a 100 MiB file with 100 bytes put in near its
start (each tool given the folders as one tar file). --only makepatch runs
these alone. Every patcher run is
a whole run (survey, validation, checks, apply or removal) answering "y";
the folder is restored between runs outside the timed command.
"""

import argparse
import json
import os
import random
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from scenario import (add, append, copy, inplace, intent_bytes, patch, rename,  # noqa: E402
                      replace)

PROGRAM = "NORVATH.EXE"
PROGRAM_SIZE = 16 << 20
RECORD_SIZE = 16
RECORD_COUNTS = [1000, 10000, 100000]
SURVEY_PATCHES = 50
MAX_RECORD = 65535


# ---- The synthetic game folder ----------------------------------------------

def data_file_names():
    names = ["PLAYER"]
    for series, digits in (("X", "01234"), ("G", "123456789")):
        for digit in digits:
            names += ["MON%s%s0" % (series, digit), "MAP%s%s0" % (series, digit)]
    return names


def make_world(rng):
    """The program file and the 29 data files, as name -> bytes."""
    world = {PROGRAM: rng.randbytes(PROGRAM_SIZE)}
    player = bytearray(rng.randbytes(600))
    player[58] = 0x21
    world["PLAYER"] = bytes(player)
    # Maps of floor and walls with a few dozen transports and starwell marks,
    # and the monsters their monster files list standing on their cells.
    ground = [0x08] * 12 + [0x00, 0x0C, 0x01, 0x02, 0x04, 0x10]
    names = data_file_names()
    for mon_name, map_name in zip(names[1::2], names[2::2]):
        grid = bytearray(rng.choice(ground) for _ in range(4096))
        for _ in range(16):
            grid[rng.randrange(4096)] = rng.choice([0x44, 0x48, 0x4C, 0x50])
        for _ in range(8):
            grid[rng.randrange(4096)] = 0xC0
        slots = bytearray(160)
        for slot in range(32):
            row, col, tile = rng.randrange(64), rng.randrange(64), rng.choice([0, 0x34, 0x38, 0x3C])
            slots[slot], slots[32 + slot], slots[96 + slot], slots[128 + slot] = col, row, tile, 0x08
            if tile:
                grid[row * 64 + col] = tile
        world[map_name] = bytes(grid)
        world[mon_name] = bytes(slots)
    return world


def write_folder(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def read_folder(folder):
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


# ---- The changes ------------------------------------------------------------

def replacements(rng, data, count, size=RECORD_SIZE):
    """count replace records spread evenly over data, and the changed bytes."""
    changed = bytearray(data)
    records = []
    step = len(data) // count
    for i in range(count):
        offset = i * step + rng.randrange(step - size)
        old = data[offset:offset + size]
        new = bytes(b ^ 0x5A for b in old)
        records.append(replace(offset, old, new))
        changed[offset:offset + size] = new
    return records, bytes(changed)


class Change:
    """One patch and the files it leaves: changed and created names map to
    their new bytes, removed names to None."""

    def __init__(self, name, records, result, largest_record, largest_copy):
        self.name = name
        self.patch = patch(*records)
        self.result = result
        self.largest_record = largest_record
        self.largest_copy = largest_copy


def replace_change(rng, world, count):
    records, changed = replacements(rng, world[PROGRAM], count)
    return Change("%d replace" % count, [inplace(PROGRAM, PROGRAM_SIZE, *records)],
                  {PROGRAM: changed}, RECORD_SIZE, 0)


def mixed_change(rng, world):
    """A copy of the program patched 10,000 times, a renamed and patched
    PLAYER, and an added file built from appends of the largest size."""
    records, copied = replacements(rng, world[PROGRAM], 10000)
    player = world["PLAYER"]
    player_new = bytes([player[0] ^ 0xFF]) + player[1:]
    extra = rng.randbytes(16 * MAX_RECORD)
    appends = [append(i * MAX_RECORD, extra[i * MAX_RECORD:(i + 1) * MAX_RECORD])
               for i in range(16)]
    return Change("copy+rename+add",
                  [copy(PROGRAM, "NORVATH2.EXE", PROGRAM_SIZE, *records),
                   rename("PLAYER", "PLAYER.SAV", player, replace(0, player[:1], player_new[:1])),
                   add("EXTRA.DAT", *appends)],
                  {"NORVATH2.EXE": copied, "PLAYER.SAV": player_new, "EXTRA.DAT": extra,
                   "PLAYER": None},
                  MAX_RECORD, PROGRAM_SIZE)


def make_patch_file(write_patch, description, path):
    subprocess.run([write_patch, path], input=description.description().encode(), check=True)


# ---- Measuring ----------------------------------------------------------------

def q(path):
    return shlex.quote(path)


def hyperfine(commands, runs, json_path):
    """commands: (label, command, prepare) triples, timed in one hyperfine
    run; returns label -> median seconds."""
    argv = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
            "--export-json", json_path]
    # What a preparation writes reaches the disk before the timed run, as a
    # player's folder has long been: else the first commit of a timed run
    # would pay for it.
    for label, command, prepare in commands:
        argv += ["--prepare", (prepare or "true") + " && sync"]
    for label, command, prepare in commands:
        argv += ["--command-name", label, command]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    with open(json_path) as f:
        results = json.load(f)["results"]
    return {r["command"]: r["median"] for r in results}


def peak_kib(command, prepare, runs=5):
    """The least peak resident size of a few runs: the size varies by some
    hundred KiB from run to run with where the system loads the program."""
    peaks = []
    for _ in range(runs):
        subprocess.run(["sh", "-c", prepare], check=True)
        with tempfile.NamedTemporaryFile("r") as out:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, "sh", "-c", command],
                           check=True, stdout=subprocess.DEVNULL)
            peaks.append(int(out.read().split()[-1]))
    return min(peaks)


def restore_command(folder, source, names, removed):
    """Puts the named files of source back into folder and removes the others."""
    parts = []
    if removed:
        parts.append("rm -f " + " ".join(q(os.path.join(folder, n)) for n in removed))
    if names:
        parts.append("cp " + " ".join(q(os.path.join(source, n)) for n in names) + " " + q(folder))
    return " && ".join(parts) or "true"


# ---- The cases ----------------------------------------------------------------

class PatchCase:
    def __init__(self, change, work, bindir, world):
        self.change = change
        self.key = change.name.replace(" ", "_").replace("+", "_")
        self.dir = os.path.join(work, self.key)
        self.folder = os.path.join(self.dir, "game")      # where patcher runs
        self.applied = os.path.join(self.dir, "applied")  # the folder after the patch
        self.new = os.path.join(self.dir, "new")          # the new files alone
        self.other = os.path.join(self.dir, "other")      # where the other tools write
        self.pristine = os.path.join(work, "pristine")
        self.patcher = os.path.join(bindir, "patcher")
        self.world = world
        self.deltas = {}

    def prepare_files(self, write_patch):
        for d in (self.folder, self.applied, self.new, self.other):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        patch_path = os.path.join(self.dir, "UPGRADE.PAT")
        make_patch_file(write_patch, self.change.patch, patch_path)
        self.patch_size = os.path.getsize(patch_path)
        write_folder(self.folder, self.world)
        shutil.copy(patch_path, self.folder)
        after = dict(self.world)
        after["UPGRADE.PAT"] = read_folder(self.folder)["UPGRADE.PAT"]
        for name, data in self.change.result.items():
            if data is None:
                after.pop(name)
            else:
                after[name] = data
        self.after = after
        write_folder(self.applied, after)
        write_folder(self.new, {n: d for n, d in self.change.result.items() if d is not None})
        self.changed = [n for n, d in self.change.result.items()
                        if d is not None and n in self.world]
        self.created = [n for n, d in self.change.result.items()
                        if d is not None and n not in self.world]
        self.removed = [n for n, d in self.change.result.items() if d is None]
        # For a patch of replacements in the program file alone: the folder
        # that an apply interrupted half way leaves, for the next run to
        # finish.
        self.half = None
        records = self.change.patch.records
        if len(records) == 1 and records[0].type == 0 and not self.created:
            program = bytearray(self.world[PROGRAM])
            done = records[0].data[:len(records[0].data) // 2]
            for d in done:
                program[d.offset:d.offset + d.size] = d.payload[d.size:]
            self.half = os.path.join(self.dir, "half")
            shutil.rmtree(self.half, ignore_errors=True)
            # The intent file that the interrupted run wrote before it began.
            run = intent_bytes([("apply", after["UPGRADE.PAT"], "UPGRADE.PAT")])
            write_folder(self.half, {PROGRAM: bytes(program), "PATCHER.RUN": run})

    def run_patcher(self, program=None):
        return "cd %s && exec %s < %s > /dev/null" % (q(self.folder), q(program or self.patcher),
                                                      q(os.path.join(self.dir, "yes")))

    def prepare_apply(self):
        return restore_command(self.folder, self.pristine, self.changed + self.removed,
                               self.created)

    def prepare_remove(self):
        return restore_command(self.folder, self.applied, self.changed + self.created,
                               self.removed)

    def prepare_finish(self):
        return restore_command(self.folder, self.half, [PROGRAM, "PATCHER.RUN"], [])

    def check(self):
        """One apply and one removal, compared with what they must leave, and
        the finishing of a half done apply."""
        with open(os.path.join(self.dir, "yes"), "w") as f:
            f.write("y\n")
        runs = [(self.prepare_apply(), self.after, "apply"),
                (self.prepare_remove(), None, "removal")]
        if self.half:
            runs.append((self.prepare_finish(), self.after, "finishing"))
        for prepare, expected, what in runs:
            subprocess.run(["sh", "-c", prepare], check=True)
            subprocess.run(["sh", "-c", self.run_patcher()], check=True)
            if expected is None:
                expected = dict(self.world)
                expected["UPGRADE.PAT"] = self.after["UPGRADE.PAT"]
            if read_folder(self.folder) != expected:
                sys.exit("bench: patcher's %s of %s left the wrong files" % (what, self.change.name))

    def make_deltas(self):
        """xdelta3 and bsdiff deltas of every changed or created file."""
        for name in self.changed + self.created:
            new = os.path.join(self.new, name)
            source = self.source_of(name)
            xd = os.path.join(self.dir, name + ".xdelta")
            bs = os.path.join(self.dir, name + ".bsdiff")
            argv = ["xdelta3", "-e", "-f"] + (["-s", source] if source else []) + [new, xd]
            subprocess.run(argv, check=True)
            subprocess.run(["bsdiff", source or self.no_source(), new, bs], check=True)
            self.deltas[name] = (source, xd, bs)

    def no_source(self):
        """What bsdiff and bspatch take for an added file: they cannot take an
        empty file, so one byte."""
        path = os.path.join(self.dir, "no_source")
        with open(path, "wb") as f:
            f.write(b"\0")
        return path

    def source_of(self, name):
        """The pristine file a changed or created file is made from."""
        if name in self.world:
            return os.path.join(self.pristine, name)
        origin = {"NORVATH2.EXE": PROGRAM, "PLAYER.SAV": "PLAYER"}.get(name)
        return os.path.join(self.pristine, origin) if origin else None

    def other_commands(self):
        """Decoding every delta into `other`, and copying the new files there;
        xdelta3 and cp also followed by an fsync of what they wrote (sync
        FILE), as patcher commits its work."""
        xdelta, bspatch, cp, outs = [], [], [], []
        for name, (source, xd, bs) in self.deltas.items():
            out = q(os.path.join(self.other, name))
            outs.append(out)
            xdelta.append("xdelta3 -d -f %s %s %s" % ("-s " + q(source) if source else "",
                                                      q(xd), out))
            bspatch.append("bspatch %s %s %s" % (q(source or self.no_source()), out, q(bs)))
            cp.append("cp %s %s" % (q(os.path.join(self.new, name)), out))
        clear = "rm -f %s/*" % q(self.other)
        fsync = " && sync " + " ".join(outs)
        return [("xdelta3", " && ".join(xdelta), clear), ("bspatch", " && ".join(bspatch), clear),
                ("cp", " && ".join(cp), clear),
                ("xdelta3+fsync", " && ".join(xdelta) + fsync, clear),
                ("cp+fsync", " && ".join(cp) + fsync, clear)]


def measure_patch_case(case, runs, results_dir, delivered):
    """delivered: the delivered Linux program, whose apply is timed in the
    same run as the host build's and the other tools, or None."""
    commands = [("apply", case.run_patcher(), case.prepare_apply()),
                ("remove", case.run_patcher(), case.prepare_remove())] + case.other_commands()
    if delivered:
        commands.append(("delivered apply", case.run_patcher(delivered), case.prepare_apply()))
    if case.half:
        commands.append(("finish", case.run_patcher(), case.prepare_finish()))
    times = hyperfine(commands, runs, os.path.join(results_dir, case.key + ".json"))
    times["apply_peak"] = peak_kib(case.run_patcher(), case.prepare_apply())
    if delivered:
        times["delivered_peak"] = peak_kib(case.run_patcher(delivered), case.prepare_apply())
    times["remove_peak"] = peak_kib(case.run_patcher(), case.prepare_remove())
    return times


def survey_case(work, bindir, world, write_patch, runs, rng):
    """A folder with 50 patches, none applied, answered with n: the survey
    verifies, validates and checks every one of them."""
    folder = os.path.join(work, "survey")
    shutil.rmtree(folder, ignore_errors=True)
    write_folder(folder, {PROGRAM: world[PROGRAM]})
    for number in range(SURVEY_PATCHES):
        records, _ = replacements(rng, world[PROGRAM], 100)
        make_patch_file(write_patch, patch(inplace(PROGRAM, PROGRAM_SIZE, *records)),
                        os.path.join(folder, "UP%02d.PAT" % number))
    with open(os.path.join(work, "no"), "w") as f:
        f.write("n\n")
    command = "cd %s && %s < %s > /dev/null" % (q(folder), q(os.path.join(bindir, "patcher")),
                                                q(os.path.join(work, "no")))
    return hyperfine([("survey", command, None)], runs, os.path.join(work, "survey.json"))


MANY_FILES = 100


def many_files_case(work, bindir, write_patch, runs, rng):
    """A patch of 100 files of 64 KiB, 10 replace records each: patcher
    commits every file; the same run with fsync made a no-op (eatmydata)
    shows what the commits cost."""
    folder = os.path.join(work, "many", "game")
    pristine = os.path.join(work, "many", "pristine")
    for d in (folder, pristine):
        shutil.rmtree(d, ignore_errors=True)
    files = {"F%03d.DAT" % i: rng.randbytes(64 * 1024) for i in range(MANY_FILES)}
    records = []
    for name, data in files.items():
        spots, _ = replacements(rng, data, 10)
        records.append(inplace(name, len(data), *spots))
    write_folder(pristine, files)
    write_folder(folder, files)
    make_patch_file(write_patch, patch(*records), os.path.join(folder, "MANY.PAT"))
    yes = os.path.join(work, "many", "yes")
    with open(yes, "w") as f:
        f.write("y\n")
    run = "cd %s && exec %s %s < %s > /dev/null"
    restore = "cp %s/* %s" % (q(pristine), q(folder))
    commands = [("100 files", run % (q(folder), "", q(os.path.join(bindir, "patcher")), q(yes)),
                 restore)]
    if shutil.which("eatmydata"):
        commands.append(("100 files, no commits",
                         run % (q(folder), "eatmydata", q(os.path.join(bindir, "patcher")),
                                q(yes)), restore))
    return hyperfine(commands, runs, os.path.join(work, "many.json"))


WINDOWS_FILE = "BIG.DAT"
WINDOWS_FILE_SIZE = 64 << 20
WINDOWS_RECORDS = 1000000
LAUNCHERS = os.path.join(os.path.dirname(HERE), "launchers")


def windows_case(work, write_patch, linux_patcher, windows_patcher, runs, rng):
    """The Windows program under wine against the delivered Linux program, on
    a patch long enough that wine's start counts for little: 1,000,000
    replace records on a 64 MiB file. Both write their progress lines to a
    file: wine takes /dev/null for a console device, and a console's writes
    are far slower than a file's. A run in an empty folder shows what wine's
    start alone takes."""
    base = os.path.join(work, "windows")
    shutil.rmtree(base, ignore_errors=True)
    folder, pristine, empty = (os.path.join(base, d) for d in ("game", "pristine", "empty"))
    data = rng.randbytes(WINDOWS_FILE_SIZE)
    records, changed = replacements(rng, data, WINDOWS_RECORDS)
    write_folder(pristine, {WINDOWS_FILE: data})
    write_folder(folder, {WINDOWS_FILE: data})
    write_folder(empty, {})
    make_patch_file(write_patch, patch(inplace(WINDOWS_FILE, WINDOWS_FILE_SIZE, *records)),
                    os.path.join(folder, "BIG.PAT"))
    del data, records
    yes = os.path.join(base, "yes")
    with open(yes, "w") as f:
        f.write("y\n")
    env = dict(os.environ, KIT_WINEPREFIX=os.path.join(work, "wine-prefix"))
    wine_env = {"WINEPREFIX": env["KIT_WINEPREFIX"], "WINEARCH": "win32", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
    wine = "env -u DISPLAY %s wine %s" % (" ".join("%s=%s" % (k, q(v)) for k, v in
                                                   wine_env.items()), q(windows_patcher))
    run = "cd %s && %s < %s > out.txt"
    restore = "cp %s %s" % (q(os.path.join(pristine, WINDOWS_FILE)), q(folder))
    commands = [("linux", run % (q(folder), q(linux_patcher), q(yes)), restore),
                ("windows", run % (q(folder), wine, q(yes)), restore),
                # No patch there: the program ends with status 1.
                ("wine start", run % (q(empty), wine, q(yes)) + " || test $? = 1", None)]
    subprocess.run([os.path.join(LAUNCHERS, "wine.sh"), "--start"], env=env, check=True)
    try:
        # Each program once, checked, before it is timed.
        for label, command, prepare in commands[:2]:
            subprocess.run(["sh", "-c", prepare + " && " + command], check=True)
            with open(os.path.join(folder, WINDOWS_FILE), "rb") as f:
                if f.read() != changed:
                    sys.exit("bench: the %s program's apply left the wrong file" % label)
        return hyperfine(commands, runs, os.path.join(work, "windows.json"))
    finally:
        subprocess.run([os.path.join(LAUNCHERS, "wine.sh"), "--stop"], env=env)


def file_system_type(path):
    made = subprocess.run(["stat", "-f", "-c", "%T", path], check=True, capture_output=True,
                          text=True)
    return made.stdout.strip()


def mapreset_case(work, bindir, world, runs):
    folder = os.path.join(work, "world")
    names = data_file_names()
    write_folder(folder, {n: world[n] for n in names})
    restore = "cp %s %s" % (" ".join(q(os.path.join(work, "pristine", n)) for n in names),
                            q(folder))
    command = "cd %s && %s > /dev/null" % (q(folder), q(os.path.join(bindir, "mapreset")))
    subprocess.run(["sh", "-c", restore + " && " + command], check=True)
    return hyperfine([("mapreset", command, restore), ("cp", restore, None)], runs,
                     os.path.join(work, "mapreset.json"))


# ---- The table ----------------------------------------------------------------

def makepatch_case(work, bindir, world, runs, rng):
    """makepatch building the patch of 10,000 changed spots of the program
    file, its proof included, against xdelta3 -e -9 encoding the same pair."""
    folder = os.path.join(work, "makepatch")
    shutil.rmtree(folder, ignore_errors=True)
    records, changed = replacements(rng, world[PROGRAM], 10000)
    write_folder(os.path.join(folder, "old"), {PROGRAM: world[PROGRAM]})
    write_folder(os.path.join(folder, "new"), {PROGRAM: changed})
    old, new = (os.path.join(folder, side, PROGRAM) for side in ("old", "new"))
    patch_file = os.path.join(folder, "UP.PAT")
    build = "cd %s && exec %s old new UP.PAT > /dev/null" % (
        q(folder), q(os.path.join(bindir, "makepatch")))
    clear = "rm -f %s" % q(patch_file)
    encode = "exec xdelta3 -e -9 -f -s %s %s %s" % (q(old), q(new),
                                                    q(os.path.join(folder, "x.vcd")))
    # The patch holds a replace record per spot, but for spots that lie
    # closer than a record header and share one.
    summary = subprocess.run([os.path.join(bindir, "makepatch"), "--force", "old", "new",
                              "UP.PAT"], cwd=folder, check=True, capture_output=True, text=True)
    spots = int(summary.stdout.split(" with ")[1].split()[0])
    assert 9900 <= spots <= 10000, summary.stdout
    # Planning alone on releases of 16,000 files of one size, half of them
    # renamed: every new file looked for among the old ones of its size, every
    # new name told from the old ones (--dry-run: no patch written or proved).
    many = os.path.join(folder, "many")
    for side in ("old", "new"):
        os.makedirs(os.path.join(many, side))
    for i in range(16000):
        content = b"F%07d" % i
        with open(os.path.join(many, "old", "F%05d.DAT" % i), "wb") as f:
            f.write(content)
        with open(os.path.join(many, "new", "%s%05d.DAT" % ("F" if i < 8000 else "G", i)),
                  "wb") as f:
            f.write(content)
    plan = "cd %s && exec %s --dry-run old new UP.PAT > /dev/null" % (
        q(many), q(os.path.join(bindir, "makepatch")))
    times = hyperfine([("makepatch", build, clear), ("xdelta3 -e -9", encode, None),
                       ("planning 16,000 files", plan, None)], runs,
                      os.path.join(work, "makepatch.json"))
    return {"makepatch": times["makepatch"], "xdelta3": times["xdelta3 -e -9"],
            "planning": times["planning 16,000 files"],
            "makepatch_peak": peak_kib(build, clear), "xdelta3_peak": peak_kib(encode, "true"),
            "patch_size": os.path.getsize(patch_file)}


# bsdiff sorts the whole old file in memory; on 100 MiB it may take minutes.
BSDIFF_SECONDS = 600


def gzip_size(path):
    """The length of what gzip -9 makes of the file."""
    made = subprocess.run("gzip -9 -c %s | wc -c" % q(path), shell=True, check=True,
                          capture_output=True, text=True)
    return int(made.stdout)


def tar_folder(folder, path):
    """The folder as one tar file that depends on nothing but its files."""
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                full = os.path.join(root, name)
                info = tar.gettarinfo(full, os.path.relpath(full, folder))
                info.mtime, info.uid, info.gid, info.uname, info.gname = 0, 0, 0, "", ""
                with open(full, "rb") as f:
                    tar.addfile(info, f)


def size_case(work, bindir, label, old_dir, new_dir):
    """The patch sizes of makepatch, xdelta3 -e -9 and bsdiff for one pair,
    raw and after gzip -9: label -> {tool: (raw, gzip) or None}."""
    folder = os.path.join(work, "sizes-" + label.split()[0])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    patch_file = os.path.join(folder, "UP.PAT")
    subprocess.run([os.path.join(bindir, "makepatch"), old_dir, new_dir, patch_file], check=True,
                   stdout=subprocess.DEVNULL)
    old_tar, new_tar = os.path.join(folder, "old.tar"), os.path.join(folder, "new.tar")
    tar_folder(old_dir, old_tar)
    tar_folder(new_dir, new_tar)
    xdelta = os.path.join(folder, "new.vcd")
    subprocess.run(["xdelta3", "-e", "-9", "-f", "-s", old_tar, new_tar, xdelta], check=True)
    bsdiff = os.path.join(folder, "new.bsdiff")
    try:
        subprocess.run(["bsdiff", old_tar, new_tar, bsdiff], check=True,
                       timeout=BSDIFF_SECONDS)
        bsdiff_sizes = (os.path.getsize(bsdiff), gzip_size(bsdiff))
    except subprocess.TimeoutExpired:
        bsdiff_sizes = None
    return {tool: (None if path is None else (os.path.getsize(path), gzip_size(path)))
            for tool, path in (("makepatch", patch_file), ("xdelta3", xdelta))} | {
        "bsdiff": bsdiff_sizes}


def shifted_pair(work):
    """A 100 MiB file and the same with 100 bytes put in 1 MiB from its start."""
    rng = random.Random(5)
    data = rng.randbytes(100 << 20)
    old_dir, new_dir = os.path.join(work, "shift", "old"), os.path.join(work, "shift", "new")
    shutil.rmtree(os.path.join(work, "shift"), ignore_errors=True)
    write_folder(old_dir, {"MOVIE.DAT": data})
    write_folder(new_dir, {"MOVIE.DAT": data[:1 << 20] + rng.randbytes(100) + data[1 << 20:]})
    return old_dir, new_dir


def print_sizes(sizes):
    print("Patch sizes in bytes, raw / gzip -9 (xdelta3 and bsdiff on the folders as tar files):")
    head = "%-28s %24s %24s %24s"
    print(head % ("pair", "makepatch", "xdelta3 -e -9", "bsdiff"))

    def shown(pair):
        return "n/a (over %d s)" % BSDIFF_SECONDS if pair is None else "{:,} / {:,}".format(*pair)
    for label, tools in sizes.items():
        print(head % (label, shown(tools["makepatch"]), shown(tools["xdelta3"]),
                      shown(tools["bsdiff"])))


def makepatch_targets(build):
    return [
        ("makepatch at most 1.0x xdelta3 -e -9", build["makepatch"] <= build["xdelta3"],
         ratio(build["makepatch"], build["xdelta3"])),
        ("makepatch peak at most 0.05x xdelta3 -e -9",
         build["makepatch_peak"] * 20 <= build["xdelta3_peak"],
         ratio(build["makepatch_peak"], build["xdelta3_peak"])),
        ("makepatch planning 16,000 files within 1 s", build["planning"] <= 1.0,
         ms(build["planning"])),
    ]


def print_makepatch(build):
    print("makepatch on the program file with 10,000 changed spots, the proof included: "
          "%s (patch %d KiB, peak %d KiB); xdelta3 -e -9: %s (peak %d KiB); time %s, memory %s"
          % (ms(build["makepatch"]), build["patch_size"] // 1024, build["makepatch_peak"],
             ms(build["xdelta3"]), build["xdelta3_peak"], ratio(build["makepatch"], build["xdelta3"]),
             ratio(build["makepatch_peak"], build["xdelta3_peak"])))
    print("makepatch planning releases of 16,000 files, half renamed (--dry-run): %s"
          % ms(build["planning"]))


def makepatch_only(args, work, bindir):
    rng = random.Random(2)
    world = make_world(rng)
    print("Timing makepatch ...", flush=True)
    build = makepatch_case(work, bindir, world, args.runs, rng)
    sizes = all_sizes(args, work, bindir)
    print()
    print_makepatch(build)
    print_sizes(sizes)
    print()
    print("Targets")
    for text, met, value in makepatch_targets(build):
        print("  %-52s %-10s %s" % (text, value, "met" if met else "MISSED"))


def all_sizes(args, work, bindir):
    print("Measuring patch sizes ...", flush=True)
    sizes = {}
    if args.demo:
        sizes["demo 1.0 -> 1.1"] = size_case(work, bindir, "demo 1.0 -> 1.1",
                                             os.path.join(args.demo, "v1.0"),
                                             os.path.join(args.demo, "v1.1"))
    old_dir, new_dir = shifted_pair(work)
    sizes["100 MiB shifted by 100"] = size_case(work, bindir, "shift 100 MiB", old_dir, new_dir)
    return sizes


def ms(seconds):
    return "n/a" if seconds is None else "%.1f ms" % (seconds * 1000)


def ratio(a, b):
    return "n/a" if a is None or b is None else "%.2fx" % (a / b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True, help="an optimised host build's bin folder")
    parser.add_argument("--write-patch", default=None,
                        help="write_patch, from a build with the tests (default: the --bindir one)")
    parser.add_argument("--work", default=None, help="scratch folder (default: a new one)")
    parser.add_argument("--runs", type=int, default=10, help="timed runs per command")
    parser.add_argument("--demo", default=None, help="the folder that scripts/demo.sh makes")
    parser.add_argument("--only", choices=["makepatch"], default=None)
    parser.add_argument("--linux-bindir", default=None,
                        help="the delivered 32-bit Linux build's bin folder (patcher)")
    parser.add_argument("--win32-bindir", default=None,
                        help="the Windows build's bin folder (PATCHER.EXE), run under wine")
    args = parser.parse_args()
    bindir = os.path.abspath(args.bindir)
    write_patch = os.path.abspath(args.write_patch) if args.write_patch else os.path.join(bindir, "write_patch")
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="kit-bench-"))
    os.makedirs(work, exist_ok=True)
    # patcher commits its work, and so do the peers it is set beside: on a
    # file system in memory a commit costs nothing and the ratios would lie.
    fs_type = file_system_type(work)
    if fs_type in ("tmpfs", "ramfs"):
        sys.exit("bench: %s is on %s; give --work a folder on a disk" % (work, fs_type))
    delivered = (os.path.join(os.path.abspath(args.linux_bindir), "patcher")
                 if args.linux_bindir else None)
    windows = (os.path.join(os.path.abspath(args.win32_bindir), "PATCHER.EXE")
               if args.win32_bindir else None)
    if args.demo:
        args.demo = os.path.abspath(args.demo)
    if args.only == "makepatch":
        makepatch_only(args, work, bindir)
        return

    rng = random.Random(2)
    world = make_world(rng)
    write_folder(os.path.join(work, "pristine"), world)
    changes = [replace_change(rng, world, n) for n in RECORD_COUNTS] + [mixed_change(rng, world)]
    cases = [PatchCase(c, work, bindir, world) for c in changes]
    print("Preparing the folder, %d patches and the other tools' deltas ..." % len(cases),
          flush=True)
    for case in cases:
        case.prepare_files(write_patch)
        case.check()
    with ThreadPoolExecutor(max_workers=len(cases)) as pool:
        list(pool.map(lambda c: c.make_deltas(), cases))

    results = {}
    for case in cases:
        print("Timing %s ..." % case.change.name, flush=True)
        results[case.key] = measure_patch_case(case, args.runs, work, delivered)
    print("Timing the survey and mapreset ...", flush=True)
    survey = survey_case(work, bindir, world, write_patch, args.runs, rng)
    world_reset = mapreset_case(work, bindir, world, args.runs)
    many = many_files_case(work, bindir, write_patch, args.runs, rng)
    windows_times = None
    if delivered and windows and shutil.which("wine"):
        print("Timing the Windows program under wine ...", flush=True)
        windows_times = windows_case(work, write_patch, delivered, windows, min(args.runs, 5), rng)
    print("Timing makepatch ...", flush=True)
    build = makepatch_case(work, bindir, world, args.runs, rng)
    sizes = all_sizes(args, work, bindir)
    # The same whole run with one record of one byte: the memory of the
    # process, its streams and the patch walk, without the data.
    base_dir = os.path.join(work, "baseline")
    shutil.rmtree(base_dir, ignore_errors=True)
    write_folder(base_dir, {PROGRAM: world[PROGRAM]})
    make_patch_file(write_patch, patch(inplace(PROGRAM, PROGRAM_SIZE, replace(
        0, world[PROGRAM][:1], bytes([world[PROGRAM][0] ^ 1])))),
        os.path.join(base_dir, "BASE.PAT"))
    with open(os.path.join(work, "yes"), "w") as f:
        f.write("y\n")
    baseline = peak_kib("cd %s && exec %s < %s > /dev/null"
                        % (q(base_dir), q(os.path.join(bindir, "patcher")),
                           q(os.path.join(work, "yes"))), "true")

    print()
    print("Patch apply and removal on a %d MiB program file and the 29 data files "
          "(medians of %d runs)" % (PROGRAM_SIZE >> 20, args.runs))
    head = "%-16s %9s %11s %11s %9s %9s %11s %11s %11s %8s %8s %8s"
    print(head % ("patch", "patch KiB", "apply", "removal", "peak KiB", "rm KiB",
                  "xdelta3", "bspatch", "cp", "/xdelta3", "/bspatch", "/cp"))
    for case in cases:
        r = results[case.key]
        print(head % (case.change.name, case.patch_size // 1024, ms(r["apply"]), ms(r["remove"]),
                      r["apply_peak"], r["remove_peak"], ms(r["xdelta3"]), ms(r["bspatch"]),
                      ms(r["cp"]), ratio(r["apply"], r["xdelta3"]), ratio(r["apply"], r["bspatch"]),
                      ratio(r["apply"], r["cp"])))
    print("with an fsync of their output, as patcher commits its work:")
    head = "%-16s %11s %14s %11s %16s %12s"
    print(head % ("patch", "apply", "xdelta3+fsync", "cp+fsync", "/xdelta3+fsync", "/cp+fsync"))
    for case in cases:
        r = results[case.key]
        print(head % (case.change.name, ms(r["apply"]), ms(r["xdelta3+fsync"]),
                      ms(r["cp+fsync"]), ratio(r["apply"], r["xdelta3+fsync"]),
                      ratio(r["apply"], r["cp+fsync"])))
    if delivered:
        print("the delivered 32-bit Linux program (%s), timed in the same runs:" % delivered)
        head = "%-16s %11s %11s %9s %8s %16s %12s"
        print(head % ("patch", "host apply", "i386 apply", "peak KiB", "/host", "/xdelta3+fsync",
                      "/cp+fsync"))
        for case in cases:
            r = results[case.key]
            print(head % (case.change.name, ms(r["apply"]), ms(r["delivered apply"]),
                          r["delivered_peak"], ratio(r["delivered apply"], r["apply"]),
                          ratio(r["delivered apply"], r["xdelta3+fsync"]),
                          ratio(r["delivered apply"], r["cp+fsync"])))
    if windows_times:
        print("%d records on a %d MiB file, progress to a file: delivered Linux %s, Windows "
              "under wine %s (wine's start alone %s); Windows/Linux %s"
              % (WINDOWS_RECORDS, WINDOWS_FILE_SIZE >> 20, ms(windows_times["linux"]),
                 ms(windows_times["windows"]), ms(windows_times["wine start"]),
                 ratio(windows_times["windows"], windows_times["linux"])))
    print("work folder on %s" % fs_type)
    keys = [c.key for c in cases]
    t1, t10, t100 = (results[k]["apply"] for k in keys[:3])
    print("growth: 10,000/1,000 records %s, 100,000/10,000 records %s (apply); removal %s, %s"
          % (ratio(t10, t1), ratio(t100, t10),
             ratio(results[keys[1]]["remove"], results[keys[0]]["remove"]),
             ratio(results[keys[2]]["remove"], results[keys[1]]["remove"])))
    print("finishing an apply interrupted half way (the next run finds where it stopped and "
          "carries out the other half): %s"
          % "; ".join("%s records %s (whole apply %s)" % (
              c.change.name.split()[0], ms(results[c.key]["finish"]), ms(results[c.key]["apply"]))
              for c in cases if c.half))
    print("a patch of %d files (10 records each), each file committed: %s; without commits "
          "(fsync a no-op): %s; ratio %s"
          % (MANY_FILES, ms(many["100 files"]), ms(many.get("100 files, no commits")),
             ratio(many["100 files"], many.get("100 files, no commits"))))
    print("survey of %d patch files (100 records each, none applied): %s"
          % (SURVEY_PATCHES, ms(survey["survey"])))
    print("mapreset on the 29-file world: %s; cp restoring the 29 files: %s; ratio %s"
          % (ms(world_reset["mapreset"]), ms(world_reset["cp"]),
             ratio(world_reset["mapreset"], world_reset["cp"])))
    print("peak memory of a whole run with one 1-byte record (the baseline): %d KiB; "
          "peak figures are the least of 5 runs; bounds are the baseline + 64 KiB of "
          "run-to-run spread + twice the largest record + the largest file copy" % baseline)

    print_makepatch(build)
    print_sizes(sizes)

    print()
    print("Targets")
    r10 = results[keys[1]]
    targets = [
        ("10,000 records at most 1.0x xdelta3", r10["apply"] <= r10["xdelta3"],
         ratio(r10["apply"], r10["xdelta3"])),
        ("10,000 records at most 0.6x xdelta3", r10["apply"] <= 0.6 * r10["xdelta3"],
         ratio(r10["apply"], r10["xdelta3"])),
        ("10,000 records at most 0.5x xdelta3 with fsync",
         r10["apply"] <= 0.5 * r10["xdelta3+fsync"], ratio(r10["apply"], r10["xdelta3+fsync"])),
        ("finishing 10,000 records half done at most 1.0x their apply",
         r10["finish"] <= r10["apply"], ratio(r10["finish"], r10["apply"])),
        ("10,000 records at most 2x cp", r10["apply"] <= 2 * r10["cp"], ratio(r10["apply"], r10["cp"])),
        ("100,000 records at most 11x 10,000", t100 <= 11 * t10, ratio(t100, t10)),
        ("mapreset at most 2x cp", world_reset["mapreset"] <= 2 * world_reset["cp"],
         ratio(world_reset["mapreset"], world_reset["cp"])),
    ]
    r100 = results[keys[2]]
    for label, key in [("host", "apply")] + ([("i386", "delivered apply")] if delivered else []):
        targets += [
            ("10,000 records at most 1.0x cp+fsync (%s)" % label,
             r10[key] <= r10["cp+fsync"], ratio(r10[key], r10["cp+fsync"])),
            ("100,000 records at most 0.4x xdelta3+fsync (%s)" % label,
             r100[key] <= 0.4 * r100["xdelta3+fsync"], ratio(r100[key], r100["xdelta3+fsync"])),
        ]
    if delivered:
        for name, r in (("10,000", r10), ("100,000", r100)):
            targets.append(("i386 within 1.2x of host, %s records" % name,
                            r["delivered apply"] <= 1.2 * r["apply"],
                            ratio(r["delivered apply"], r["apply"])))
    targets += makepatch_targets(build)
    # The resident size of identical runs spreads by some pages (where the
    # system loads the program and its library); the heap itself does not
    # grow with the number of records. A peak counts as within its bound up
    # to that spread.
    spread = 64
    for case in cases:
        bound = baseline + spread + (2 * case.change.largest_record
                                     + case.change.largest_copy) // 1024
        peak = max(results[case.key]["apply_peak"], results[case.key]["remove_peak"],
                   results[case.key].get("delivered_peak", 0))
        targets.append(("peak of %s within %d KiB" % (case.change.name, bound),
                        peak <= bound, "%d KiB" % peak))
    for text, met, value in targets:
        print("  %-52s %-10s %s" % (text, value, "met" if met else "MISSED"))
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({"cases": results, "survey": survey, "mapreset": world_reset, "many": many,
                   "baseline_kib": baseline, "sizes": sizes, "windows": windows_times,
                   "file_system": fs_type}, f, indent=1)
    print("\nresults and the folders are in %s" % work)


if __name__ == "__main__":
    main()
