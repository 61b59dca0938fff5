"""mapreset cell by cell: the rules of the transport pass and the monster
pass, positions off the grid, and files longer than their records. Each
scenario changes a few files of a quiet folder; the expected files and
output come from the model, and the cells that show the rule are pinned
literally below."""

from scenario import Scenario
import world as w

at = w.at


def verbose_case(name, files):
    after, output = w.reset(files, True)
    case = Scenario(name=name, program="mapreset", args=["-d"], files=files,
                    stdout=output, after=w.changed(files, after))
    return case, after, output


def with_files(**changes):
    files = w.quiet_world()
    files.update(changes)
    return files


cases = []

# Every code the transport pass acts on, their neighbours that it leaves,
# and a tail behind the grid that holds the same codes.
grid = {at(0, 0): 0x44, at(0, 1): 0x48, at(0, 2): 0x4C, at(0, 3): 0x50,
        at(5, 5): 0xC0, at(63, 63): 0xC0,
        at(1, 0): 0x45, at(1, 1): 0x49, at(1, 2): 0x4D, at(1, 3): 0x4F,
        at(1, 4): 0xC1, at(1, 5): 0x40, at(1, 6): 0x08, at(1, 7): 0xBF,
        4096: 0x44, 4097: 0xC0, 4098: 0x48, 4159: 0x50}
files = with_files(PLAYER=w.player(0x77), MAPX30=w.map_file(grid, length=4160, seed=31))
case, after, output = verbose_case("mapreset transport codes and the starwell mark", files)
cases.append(case)
x30 = after["MAPX30"]
assert [x30[at(0, c)] for c in range(4)] == [0x08, 0x00, 0x08, 0x08]
assert x30[at(5, 5)] == 0x77 and x30[at(63, 63)] == 0x77
assert [x30[at(1, c)] for c in range(8)] == [0x45, 0x49, 0x4D, 0x4F, 0xC1, 0x40, 0x08, 0xBF]
assert x30[4096:] == files["MAPX30"][4096:] and x30[4096:4099] == b"\x44\xc0\x48"
assert ("Opening files MAPX30, MONX30\nRemoving transport\n"
        " Transport: 0x44 - offset 0x0000 = row 0x00, col 0x00\n"
        " Transport: 0x48 - offset 0x0001 = row 0x00, col 0x01\n"
        " Transport: 0x4c - offset 0x0002 = row 0x00, col 0x02\n"
        " Transport: 0x50 - offset 0x0003 = row 0x00, col 0x03\n"
        " Transport: 0xc0 - offset 0x0145 = row 0x05, col 0x05\n"
        " Transport: 0xc0 - offset 0x0fff = row 0x3f, col 0x3f\n"
        "Removing monsters\nOpening files MAPX40") in output

# A starwell tile of 0xC0 writes the mark back onto itself, and still
# reports it.
files = with_files(PLAYER=w.player(0xC0), MAPG30=w.map_file({at(4, 5): 0xC0}, seed=33))
case, after, output = verbose_case("mapreset starwell tile 0xc0 itself", files)
cases.append(case)
assert after["MAPG30"] == files["MAPG30"]
assert ("Opening files MAPG30, MONG30\nRemoving transport\n"
        " Transport: 0xc0 - offset 0x0105 = row 0x04, col 0x05\nRemoving monsters\n") in output

# The transport pass runs first: a monster standing on a transport finds
# the transport's replacement, and on the starwell mark finds the tile.
slots = {2: w.Slot(10, 1, 0x3C, 0x33), 5: w.Slot(10, 2, 0x3C, 0x33),
         9: w.Slot(10, 3, 0x3C, 0x33), 11: w.Slot(10, 4, 0x3C, 0x33)}
grid = {at(10, 1): 0x44, at(10, 2): 0x48, at(10, 3): 0x50, at(10, 4): 0xC0}
files = with_files(PLAYER=w.player(0x77), MONX40=w.monster_file(slots, seed=41),
                   MAPX40=w.map_file(grid, seed=42))
case, after, output = verbose_case("mapreset transport pass before monster pass", files)
cases.append(case)
x40 = after["MAPX40"]
assert [x40[at(10, c)] for c in (1, 2, 3, 4)] == [0x08, 0x00, 0x08, 0x33]
assert ("Removing monsters\n Monster: 0x77 - offset 0x0284 = row 0x0a, col 0x04\n"
        "Opening files MAPG10") in output

# The monster pass: any code but 0x00, 0x08 and 0x0C is taken off, whatever
# the slot's tile; two slots on one cell; empty slots on monster cells; the
# extra array full of values; the last slot.
slots = {0: w.Slot(20, 0, 0x3C, 0x21, extra=0xFF),    # code 0x99 differs from tile
         1: w.Slot(20, 1, 0x3C, 0x21, extra=0x01),    # 0x00 stays
         2: w.Slot(20, 2, 0x3C, 0x21, extra=0x80),    # 0x08 stays
         3: w.Slot(20, 3, 0x3C, 0x55, extra=0x7F),    # first on (20, 3)
         7: w.Slot(20, 3, 0x38, 0x66, extra=0xFF),    # second on (20, 3)
         8: w.Slot(20, 4, 0x3C, 0x0C, extra=0xFF),    # first on (20, 4), puts 0x0C
         9: w.Slot(20, 4, 0x3C, 0x66, extra=0xFF),    # second finds 0x0C: stays
         10: w.Slot(20, 5, 0x00, 0x11, extra=0xFF),   # empty slot on a monster
         12: w.Slot(20, 6, 0x3C, 0x21, extra=0xFF),   # 0x0C stays
         31: w.Slot(63, 63, 0xF4, 0x09, extra=0xFF)}  # last slot, last cell
grid = {at(20, 0): 0x99, at(20, 1): 0x00, at(20, 2): 0x08, at(20, 3): 0x3C,
        at(20, 4): 0x3C, at(20, 5): 0x9A, at(20, 6): 0x0C, at(63, 63): 0xF4}
files = with_files(MONG40=w.monster_file(slots, length=200, seed=43),
                   MAPG40=w.map_file(grid, seed=44))
case, after, output = verbose_case("mapreset monster cell rules", files)
cases.append(case)
g40 = after["MAPG40"]
assert [g40[at(20, c)] for c in range(7)] == [0x21, 0x00, 0x08, 0x66, 0x0C, 0x9A, 0x0C]
assert g40[at(63, 63)] == 0x09
assert after["MONG40"] == bytes(200)
assert ("Opening files MAPG40, MONG40\nRemoving transport\nRemoving monsters\n"
        " Monster: 0x99 - offset 0x0500 = row 0x14, col 0x00\n"
        " Monster: 0x3c - offset 0x0503 = row 0x14, col 0x03\n"
        " Monster: 0x55 - offset 0x0503 = row 0x14, col 0x03\n"
        " Monster: 0x3c - offset 0x0504 = row 0x14, col 0x04\n"
        " Monster: 0xf4 - offset 0x0fff = row 0x3f, col 0x3f\n"
        "Opening files MAPG50") in output

# Positions off the grid: a row of 64 would address the tail, a column of
# 64 the next row; neither is read or written, and only used slots are
# reported.
slots = {1: w.Slot(64, 0, 0x3C, 0x11), 2: w.Slot(0, 64, 0x3C, 0x11),
         3: w.Slot(0xFF, 0xFF, 0x3C, 0x11), 4: w.Slot(70, 3, 0x00, 0x11),
         6: w.Slot(63, 63, 0x3C, 0x11)}
grid = {4096: 0x3C, at(1, 0): 0x3C, at(63, 63): 0x3C}
files = with_files(MONG20=w.monster_file(slots, seed=21),
                   MAPG20=w.map_file(grid, length=4096 + 4096 + 255 * 64 + 256, seed=22))
case, after, output = verbose_case("mapreset monster positions off the grid", files)
cases.append(case)
g20 = after["MAPG20"]
assert g20[:at(63, 63)] == files["MAPG20"][:at(63, 63)]
assert g20[at(63, 63) + 1:] == files["MAPG20"][at(63, 63) + 1:]
assert ("Removing monsters\n"
        " Monster: slot 1 outside the map - row 0x40, col 0x00, skipped\n"
        " Monster: slot 2 outside the map - row 0x00, col 0x40, skipped\n"
        " Monster: slot 3 outside the map - row 0xff, col 0xff, skipped\n"
        " Monster: 0x3c - offset 0x0fff = row 0x3f, col 0x3f\n") in output
assert "slot 4" not in output

# Files longer than their records: PLAYER and monster files are zeroed over
# their whole length, MONX00 keeps those zeros behind its table, map tails
# stay. The repopulation overwrites its cells whatever they held.
grid = {at(31, 31): 0x44, at(27, 32): 0x0C, at(40, 28): 0xC0, 4096: 0x4C, 4200: 0xC0}
corvis = {at(40, 9): 0x99, at(46, 50): 0x00, at(47, 15): 0xC0, at(61, 61): 0x4C}
files = with_files(PLAYER=w.player(0x5A, length=300),
                   MONX00=w.monster_file({1: w.Slot(31, 31, 0x3C, 0x08)}, length=400),
                   MAPX00=w.map_file(grid, length=5000, seed=50),
                   MONX20=w.monster_file({}, length=500, seed=52),
                   MAPX20=w.map_file({4096: 0x44, 4097: 0xC0}, length=4098, seed=53),
                   MAPG80=w.map_file(corvis, seed=58))
case, after, output = verbose_case("mapreset files longer than their records", files)
cases.append(case)
assert after["PLAYER"] == bytes(300)
assert after["MONX00"] == w.SABLETHORN + bytes(240)
assert after["MONX20"] == bytes(500)
assert after["MAPX20"] == files["MAPX20"]
x00 = after["MAPX00"]
assert x00[at(31, 31)] == 0x3C and x00[at(27, 32)] == 0xFC and x00[at(40, 28)] == 0xF8
assert x00[4096:] == files["MAPX00"][4096:]
g80 = after["MAPG80"]
assert [g80[at(r, c)] for r, c in ((40, 9), (46, 50), (47, 15), (61, 61))] == [
    0x4C, 0x4C, 0x48, 0x4C]
assert " Transport: 0xc0 - offset 0x0bcf = row 0x2f, col 0x0f\n" in output

SCENARIOS = cases
