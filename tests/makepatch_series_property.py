#!/usr/bin/env python3
"""Property test of makepatch --older: random series of three releases, 1.0,
1.1 and 1.2, each patch built against 1.0, the second with --older the first.

    makepatch_series_property.py --makepatch PATH --target T --bindir DIR
                                 [--count N] [--seed S]

1.1 edits, grows and cuts the files of 1.0, renames them (as they are, cut,
edited or grown), chains renames (A to B's name while B goes to a new one),
turns names round in cycles, copies, renames in case only and now and then
removes a file with no new name for it; 1.2 is 1.1 now and then, else it
keeps some of those changes, takes others back (an edit in whole or in
part, a rename, the file back under its old name) and changes further the
same ways. A patch is required wherever one exists: makepatch may refuse a
pair only where no patch can do it (a file gone with no name that only the
new release has left for it, a case-only rename, a release that only cuts)
and must say so, and a series only where no byte tells 1.2's patch from
1.1's where that stands (a byte that 1.1 changed or cut and 1.2 keeps as in
1.0, or a file that 1.1 renamed away and 1.2 keeps), with the message that
says so; a 1.2 equal to 1.1 is built, and one equal to 1.0 with --older. Where 1.1's pair is refused, 1.2's
patch is built alone. Every patch written must take a folder in each
earlier state (1.0, or 1.0 with 1.1's patch applied), with the patch files
beside it, to 1.2 exactly: patcher of the target build, run through its
launcher, must offer what the survey should ("Applying patch ..." on 1.0,
"Removing patch ... and applying patch ..." on 1.1, or "Latest patch ...
is already applied." where 1.2 is the release there, answered no) and give
1.2 byte for byte. Now and then 1.2's release holds one of its files under a
second name too (a hard link): makepatch must refuse it, saying so, unless
--exclude leaves that name out, when the patch is built and checked as
without it. Ends with the builds refused, by kind, and "N series passed, N
failed".
"""

import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from property_runs import (BAD_SIGNS, Names, exit_status, only_cuts, parse_arguments,  # noqa: E402
                           run_cases, run_patcher, write_release)
from run_scenarios import read_folder  # noqa: E402

# Pairs of names that sort alike byte for byte and upper-cased.
NAME_PAIRS = [("N2UP11.PAT", "N2UP12.PAT"), ("n2up11.pat", "n2up12.pat"),
              ("01.PAT", "02.PAT"), ("UP11.PAT", "up12.pat")]
NO_MARK = b"the format has no record that tells them apart"
# The kinds of refusal counted: only the last is a fault.
REFUSALS = ("no patch exists", "a release holds a hard link", "no record tells them apart",
            "a patch exists")
# The second name of a file of 1.2 where the series makes one.
LINK_NAME = "LINKED.DAT"
LINKED = b"under a second name"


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


def moved(rng, data):
    """The bytes of a file that a release renames: as they were, or cut,
    edited or grown."""
    return data if rng.random() < 0.4 else change(rng, data)


def case_only(name):
    """The name with its last part in lower case: DOS and Windows take both
    for one file."""
    folder, _, base = name.rpartition("/")
    return (folder + "/" if folder else "") + base.lower()


def derive(rng, names, folders, release, chances):
    """A release made from another by renames (with cuts and edits), chains
    (A to B's name while B goes to a new one), cycles of names, case-only
    renames, copies, edits in place and, now and then, a file removed with
    no new name for it. Returns the release and its moves: (name before,
    name after) for every file that left its name, the name after None for
    one removed."""
    out = dict(release)
    moves = []
    free = [n for n, v in release.items() if v is not None]
    rng.shuffle(free)
    while free:
        name = free.pop()
        fate = rng.choices(list(chances), weights=list(chances.values()))[0]
        if fate == "case" and case_only(name) == name:
            fate = "change"
        data = out[name]
        if fate == "chain" and free:
            second = free.pop()
            new = names.file(rng.choice(folders))
            out[new] = moved(rng, out[second])
            out[second] = moved(rng, data)
            del out[name]
            moves.append((name, new))
        elif fate == "cycle" and len(free) >= 1:
            ring = [name] + [free.pop() for _ in range(min(len(free), rng.randrange(1, 3)))]
            contents = [out[n] for n in ring]
            for n, c in zip(ring, contents[1:] + contents[:1]):
                out[n] = moved(rng, c)
            if all(out[n] == release[n] for n in ring):
                out[ring[0]] = change(rng, out[ring[0]])
        elif fate == "rename":
            new = names.file(rng.choice(folders))
            out[new] = moved(rng, data)
            del out[name]
            moves.append((name, new))
        elif fate == "case":
            out[case_only(name)] = moved(rng, data)
            del out[name]
            moves.append((name, case_only(name)))
        elif fate == "remove":
            del out[name]
            moves.append((name, None))
        elif fate == "copy":
            out[names.file(rng.choice(folders))] = moved(rng, data)
            if rng.random() < 0.5:
                out[name] = change(rng, data)
        elif fate == "change":
            out[name] = change(rng, data)
    for _ in range(rng.randrange(0, 2)):
        out[names.file(rng.choice(folders))] = random_bytes(rng, pick_size(rng))
    return out, moves


FIRST_FATES = {"same": 3, "change": 4, "rename": 2, "copy": 2, "chain": 1, "cycle": 1,
               "case": 0.15, "remove": 0.15}
SECOND_FATES = {"same": 12, "change": 2, "rename": 1, "chain": 0.3, "cycle": 0.3,
                "case": 0.05, "remove": 0.05}


def make_series(rng):
    """(old, first, second): three releases as name -> bytes, folders as
    None. 1.1 is derived from 1.0; 1.2 is a release equal to 1.1 or to 1.0
    now and then, else 1.1 with some of its changes kept, others taken back
    (an edit undone in whole or in part, a rename undone, its file back
    under its old name), and a few more."""
    names = Names(rng)
    folders = [""] + ["D%d" % i for i in range(rng.randrange(0, 2))]
    old = {f: None for f in folders if f}
    for _ in range(rng.randrange(1, 7)):
        old[names.file(rng.choice(folders))] = random_bytes(rng, pick_size(rng))
    first, moves = derive(rng, names, folders, old, FIRST_FATES)
    equal = rng.random()
    if equal < 0.08:
        return old, first, dict(first)
    if equal < 0.12:
        return old, first, dict(old)
    second = dict(first)
    for name, data in first.items():
        if data is not None and old.get(name) is not None:
            second[name] = follow(rng, old[name], data)
    for before, after in moves:
        if rng.random() < 0.4:
            # Taken back: the file under its old name again, as it was or
            # changed, and the name that 1.1 gave it gone.
            second[before] = old[before] if rng.random() < 0.7 else change(rng, old[before])
            if after is not None:
                second.pop(after, None)
    for name in [n for n, v in first.items() if v is not None and n not in old]:
        if name in second and name not in (a for _, a in moves) and rng.random() < 0.3:
            del second[name]
    second, _ = derive(rng, names, folders, second, SECOND_FATES)
    return old, first, second


def refusal_reasons(old, new):
    """Why no patch can turn old into new, as makepatch says it (any of
    them), or nothing when a patch exists: a file gone with no name that
    only new has left for it, a new name that DOS and Windows take for an
    old file's that is gone, a release that only cuts files or changes
    nothing."""
    old_files = {n for n, v in old.items() if v is not None}
    new_files = {n for n, v in new.items() if v is not None}
    gone, made = old_files - new_files, new_files - old_files
    reasons = []
    if len(gone) > len(made):
        reasons.append(b"no name that only")
    if any(m.upper() == g.upper() for m in made for g in gone):
        reasons.append(b"differ only in case")
    if not reasons and not any(old.get(n) != v for n, v in new.items()):
        reasons.append(b"nothing to patch")
    if not reasons and only_cuts(old, new):
        reasons.append(b"could not tell")
    return reasons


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


def differences(game, release, dos, left_out=()):
    """The names whose files differ between the game's folder, its patch
    files left out, and the release (names upper-cased on DOS), the names
    left_out aside."""
    found = {k: v for k, v in read_folder(game).items() if not k.upper().endswith("PAT")}
    want = {k: v for k, v in read_folder(release).items() if k not in left_out}
    if dos:
        found = {k.upper(): v for k, v in found.items()}
        want = {k.upper(): v for k, v in want.items()}
    return sorted(n for n in set(found) | set(want) if found.get(n) != want.get(n))


def build(args, work, command, reasons, problems, refused, what, may_refuse=False):
    """Runs makepatch and returns its run. It must write the patch unless
    reasons (refusal_reasons) say why none exists, and then refuse with one
    of them; with may_refuse, where no byte tells the patch from the older
    one, it may refuse with the words that say so. Each refusal is counted
    in refused by its kind."""
    made = subprocess.run([args.makepatch] + command, cwd=work, capture_output=True,
                          timeout=300)
    said = made.stderr
    if made.returncode == 0:
        if reasons:
            problems.append("makepatch %s built a patch where none can be (%s)"
                            % (what, reasons))
        elif said:
            problems.append("makepatch %s warned: %r" % (what, said[:300]))
    elif reasons == [LINKED]:
        refused["a release holds a hard link"] += 1
        if made.returncode != 1 or LINKED not in said:
            problems.append("makepatch %s refused (%d) without saying %s: %r" % (
                what, made.returncode, LINKED.decode(), said[:400]))
    elif reasons:
        refused["no patch exists"] += 1
        if made.returncode != 1 or not any(r in said for r in reasons):
            problems.append("makepatch %s refused (%d) without saying %s: %r" % (
                what, made.returncode, " or ".join(r.decode() for r in reasons), said[:400]))
    elif made.returncode == 1 and may_refuse and NO_MARK in said:
        refused["no record tells them apart"] += 1
    else:
        refused["a patch exists"] += 1
        problems.append("makepatch %s failed (%d) where a patch exists: %r" % (
            what, made.returncode, said[:400]))
    return made


def check_series(args, number, work):
    """(problems, outcome, refusals by kind) of one series."""
    rng = random.Random(args.seed * 100003 + number)
    while True:
        old, first, second = make_series(rng)
        if first != old:
            break
    first_name, second_name = rng.choice(NAME_PAIRS)
    problems = []
    outcome = "plain"
    refused = dict.fromkeys(REFUSALS, 0)
    for folder, files in (("v10", old), ("v11", first), ("v12", second)):
        write_release(os.path.join(work, folder), files)
    # A second name for a file of 1.2, drawn apart from the series so
    # that the series themselves stay those of their seed.
    links = random.Random(args.seed * 7919 + number)
    linked = links.random() < 0.06 and any(
        v is not None and "/" not in n for n, v in second.items()) and not any(
        n.upper() == LINK_NAME for n in list(old) + list(first) + list(second))
    link_excluded = linked and links.random() < 0.5
    if linked:
        target = links.choice(sorted(n for n, v in second.items()
                                     if v is not None and "/" not in n))
        os.link(os.path.join(work, "v12", target), os.path.join(work, "v12", LINK_NAME))
    exclude = ["--exclude", LINK_NAME] if link_excluded else []
    left_out = (LINK_NAME,) if linked else ()
    reasons = refusal_reasons(old, first)
    made = build(args, work, ["v10", "v11", first_name], reasons, problems, refused, "1.1")
    have_first = made.returncode == 0
    # Without 1.1's patch, 1.2's is built alone, as its author would.
    older = ["--older", first_name] if have_first else []
    equal = second == first
    # 1.2 equal to 1.0 takes 1.1 back: with 1.1's patch out, that patch
    # must be built; without, it would change nothing.
    reasons = [] if older and second == old else refusal_reasons(old, second)
    if older and b"could not tell" in reasons:
        # The series is looked at first: such a patch looks applied
        # where the older one stands too.
        reasons.append(NO_MARK)
    if linked and not link_excluded:
        # The release is refused before any plan is made.
        reasons = [LINKED]
    made = build(args, work, older + exclude + ["v10", "v12", second_name], reasons, problems,
                 refused, "1.2",
                 may_refuse=have_first and not equal and not telling_spot(old, first, second))
    if made.returncode != 0:
        return problems, "refused", refused
    if problems:
        return problems, outcome, refused
    if b"tells this patch from" in made.stdout:
        outcome = "marked"

    dos = args.target == "dos"
    for state in ("v10", "v11") if have_first else ("v10",):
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
        for name in (first_name, second_name) if have_first else (second_name,):
            shutil.copy(os.path.join(work, name), os.path.join(game, name))
        # Where 1.2 is 1.1, or 1.0, the players hold it: patcher finds it
        # applied.
        holds = state == "v11" and equal or state == "v10" and second == old
        status, out = run_patcher(args, work, game, b"n" if holds else b"y")
        offer = ("Latest patch %s is already applied." % second_name if holds else
                 "Removing patch %s and applying patch %s." % (first_name, second_name)
                 if state == "v11" else "Applying patch %s." % second_name).encode()
        if (offer.upper() not in out.upper()) if dos else (offer not in out):
            problems.append("%s: patcher did not offer %r: %r" % (state, offer, out[:300]))
        if status != 0:
            problems.append("%s: patcher's status %d" % (state, status))
        for sign in BAD_SIGNS:
            if sign in out:
                problems.append("%s: patcher printed %r" % (state, sign))
        wrong = differences(game, os.path.join(work, "v12"), dos, left_out)
        if wrong:
            problems.append("%s: the folder differs from 1.2 in %s" % (state, wrong))
        if problems:
            break
    return problems, outcome, refused


def main():
    args = parse_arguments(count=1000, target="host")
    failed, results = run_cases(args, check_series, "series", "mpseries-")
    outcomes = {"plain": 0, "marked": 0, "refused": 0}
    refused = dict.fromkeys(REFUSALS, 0)
    for problems, outcome, refusals in results:
        outcomes[outcome] += 1
        for kind, count in refusals.items():
            refused[kind] += count
    builds = 2 * args.count
    total = sum(refused.values())
    print("%d of %d builds refused (%.1f%%): %s" % (
        total, builds, 100.0 * total / max(builds, 1),
        ", ".join("%d where %s" % (refused[kind], kind) for kind in REFUSALS)))
    print("%d series passed, %d failed; %d needed a mark" % (
        args.count - failed, failed, outcomes["marked"]))
    return exit_status(args, failed)


if __name__ == "__main__":
    sys.exit(main())
