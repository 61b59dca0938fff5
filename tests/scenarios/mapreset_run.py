"""mapreset end to end: the complete verbose output, the files after, a
second run, and the command-line rules for "-d"."""

from scenario import Scenario, Step
import world as w


def pair_lines(changes):
    """The lines of the 14 pairs; changes maps a map name to its cell lines
    as (transport lines, monster lines)."""
    text = ""
    for _, name in w.PAIRS:
        transports, monsters = changes.get(name, ("", ""))
        text += ("Opening files %s, MON%s\nRemoving transport\n%sRemoving monsters\n%s"
                 % (name, name[3:], transports, monsters))
    return text


# The whole verbose run on a folder where one transport and one monster are
# taken off, typed out line by line.
QUIET_OUTPUT = """\
Resetting player file
Opening file PLAYER
Saving starwell tile from player file
Clearing contents of player file
Resetting map/mon files
""" + pair_lines({
    "MAPX10": (" Transport: 0x4c - offset 0x0083 = row 0x02, col 0x03\n", ""),
    "MAPG50": ("", " Monster: 0x3c - offset 0x0294 = row 0x0a, col 0x14\n"),
}) + """\
Repopulating maps
Adding monsters to Farreach map...
 Writing: 0x3c - list number 0x0000 = row 0x1f, col 0x1f
 Writing: 0x3c - list number 0x0001 = row 0x1f, col 0x20
 Writing: 0x3c - list number 0x0002 = row 0x1f, col 0x21
 Writing: 0x34 - list number 0x0003 = row 0x20, col 0x1f
 Writing: 0x34 - list number 0x0004 = row 0x20, col 0x21
 Writing: 0x38 - list number 0x0005 = row 0x21, col 0x1f
 Writing: 0x38 - list number 0x0006 = row 0x21, col 0x20
 Writing: 0x38 - list number 0x0007 = row 0x21, col 0x21
 Writing: 0x3c - list number 0x0008 = row 0x27, col 0x1c
 Writing: 0x3c - list number 0x0009 = row 0x27, col 0x1d
 Writing: 0x3c - list number 0x000a = row 0x27, col 0x1e
 Writing: 0x3c - list number 0x000b = row 0x27, col 0x1f
 Writing: 0x3c - list number 0x000c = row 0x27, col 0x20
 Writing: 0x3c - list number 0x000d = row 0x27, col 0x21
 Writing: 0x3c - list number 0x000e = row 0x27, col 0x22
 Writing: 0x3c - list number 0x000f = row 0x27, col 0x23
 Writing: 0x3c - list number 0x0010 = row 0x27, col 0x24
 Writing: 0x38 - list number 0x0011 = row 0x28, col 0x1f
 Writing: 0x34 - list number 0x0012 = row 0x28, col 0x20
 Writing: 0x38 - list number 0x0013 = row 0x28, col 0x21
 Writing: 0xfc - list number 0x0014 = row 0x28, col 0x1d
 Writing: 0xf8 - list number 0x0015 = row 0x28, col 0x1e
 Writing: 0xf8 - list number 0x0016 = row 0x28, col 0x22
 Writing: 0xfc - list number 0x0017 = row 0x28, col 0x23
 Writing: 0xf8 - list number 0x0018 = row 0x28, col 0x1c
 Writing: 0xf8 - list number 0x0019 = row 0x28, col 0x24
 Writing: 0xf4 - list number 0x001a = row 0x29, col 0x20
 Writing: 0xf4 - list number 0x001b = row 0x1e, col 0x20
 Writing: 0xf8 - list number 0x001c = row 0x1d, col 0x20
 Writing: 0x3c - list number 0x001d = row 0x1c, col 0x20
 Writing: 0xfc - list number 0x001e = row 0x1b, col 0x20
Updating Farreach mon file...
Adding transports to Corvis map...
 Writing: 0x4c - list number 0x0000 = row 0x28, col 0x09
 Writing: 0x4c - list number 0x0001 = row 0x2e, col 0x32
 Writing: 0x48 - list number 0x0002 = row 0x2f, col 0x0f
 Writing: 0x4c - list number 0x0003 = row 0x3d, col 0x3d
Game map reset.  Start Norvath II and create a new character.
"""


def quiet_folder():
    files = w.quiet_world()
    files["MAPX10"] = w.map_file({w.at(2, 3): 0x4C}, seed=101)
    files["MONG50"] = w.monster_file({4: w.Slot(row=10, col=20, tile=0x3C, under=0x08)},
                                     seed=55)
    files["MAPG50"] = w.map_file({w.at(10, 20): 0x3C}, seed=108)
    return files


def quiet_after(files):
    """The files after, written out by hand rather than by the model."""
    after = {"PLAYER": bytes(64)}
    for mon in w.MONSTER_FILES:
        after[mon] = bytes(160)
    x10 = bytearray(files["MAPX10"])
    x10[2 * 64 + 3] = 0x08
    after["MAPX10"] = bytes(x10)
    g50 = bytearray(files["MAPG50"])
    g50[10 * 64 + 20] = 0x08
    after["MAPG50"] = bytes(g50)
    x00 = bytearray(files["MAPX00"])
    for row, col, tile in [(31, 31, 0x3C), (31, 32, 0x3C), (31, 33, 0x3C), (32, 31, 0x34),
                           (32, 33, 0x34), (33, 31, 0x38), (33, 32, 0x38), (33, 33, 0x38)]:
        x00[row * 64 + col] = tile
    for col in range(28, 37):
        x00[39 * 64 + col] = 0x3C
    for col, tile in [(28, 0xF8), (29, 0xFC), (30, 0xF8), (31, 0x38), (32, 0x34),
                      (33, 0x38), (34, 0xF8), (35, 0xFC), (36, 0xF8)]:
        x00[40 * 64 + col] = tile
    for row, tile in [(41, 0xF4), (30, 0xF4), (29, 0xF8), (28, 0x3C), (27, 0xFC)]:
        x00[row * 64 + 32] = tile
    after["MAPX00"] = bytes(x00)
    after["MONX00"] = w.SABLETHORN
    g80 = bytearray(files["MAPG80"])
    g80[40 * 64 + 9] = 0x4C
    g80[46 * 64 + 50] = 0x4C
    g80[47 * 64 + 15] = 0x48
    g80[61 * 64 + 61] = 0x4C
    after["MAPG80"] = bytes(g80)
    return after


QUIET = quiet_folder()
QUIET_AFTER = quiet_after(QUIET)
# The model agrees with the hand-written result.
assert w.reset(QUIET, True) == ({**QUIET, **QUIET_AFTER}, QUIET_OUTPUT)

BUSY = w.busy_world()
BUSY_AFTER, BUSY_OUTPUT = w.reset(BUSY, True)
BUSY_SILENT_AFTER, _ = w.reset(BUSY, False)
AGAIN_AFTER, AGAIN_OUTPUT = w.reset(BUSY_AFTER, True)
# A second run finds the repopulation's 31 monsters and 4 transports and
# puts them back; nothing else is left to change.
assert AGAIN_AFTER == BUSY_AFTER
assert AGAIN_OUTPUT.count(" Monster: ") == 31 and AGAIN_OUTPUT.count(" Transport: ") == 4
assert " Transport: 0x48 - offset 0x0bcf = row 0x2f, col 0x0f\n" in AGAIN_OUTPUT

SCENARIOS = [
    Scenario(
        name="mapreset verbose run, every line as typed",
        program="mapreset", args=["-d"], files=QUIET,
        stdout=QUIET_OUTPUT, after=QUIET_AFTER),
    Scenario(
        name="mapreset verbose run over transports and monsters on every map",
        program="mapreset", args=["-d"], files=BUSY,
        stdout=BUSY_OUTPUT, after=w.changed(BUSY, BUSY_AFTER)),
    Scenario(
        name="mapreset second run leaves the files as the first left them",
        program="mapreset", args=["-d"], files=BUSY,
        stdout=BUSY_OUTPUT, after=w.changed(BUSY, BUSY_AFTER),
        then=[Step(args=["-d"], stdout=AGAIN_OUTPUT)]),
] + [
    Scenario(
        name="mapreset silent with arguments %r" % (args,),
        program="mapreset", args=args, files=BUSY,
        stdout=w.CLOSING, after=w.changed(BUSY, BUSY_SILENT_AFTER))
    for args in ([], ["-D"], ["--d"], ["-d", "x"], ["x", "-d"], ["d"])
]
