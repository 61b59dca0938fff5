#!/usr/bin/env python3
"""Property test of makepatch --older: random series of three releases, 1.0,
1.1 and 1.2, each patch built against 1.0, the second with --older the first.

    makepatch_series_property.py --makepatch PATH --target T --bindir DIR
                                 [--count N] [--seed S]

1.1 edits, grows, cuts, renames and copies (derived files, edited or not) the
files of 1.0; 1.2 keeps some of those changes, takes others back, cuts back
growth or restores part of a cut, renames back and changes further. Each
series knows, from how it was made, whether a byte exists that tells 1.2's
patch from 1.1's where that stands (a byte that 1.1 changed or cut and 1.2
keeps as in 1.0, or a file that 1.1 renamed away and 1.2 keeps). Where one
does, makepatch must write the patch; where none does, it may instead refuse
with the message that says so. Every patch written must take a folder in
each earlier state (1.0, or 1.0 with 1.1's patch applied), with both patch
files beside it, to 1.2 exactly: patcher of the target build, run through
its launcher and answering y, must offer the upgrade the survey should
("Applying patch ..." on 1.0, "Removing patch ... and applying patch ..."
on 1.1) and give 1.2 byte for byte. Ends with "N series passed, N failed"
and how many needed a mark and how many were refused.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makepatch_property import (BAD_SIGNS, Names, only_cuts, run_patcher,  # noqa: E402
                                 write_release)
from run_scenarios import read_folder  # noqa: E402

# Pairs of names that sort alike byte for byte and upper-cased.
NAME_PAIRS = [("N2UP11.PAT", "N2UP12.PAT"), ("n2up11.pat", "n2up12.pat"),
              ("01.PAT", "02.PAT"), ("UP11.PAT", "up12.pat")]
NO_MARK = b"the format has no record that tells them apart"


def random_bytes(rng, length):
    return rng.getrandbits(8 * length).to_bytes(length, "little") if length else b""


def pick_size(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return 1
    if kind < 4:
        return rng.randrange(2, 300)
    if kind < 7:
        return rng.randrange(300, 5000)
    return rng.randrange(65536, 300000)


def spots(rng, data):
    out = bytearray(data)
    for _ in range(rng.randrange(1, 6)):
        at = rng.randrange(len(out))
        for i in range(at, min(len(out), at + rng.choice([1, 1, 3, 30]))):
            out[i] = (out[i] + rng.randrange(1, 256)) % 256
    return bytes(out)


def change(rng, data):
    """How 1.1 changes a file it keeps under its name: never to the same
    bytes, never empty."""
    kind = rng.choice(["spots", "grow", "cut", "spots_grow"])
    out = data
    if kind in ("spots", "spots_grow") or len(data) < 2 and kind == "cut":
        out = spots(rng, out)
    if kind in ("grow", "spots_grow"):
        out += random_bytes(rng, rng.choice([1, 10, 300, rng.randrange(1, 70000)]))
    if kind == "cut" and len(out) > 1:
        out = out[:rng.randrange(1, len(out))]
    return out if out != data else data + b"!"


def follow(rng, old, first):
    """1.2's bytes of a file that 1.1 changed in place."""
    kind = rng.choice(["keep", "keep", "back", "back", "part", "further"])
    if kind == "keep":
        return first
    if kind == "back":
        return old
    if kind == "part":
        # Cut back growth that 1.1 added, or give back part of its cut.
        if len(first) > len(old) and first.startswith(old):
            return first[:rng.randrange(len(old), len(first))] or old
        if len(first) < len(old) and old.startswith(first):
            return old[:rng.randrange(len(first) + 1, len(old) + 1)]
        # Take back some of its spots.
        return bytes(o if rng.random() < 0.5 else f for o, f in zip(old, first)) + \
            first[len(old):]
    return change(rng, first)


def make_series(rng):
    """(old, first, second): three releases as name -> bytes, folders as
    None. No file is removed but by a rename of its bytes as they are."""
    names = Names(rng)
    folders = [""] + ["D%d" % i for i in range(rng.randrange(0, 2))]
    old = {f: None for f in folders if f}
    for _ in range(rng.randrange(1, 6)):
        old[names.file(rng.choice(folders))] = random_bytes(rng, pick_size(rng))
    first = dict((k, v) for k, v in old.items() if v is None)
    second = dict(first)
    for name in [n for n, v in old.items() if v is not None]:
        data = old[name]
        fate = rng.choice(["same", "same", "change", "change", "change", "rename", "copy",
                           "copy_change"])
        if fate == "same":
            first[name] = data
            second[name] = data if rng.random() < 0.8 else change(rng, data)
        elif fate == "change":
            first[name] = change(rng, data)
            second[name] = follow(rng, data, first[name])
        elif fate == "rename":
            moved = names.file(rng.choice(folders))
            first[moved] = data
            if rng.random() < 0.5:
                second[moved] = data      # 1.2 keeps the new name
            else:
                second[name] = data       # 1.2 names it as 1.0 did
        else:
            derived = names.file(rng.choice(folders))
            first[derived] = data
            first[name] = change(rng, data) if fate == "copy_change" else data
            second[name] = follow(rng, data, first[name])
            if rng.random() < 0.7:
                second[derived] = data
    for _ in range(rng.randrange(0, 2)):
        added = random_bytes(rng, pick_size(rng))
        where = names.file(rng.choice(folders))
        first[where] = added
        if rng.random() < 0.5:
            second[where] = added
    return old, first, second


def telling_spot(old, first, second):
    """Whether a byte or a file exists that tells 1.2's patch from 1.1's where
    that stands: in a file of 1.0 and 1.2, a byte that both hold alike and
    that 1.1 changed or cut off, or the whole file when 1.1 renamed it away."""
    for name, data in old.items():
        if data is None or not data or not second.get(name):
            continue
        now = first.get(name)
        if not now:
            return True
        for i in range(min(len(data), len(second[name]))):
            if data[i] == second[name][i] and (i >= len(now) or now[i] != data[i]):
                return True
    return False


def differences(game, release, dos):
    """The names whose files differ between the game's folder, its patch
    files left out, and the release (names upper-cased on DOS)."""
    found = {k: v for k, v in read_folder(game).items() if not k.upper().endswith("PAT")}
    want = read_folder(release)
    if dos:
        found = {k.upper(): v for k, v in found.items()}
        want = {k.upper(): v for k, v in want.items()}
    return sorted(n for n in set(found) | set(want) if found.get(n) != want.get(n))


def differs(old, new):
    return any(old.get(n) != v for n, v in new.items()) and not only_cuts(old, new)


def check_series(args, number):
    rng = random.Random(args.seed * 100003 + number)
    while True:
        old, first, second = make_series(rng)
        # 1.2 the same as 1.1 is a series that no patch can tell apart.
        if differs(old, first) and differs(old, second) and first != second:
            break
    first_name, second_name = rng.choice(NAME_PAIRS)
    work = tempfile.mkdtemp(prefix="mpseries-")
    problems = []
    outcome = "plain"
    try:
        for folder, files in (("v10", old), ("v11", first), ("v12", second)):
            write_release(os.path.join(work, folder), files)
        made = subprocess.run([args.makepatch, "v10", "v11", first_name], cwd=work,
                              capture_output=True, timeout=300)
        if made.returncode != 0:
            return ["makepatch 1.1 failed (%d): %r" % (made.returncode, made.stderr[:300])], outcome
        made = subprocess.run([args.makepatch, "--older", first_name, "v10", "v12", second_name],
                              cwd=work, capture_output=True, timeout=300)
        spot = telling_spot(old, first, second)
        if made.returncode != 0:
            if spot or made.returncode != 1 or NO_MARK not in made.stderr:
                problems.append("makepatch 1.2 failed (%d)%s: %r" % (
                    made.returncode, " where a telling byte exists" if spot else "",
                    made.stderr[:400]))
            return problems, "refused"
        if made.stderr:
            problems.append("makepatch 1.2 warned: %r" % made.stderr[:300])
        if b"tells this patch from" in made.stdout:
            outcome = "marked"

        dos = args.target == "dos"
        for state in ("v10", "v11"):
            game = os.path.join(work, "game")
            shutil.rmtree(game, ignore_errors=True)
            shutil.copytree(os.path.join(work, "v10"), game)
            if state == "v11":
                shutil.copy(os.path.join(work, first_name), os.path.join(game, first_name))
                status, out = run_patcher(args, work, game)
                wrong = differences(game, os.path.join(work, "v11"), dos)
                if status != 0 or wrong:
                    problems.append("1.1's patch did not give 1.1 (status %d, %s)"
                                    % (status, wrong))
                    break
            for name in (first_name, second_name):
                shutil.copy(os.path.join(work, name), os.path.join(game, name))
            status, out = run_patcher(args, work, game)
            offer = ("Removing patch %s and applying patch %s." % (first_name, second_name)
                     if state == "v11" else "Applying patch %s." % second_name).encode()
            if (offer.upper() not in out.upper()) if dos else (offer not in out):
                problems.append("%s: patcher did not offer %r: %r" % (state, offer, out[:300]))
            if status != 0:
                problems.append("%s: patcher's status %d" % (state, status))
            for sign in BAD_SIGNS:
                if sign in out:
                    problems.append("%s: patcher printed %r" % (state, sign))
            wrong = differences(game, os.path.join(work, "v12"), dos)
            if wrong:
                problems.append("%s: the folder differs from 1.2 in %s" % (state, wrong))
            if problems:
                break
        return problems, outcome
    finally:
        if problems and args.keep:
            print("  kept in %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--makepatch", required=True)
    parser.add_argument("--target", default="host")
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    args.makepatch = os.path.abspath(args.makepatch)

    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda n: (n, check_series(args, n)), range(args.count)))
    failed = 0
    outcomes = {"plain": 0, "marked": 0, "refused": 0}
    for number, (problems, outcome) in results:
        outcomes[outcome] += 1
        if problems:
            failed += 1
            print("FAIL series %d (seed %d)" % (number, args.seed))
            for p in problems:
                print("  " + p)
    print("%d series passed, %d failed; %d needed a mark, %d were refused as indistinguishable"
          % (args.count - failed, failed, outcomes["marked"], outcomes["refused"]))
    return 1 if failed or args.count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
