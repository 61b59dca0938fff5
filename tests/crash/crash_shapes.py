"""Patches whose interrupted runs a finishing run has to place by more than
the folder shows: fixtures shared by the crash-point, power-cut and kill
tests.

Each fixture is a folder and one or two patches, and the actions of
interest ("apply": 01.PAT on the folder; "removal": 01.PAT taken off again;
"removal and apply": 01.PAT applied, then taken off for 02.PAT). Its
`reports` are the lines, of those a record that does not fit prints, that the
uninterrupted runs of it print (by action); a test refuses a fixture whose
runs print other such lines or miss one, since then it is not the shape it
names.

`shape_fixtures(scale)` builds them with the sizes of the kill test (scale 1
the largest; from DOS's scale 64 on, every data record below 64 KiB);
`SMALL` is the scale of the crash-point and power-cut tests, where a
fixture's long parts shrink to a few records each. The shapes:

- "hidden step": a later step hides an earlier one. A.DAT is patched in
  place and a later file record renames it to B.DAT with a few replaces:
  until the rename is made, B.DAT is missing either way, so A.DAT's own
  bytes must tell the two steps apart.
- "hidden series": the same across a removal and an apply: 01.PAT patches
  E.DAT in place, 02.PAT renames E.DAT to F.DAT with a few changes.
- "removed name": a rename onto a name that the removal deletes: 01.PAT adds
  B.DAT, 02.PAT makes B.DAT by renaming D.DAT with changes; until the
  deletion is made, B.DAT is the added file.
- "out of order": a rename of E.DAT to D.DAT with an append at its end and
  then replaces from offset 100 on.
- "overlap": replaces in place, each followed by one over the 8 bytes that
  it wrote and left as they were (the second compares the bytes that the
  first wrote).
- "cut and append": a cut followed by an append at the same offset: in place
  after replaces (the append longer than the tail cut off), on a renamed file
  (shorter), on a copy (as long), and in place after a replace in the tail
  (of the bytes that the append writes there), which the cut then finds
  changed: the uninterrupted run reports it and passes over the cut.
- "redone cut": A.DAT (1,169 bytes) gets a replace at 486, and a second file
  record cuts it at 159 with its original tail as the compared bytes: the
  uninterrupted run reports "original data did not match" and keeps every
  byte. A long in-place step of GAME.EXE follows.
- "other size": an append to A.DAT, then a copy of A.DAT that names its old
  size: the engine prints the size mismatch and passes over the copy's data
  records (the copy itself it makes, of A.DAT as it has grown); a long step
  on GAME.EXE follows.
- "copy then patch": A.DAT copied to D.DAT with an append, then patched in
  place up to its last bytes (the shape makepatch writes for a file that
  stays and is copied).
- "large copy": the same with a copy of five and a half copy chunks (65,536
  bytes each on Linux and Windows, 32,768 on DOS) and no data records of its
  own, for power cuts that lose sectors of a copy whose length reached the
  disk.
"""

from crash_support import pattern
from scenario import add, append, copy, inplace, patch, rename, replace, truncate

# The crash-point and power-cut tests: long parts of a few records.
SMALL = 10000

MISMATCH = b"original data did not match"
PATCHED_MISMATCH = b"patched data did not match"


class Fixture:
    def __init__(self, name, original, first, second=None, actions=("apply", "removal"),
                 reports=None):
        self.name = name
        self.original = original
        self.first = first
        self.second = second
        self.actions = actions
        # action -> the report lines its uninterrupted run prints
        self.reports = reports or {}


def flipped(data, at, size, seed):
    return bytes(b ^ seed for b in data[at:at + size])


def spots(start, end, count, size):
    """count (offset, size) pairs spread evenly over [start, end)."""
    step = (end - start) // count
    assert step >= size, "spots closer than their size"
    return [(start + i * step, size) for i in range(count)]


def replacing(data, places, seed):
    return [replace(at, data[at:at + size], flipped(data, at, size, seed))
            for at, size in places]


def many(scale, count, least=4):
    return max(least, count // scale)


def length(scale, size, least=30000):
    """size shrunk by scale, but with room for a few records in windows of
    their own: the file layer writes the changes within one 4 KiB window
    of a file as one."""
    return max(least, size // scale)


def game_step(game, scale, seed):
    """A long in-place step on GAME.EXE, on bytes of its own."""
    return inplace("GAME.EXE", game,
                   *replacing(game, spots(0, len(game), many(scale, 40000), 8), seed))


def hidden_step(scale):
    size = length(scale, 4000000)
    a = pattern(size, 101)
    places = spots(0, size, many(scale, 40000), 8)
    # The rename's replaces fall between those of the in-place step: the
    # check before the apply reads A.DAT as it was.
    half = (places[1][0] - places[0][0]) // 2
    later = [(at + half, 4) for at, _ in places[1::max(1, len(places) // 3)]][:3]
    first = patch(inplace("A.DAT", a, *replacing(a, places, 0x11)),
                  rename("A.DAT", "B.DAT", a, *replacing(a, later, 0x22)))
    return Fixture("hidden step", {"A.DAT": a}, first, actions=("apply",))


def hidden_series(scale):
    size = length(scale, 4000000)
    e = pattern(size, 103)
    places = spots(0, size, many(scale, 40000), 8)
    first = patch(inplace("E.DAT", e, *replacing(e, places, 0x33)))
    second = patch(rename("E.DAT", "F.DAT", e,
                          *replacing(e, [(size // 3, 8), (size // 2, 16)], 0x44),
                          append(size, pattern(700, 104))))
    return Fixture("hidden series", {"E.DAT": e}, first, second,
                   actions=("removal and apply",))


def removed_name(scale):
    size = length(scale, 4000000)
    d = pattern(size, 105)
    added = max(2000, size // 2)
    first = patch(add("B.DAT", *[append(at, pattern(min(4096, added - at), 106 + at))
                                 for at in range(0, added, 4096)]))
    second = patch(rename("D.DAT", "B.DAT", d,
                          *replacing(d, spots(0, size, many(scale, 20000), 8), 0x55)))
    return Fixture("removed name", {"D.DAT": d}, first, second,
                   actions=("removal and apply",))


def out_of_order(scale):
    size = length(scale, 4000000)
    e = pattern(size, 107)
    # Each record behind the append is a part of its own, with two commits:
    # a few hundred keep a killed run long enough, and short.
    first = patch(rename("E.DAT", "D.DAT", e, append(size, pattern(600, 108)),
                         *replacing(e, spots(100, size, many(scale, 400), 8), 0x66)))
    return Fixture("out of order", {"E.DAT": e}, first)


def overlap(scale):
    size = length(scale, 4000000)
    a = pattern(size, 109)
    records = []
    # Every record from the second on is a part of its own (see out_of_order).
    for at, _ in spots(0, size - 32, many(scale, 400), 32):
        # The first changes its first 8 bytes only; the second compares the
        # 8 it left as they were, and 8 beyond.
        new = flipped(a, at, 8, 0x77) + a[at + 8:at + 16]
        records.append(replace(at, a[at:at + 16], new))
        records.append(replace(at + 8, a[at + 8:at + 24], flipped(a, at + 8, 16, 0x78)))
    # Not found applied (the first record's new bytes are gone), so never
    # taken off.
    return Fixture("overlap", {"A.DAT": a}, patch(inplace("A.DAT", a, *records)),
                   actions=("apply",))


def cut_and_append(scale):
    size = length(scale, 4000000)
    c = pattern(size, 110)
    level = pattern(size // 2, 111)
    world = pattern(size // 2, 112)
    map_ = pattern(size // 2, 117)
    tail = size - 1000
    cut = len(map_) - 1000
    tail_bytes = pattern(1600, 118)
    first = patch(
        inplace("C.DAT", c, *replacing(c, spots(0, tail, many(scale, 40000), 8), 0x13),
                truncate(tail, c[tail:]), append(tail, pattern(1600, 113))),
        rename("LEVEL.DAT", "LEVEL2.DAT", level, truncate(len(level) - 500, level[-500:]),
               append(len(level) - 500, pattern(300, 114))),
        copy("WORLD.DAT", "WORLD2.DAT", world,
             *replacing(world, spots(0, len(world) // 2, many(scale, 1000), 8), 0x15),
             truncate(len(world) // 2, world[len(world) // 2:]),
             append(len(world) // 2, pattern(len(world) // 2, 116))),
        # A replace in the tail first, of the bytes that the append leaves
        # there: the cut finds the tail changed and is passed over.
        inplace("MAP.DAT", map_, replace(cut + 100, map_[cut + 100:cut + 108],
                                         tail_bytes[100:108]),
                truncate(cut, map_[cut:]), append(cut, tail_bytes)))
    # The removal takes the records off in the patch's order: the tail put
    # back covers the appended bytes before their record compares them.
    return Fixture("cut and append",
                   {"C.DAT": c, "LEVEL.DAT": level, "WORLD.DAT": world, "MAP.DAT": map_},
                   first, reports={
                       "apply": [MISMATCH + b" in file ./MAP.DAT at offset %d" % cut],
                       "removal": [
                           PATCHED_MISMATCH + b" in file ./C.DAT at offset %d" % tail,
                           PATCHED_MISMATCH + b" in file ./LEVEL.DAT at offset %d"
                           % (len(level) - 500),
                           PATCHED_MISMATCH + b" in file ./MAP.DAT at offset %d" % cut]})


def redone_cut(scale):
    a = pattern(1169, 114)
    game = pattern(length(scale, 4000000), 115)
    first = patch(inplace("A.DAT", a, replace(486, a[486:494], flipped(a, 486, 8, 0x21))),
                  inplace("A.DAT", a, truncate(159, a[159:])),
                  game_step(game, scale, 0x23))
    return Fixture("redone cut", {"A.DAT": a, "GAME.EXE": game}, first,
                   reports={"apply": [MISMATCH + b" in file ./A.DAT at offset 159"]})


def other_size(scale):
    size = length(scale, 1000000)
    a = pattern(size, 116)
    game = pattern(length(scale, 4000000), 117)
    grown = size + 500
    first = patch(inplace("A.DAT", a, append(size, pattern(500, 118))),
                  copy("A.DAT", "C.DAT", a, replace(10, a[10:14], flipped(a, 10, 4, 0x31))),
                  game_step(game, scale, 0x32))
    skipped = (b"File not found or size mismatch on file './A.DAT';found %d expected %d"
               % (grown, size))
    # Not found applied (C.DAT lacks the replace that the run passed over),
    # so never taken off.
    return Fixture("other size", {"A.DAT": a, "GAME.EXE": game}, first, actions=("apply",),
                   reports={"apply": [skipped]})


def copy_then_patch(scale):
    size = length(scale, 4000000)
    a = pattern(size, 119)
    # The in-place records reach the end of A.DAT: none of the copy's bytes
    # lies beyond them.
    places = spots(0, size - 8, many(scale, 40000), 8) + [(size - 8, 8)]
    first = patch(copy("A.DAT", "D.DAT", a, append(size, pattern(900, 120))),
                  inplace("A.DAT", a, *replacing(a, places, 0x41)))
    return Fixture("copy then patch", {"A.DAT": a}, first)


def large_copy(scale):
    # At least five and a half copy chunks of Linux and Windows (eleven of
    # DOS) at any scale, copied with no data records of their own.
    size = max(360448, 3000000 // scale)
    big = pattern(size, 121)
    first = patch(copy("BIG.DAT", "BIG2.DAT", big),
                  inplace("BIG.DAT", big,
                          *replacing(big, spots(0, size, many(scale, 40000), 8), 0x52)))
    return Fixture("large copy", {"BIG.DAT": big}, first)


def shape_fixtures(scale):
    return [make(scale) for make in (hidden_step, hidden_series, removed_name, out_of_order,
                                     overlap, cut_and_append, redone_cut, other_size,
                                     copy_then_patch, large_copy)]


def report_lines(out, kinds=(b"did not match", b"not found", b"size mismatch",
                             b"already exists")):
    """The lines of a run's output that report a record that did not fit."""
    return [line.strip() for line in out.splitlines() if any(kind in line for kind in kinds)]


def check_reports(fixture, action, out):
    """None when the uninterrupted run printed the fixture's reports of that
    action and no others, else what differs."""
    found = report_lines(out)
    wanted = fixture.reports.get(action, [])
    if sorted(found) == sorted(wanted):
        return None
    return "%s: %s: the uninterrupted run reports %r, not %r" % (fixture.name, action, found,
                                                                 wanted)
