#!/usr/bin/env python3
"""Property test of makepatch: random pairs of releases, a patch built by
makepatch, applied and removed by patcher.

    makepatch_property.py --makepatch PATH --target T --bindir DIR [--count N]
                          [--seed S]

For every pair the old release gets edits, growth, cuts, shifts, renames,
copies, renames and copies with a few bytes changed (which the summary must
show as such), removals (renamed onto a name that only the new release has
while one is left, the others kept with --keep-removed), added files over
64 KiB, files of one byte and subfolders. makepatch (a host build) must write a patch, or
refuse exactly a pair whose only change is a cut; then patcher of the target
build, run through its launcher in a copy of the old release with the patch,
answering y, must give the new release byte for byte without a mismatch
report, and run again, answering y to "Unapply?", must give the old release
back. Ends with "N pairs passed, N failed".
"""

import os
import pty
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from property_runs import (BAD_SIGNS, Names, exit_status, only_cuts, parse_arguments,  # noqa: E402
                           run_cases, run_patcher, write_release)
from run_scenarios import read_folder  # noqa: E402

PATCH = "UP.PAT"


def random_bytes(rng, length):
    return bytes(rng.getrandbits(8) for _ in range(length))


def pick_size(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return 1
    if kind in (1, 2):
        return rng.randrange(1, 300)
    if kind == 3:
        return rng.randrange(300, 5000)
    # Beyond 256 KiB the comparison takes more than one stretch.
    return rng.randrange(65536, 400000)


def edit(rng, data):
    """The new content of a file that changes: one of the ways a release
    changes a file. Never empty."""
    kind = rng.choice(["spots", "grow", "cut", "shift", "spots_grow", "rewrite"])
    out = bytearray(data)
    if kind in ("spots", "spots_grow"):
        for _ in range(rng.randrange(1, 12)):
            at = rng.randrange(len(out))
            width = rng.choice([1, 1, 3, 20, 200])
            for i in range(at, min(len(out), at + width)):
                out[i] = (out[i] + rng.randrange(1, 256)) % 256
    if kind in ("grow", "spots_grow"):
        out += random_bytes(rng, rng.choice([1, 10, 1000, rng.randrange(1, 150000)]))
    if kind == "cut" and len(out) > 1:
        out = out[:rng.randrange(1, len(out))]
        if len(out) > 2 and rng.random() < 0.5:
            out[0] ^= 0xFF  # a cut with a change before it
    if kind == "shift":
        at = rng.randrange(len(out) + 1)
        if rng.random() < 0.5 and len(out) - at > 1:
            del out[at:at + rng.randrange(1, len(out) - at)]
        else:
            out[at:at] = random_bytes(rng, rng.randrange(1, 50))
    if kind == "rewrite":
        out = bytearray(random_bytes(rng, pick_size(rng)))
    if bytes(out) == data:
        out += b"!"
    return bytes(out)


def few_spots(rng, data):
    """data with up to 3 bytes changed: cheaper as a copy or rename with
    replace records than added whole, for files of 64 bytes or more."""
    out = bytearray(data)
    for at in rng.sample(range(len(out)), rng.randrange(1, 4)):
        out[at] ^= 0xFF
    return bytes(out)


def make_pair(rng):
    """(old, new, removed, derived): two releases as name -> bytes, folders
    as None, the old files that the new release lacks without a rename, and
    the summary lines that the derived files must get. A removed file takes
    the name of an added one where one is left, else a copy's: while the
    added ones suffice, every derived line must hold."""
    names = Names(rng)
    folders = [""] + ["D%d" % i for i in range(rng.randrange(0, 3))]
    if len(folders) > 1 and rng.random() < 0.5:
        folders.append(folders[1] + "/E0")
    old = {f: None for f in folders if f}
    for _ in range(rng.randrange(1, 7)):
        old[names.file(rng.choice(folders))] = random_bytes(rng, pick_size(rng))
    new = {f: None for f in folders if f}
    removed = set()
    derived = []
    files = [n for n, v in old.items() if v is not None]
    for name in files:
        data = old[name]
        fate = rng.choice(["same", "edit", "edit", "rename", "copy", "copy_edit", "remove",
                           "rename_spots", "derive"])
        if fate in ("rename_spots", "derive") and len(data) < 64:
            fate = "edit"
        if fate == "rename_spots":
            other = names.file(rng.choice(folders))
            new[other] = few_spots(rng, data)
            derived.append("%s: renamed from %s with " % (other, name))
        elif fate == "derive":
            new[name] = edit(rng, data) if rng.random() < 0.5 else data
            other = names.file(rng.choice(folders))
            new[other] = few_spots(rng, data)
            derived.append("%s: copied from %s with " % (other, name))
        elif fate == "same":
            new[name] = data
        elif fate == "edit":
            new[name] = edit(rng, data)
        elif fate == "rename":
            new[names.file(rng.choice(folders))] = data
        elif fate in ("copy", "copy_edit"):
            new[name] = edit(rng, data) if fate == "copy_edit" else data
            new[names.file(rng.choice(folders))] = data
        elif fate == "remove":
            # Bytes of its own, so that no new file is renamed from it.
            old[name] = random_bytes(rng, max(len(data), 16))
            removed.add(name)
    added = rng.randrange(0, 3)
    for _ in range(added):
        new[names.file(rng.choice(folders))] = random_bytes(rng, pick_size(rng))
    if len(removed) > added:
        derived = [line for line in derived if ": copied from " not in line]
    return old, new, removed, derived


def progress_on_terminal(command, work):
    """What the command shows on standard error when that is a terminal, and
    its standard output."""
    leader, follower = pty.openpty()
    try:
        made = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=follower,
                              timeout=300)
    finally:
        os.close(follower)
    shown = b""
    try:
        while True:
            chunk = os.read(leader, 65536)
            if not chunk:
                break
            shown += chunk
    except OSError:
        pass
    os.close(leader)
    return shown, made.stdout


def check_pair(args, number, work):
    rng = random.Random(args.seed * 100003 + number)
    old, new, removed, derived = make_pair(rng)
    problems = []
    write_release(os.path.join(work, "old"), old)
    write_release(os.path.join(work, "new"), new)
    # Every old file that the new release lacks takes a new name while one
    # is left; only the rest needs --keep-removed, which half of the other
    # pairs get too.
    gone = sum(1 for n, v in old.items() if v is not None and n not in new)
    new_names = sum(1 for n, v in new.items() if v is not None and n not in old)
    kept_count = max(0, gone - new_names)
    keep = kept_count > 0 or (removed and number % 2 == 0)
    command = [args.makepatch] + (["--keep-removed"] if keep else []) + [
        "old", "new", PATCH]
    made = subprocess.run(command, cwd=work, capture_output=True, timeout=300)
    if only_cuts(old, new):
        if made.returncode != 1 or b"could not tell" not in made.stderr:
            problems.append("a pair that only cuts was not refused: %r" % made.stderr)
        return problems
    if all(old.get(n) == v for n, v in new.items()):
        if made.returncode != 1 or b"nothing to patch" not in made.stderr:
            problems.append("a pair without changes was not refused: %r" % made.stderr)
        return problems
    if made.returncode != 0:
        return ["makepatch failed (%d): %r" % (made.returncode, made.stderr[:500])]
    summary = made.stdout.decode()
    kept = [line.split(": ")[0] for line in summary.splitlines()
            if line.endswith(": not in new, left as it is")]
    if len(kept) != kept_count or not set(kept) <= removed:
        problems.append("kept %s where %d of %s had no new name to take"
                        % (kept, kept_count, sorted(removed)))
    for line in derived:
        if "\n" + line not in "\n" + summary:
            problems.append("no line %r in the summary:\n%s" % (line, summary))
    if number == 0:
        # The same run with a terminal for standard error shows its
        # progress there, the proof's too, and nothing else changes.
        shown, out = progress_on_terminal(command[:1] + ["--force"] + command[1:], work)
        if b"\rproving" not in shown or out != made.stdout:
            problems.append("progress on a terminal: %r, output %r" % (shown[:200], out))
    expected_new = read_folder(os.path.join(work, "new"))
    for name in kept:
        expected_new[name] = old[name]
    expected_old = read_folder(os.path.join(work, "old"))

    game = os.path.join(work, "game")
    shutil.copytree(os.path.join(work, "old"), game)
    shutil.copy(os.path.join(work, PATCH), os.path.join(game, PATCH))
    for stage, expected in (("applied", expected_new), ("removed", expected_old)):
        status, out = run_patcher(args, work, game)
        if status != 0:
            problems.append("%s: patcher's status %d" % (stage, status))
        for sign in BAD_SIGNS:
            if sign in out:
                problems.append("%s: patcher printed %r" % (stage, sign))
        found = read_folder(game)
        found.pop(PATCH, None)
        if args.target == "dos":
            expected = {k.upper(): v for k, v in expected.items()}
            found = {k.upper(): v for k, v in found.items()}
        if found != expected:
            wrong = sorted(n for n in set(found) | set(expected)
                           if found.get(n) != expected.get(n))
            problems.append("%s: the folder differs in %s" % (stage, wrong))
        if problems:
            break
    return problems


def main():
    args = parse_arguments(count=100)
    failed, _ = run_cases(args, check_pair, "pair", "mpprop-")
    print("%d pairs passed, %d failed" % (args.count - failed, failed))
    return exit_status(args, failed)


if __name__ == "__main__":
    sys.exit(main())
