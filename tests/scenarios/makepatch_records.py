"""makepatch: the record that each file of the new release gets, checked
through the patch written (built from its records here) and the summary."""

import dataclasses

from scenario import (DIR, Scenario, Sparse, add, append, copy, inplace, patch, pattern, rename,
                      replace, truncate)

ARGS = ["old", "new", "out.pat"]
NOT_DOS = {"dos": "makepatch is not built for DOS"}
BIG = 65535  # the largest data record
REPLACE = 16000  # the largest replace record


def tree(old, new):
    files = {"old/" + k: v for k, v in old.items()}
    files.update({"new/" + k: v for k, v in new.items()})
    return files


def built(name, old, new, expected, lines, args=ARGS, unchanged=0, extra=None):
    """Scenario: makepatch writes exactly the patch `expected` and prints the
    lines, then the total."""
    records = sum(len(r.data) for r in expected.records)
    files = sum(1 for line in lines if "left as it is" not in line)
    total = "out.pat: %d file%s, %d data record%s, %d bytes" % (
        files, "" if files == 1 else "s", records, "" if records == 1 else "s", expected.length())
    if unchanged:
        total += "; %d unchanged file%s left out" % (unchanged, "" if unchanged == 1 else "s")
    folder = tree(old, new)
    folder.update(extra or {})
    return Scenario(name, "makepatch", files=folder, args=args,
                    stdout="".join(line + "\n" for line in lines) + total + "\n",
                    after={"out.pat": expected}, skip=NOT_DOS)


def changed(data, *spots):
    out = bytearray(data)
    for spot in spots:
        out[spot] ^= 0xFF
    return bytes(out)


GAME = pattern(200, 1)
LEVEL = pattern(50, 2)
LARGE = pattern(150000, 3)
MOVIE = pattern(1000000, 5)

# Changed bytes at 10 and 19 (8 equal bytes between: one record), at 40 and
# 50 (9 between: two records).
GAPS = changed(GAME, 10, 19, 40, 50)
# Changes about the edge of the 256 KiB stretches that makepatch compares at
# a time: one record on either side, and one across the edge that a change in
# the second stretch ends.
EDGE = 256 * 1024
WIDE = pattern(EDGE + 5000, 4)
WIDE_NEW = changed(WIDE, EDGE - 30, EDGE - 3, EDGE + 2, EDGE + 20, EDGE + 40)
# A run of changed bytes longer than one record can carry.
DENSE = LARGE[:1000] + bytes(b ^ 0x55 for b in LARGE[1000:71000]) + LARGE[71000:]
# 20,000 changed bytes but for gaps of equal ones (offset: width); the widest
# gap within reach of the limit splits the run, the last one of that width.
GAPPY_OLD = pattern(30000, 5)
GAPPY = bytearray(b ^ 0x33 for b in GAPPY_OLD[:20000]) + GAPPY_OLD[20000:]
for _at, _width in {5000: 3, 9000: 6, 12000: 6, 15000: 2, 17000: 7}.items():
    GAPPY[_at:_at + _width] = GAPPY_OLD[_at:_at + _width]
GAPPY = bytes(GAPPY)

# Files that a new release derives from old ones: a table of items renamed
# with 3 bytes changed, and a second level made from the first, 40,000 bytes
# with a few changes and 5 more at its end.
ITEMS = pattern(23000, 6)
ITEMS2 = changed(ITEMS, 100, 5000, 20000)
LEVEL1 = pattern(40000, 7)
LEVEL2 = changed(LEVEL1, 10, 11, 12, 30000) + b"extra"
# Of a file of 1,000 bytes 600 changed: the copy would carry them twice.
MOSTLY_NEW = changed(pattern(1000, 8), *range(0, 1000, 5), *range(1, 1000, 5),
                     *range(2, 1000, 5))
# Four data files nearer in size to the new map than the old map it comes from.
NEAR = {"D%d.DAT" % i: pattern(950 + 10 * i, 20 + i) for i in range(4)}
CAVES = pattern(900, 9)
# The largest file that a patch describes, changed about the edge of its last
# stretch (which starts within one stretch of 2^31) and in its last byte.
HUGE = (1 << 31) - 1
LAST_STRETCH = HUGE + 1 - EDGE

HELP = """\
Usage: makepatch [OPTION...] OLD_DIR NEW_DIR PATCH_FILE
       makepatch --list PATCH_FILE
       makepatch --check PATCH_FILE GAME_DIR

Writes the patch that turns the files of OLD_DIR, a release of the game's
folder, into those of NEW_DIR, for patcher to apply and remove. Subfolders
are included. Each file of NEW_DIR becomes the cheapest record that gives
it: patched in place, renamed or copied from an old file with the same
bytes or with mostly the same (then followed by data records), or added;
files equal in both are left out. A patch cannot delete files: one that
NEW_DIR lacks is renamed, with data records, onto a file whose name only
NEW_DIR has, while one is left.

Before PATCH_FILE gets its name, the patch is applied to a copy of the
files of OLD_DIR that it names, in the temporary folder, checked against
NEW_DIR byte for byte, removed again and checked against OLD_DIR; the
files it does not name are compared where they stand.

  --force         replace PATCH_FILE if it exists
  --keep-removed  leave the files that NEW_DIR lacks and that no rename
                  takes as they are; without it they are refused
  --older PATCH   a patch published before for the same OLD_DIR (one
                  --older each): see below
  --exclude PATTERN
                  leave the files whose names match PATTERN out of both
                  releases; a shell pattern on the name below the folder,
                  parts joined with "/", case ignored (repeatable)
  --long-names    let through names that only DOS refuses (longer than
                  8.3, more than one dot, a blank or [ ] + , ; = inside):
                  the patch is then not for DOS
  --dry-run       build, mark and prove the patch as without it and print
                  the same, then remove it: no PATCH_FILE is written
  --list          print the records of PATCH_FILE as patcher reports
                  them, and its total
  --check         say what patcher would do in GAME_DIR with PATCH_FILE
                  beside the patch files there, changing nothing
  --help          show this text
  --version       show the version
The options before --list build a patch; --list and --check take none.

Build every patch against the original release: patcher removes an
applied upgrade before it applies the latest one. PATCH_FILE must end in
"pat" and lie outside both folders. Every name that the patch carries, and
PATCH_FILE's own, must be one that patcher creates as that same file on
DOS, Windows and Linux: 8.3 with one dot at most, of ASCII letters, digits
and ! # $ % & ' ( ) - @ ^ _ ` { } ~, and no device name. One line per file
and a total go to standard output.

A series: patcher takes the greatest name for the latest patch, so
PATCH_FILE's name must sort after each older one, byte for byte and
upper-cased. Each older patch must apply to OLD_DIR. Where one is applied,
patcher must not take PATCH_FILE for applied: makepatch then adds records
that change nothing on OLD_DIR and tell the two apart, or refuses where
the format has none. The proof upgrades a folder with each older patch
applied, all of the series beside it, to NEW_DIR.

Exit status: 0 when the patch is written (with --dry-run, when it would
be); 1 when makepatch refuses the releases, the series or the command
line, saying why on standard error; 2 when the run is interrupted; 255
when a file or folder cannot be read or written (one that is not there,
a file that cannot be read, a full disk), with the system's reason. Only
a run of status 0 leaves a patch file. --list ends with 0, or with
patcher's own status (255) for a file that patcher refuses; --check with
0 when patcher would apply PATCH_FILE, 1 when it would not, and 255
where a patch file in GAME_DIR would stop patcher.
"""

SCENARIOS = [
    built("makepatch: runs closer than a record header are one replace record",
          {"GAME.EXE": GAME}, {"GAME.EXE": GAPS},
          patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:20], GAPS[10:20]),
                        replace(40, GAME[40:41], GAPS[40:41]),
                        replace(50, GAME[50:51], GAPS[50:51]))),
          ["GAME.EXE: patched in place with 3 data records"]),
    built("makepatch: records about the edge of a compared stretch",
          {"GAME.EXE": WIDE}, {"GAME.EXE": WIDE_NEW},
          patch(inplace("GAME.EXE", WIDE,
                        replace(EDGE - 30, WIDE[EDGE - 30:EDGE - 29], WIDE_NEW[EDGE - 30:EDGE - 29]),
                        replace(EDGE - 3, WIDE[EDGE - 3:EDGE + 3], WIDE_NEW[EDGE - 3:EDGE + 3]),
                        replace(EDGE + 20, WIDE[EDGE + 20:EDGE + 21], WIDE_NEW[EDGE + 20:EDGE + 21]),
                        replace(EDGE + 40, WIDE[EDGE + 40:EDGE + 41], WIDE_NEW[EDGE + 40:EDGE + 41]))),
          ["GAME.EXE: patched in place with 4 data records"]),
    built("makepatch: a run longer than 16,000 bytes is split at the limit",
          {"GAME.EXE": LARGE}, {"GAME.EXE": DENSE},
          patch(inplace("GAME.EXE", LARGE,
                        *(replace(at, LARGE[at:min(at + REPLACE, 71000)],
                                  DENSE[at:min(at + REPLACE, 71000)])
                          for at in range(1000, 71000, REPLACE)))),
          ["GAME.EXE: patched in place with 5 data records"]),
    # 12,000 is the last 6-byte gap within 16,000 bytes of 0; the 7-byte gap
    # at 17,000 is out of reach, and what follows the split fits.
    built("makepatch: a long run is split in its widest gap",
          {"GAME.EXE": GAPPY_OLD}, {"GAME.EXE": GAPPY},
          patch(inplace("GAME.EXE", GAPPY_OLD,
                        replace(0, GAPPY_OLD[:12000], GAPPY[:12000]),
                        replace(12006, GAPPY_OLD[12006:20000], GAPPY[12006:20000]))),
          ["GAME.EXE: patched in place with 2 data records"]),
    built("makepatch: growth is appended",
          {"GAME.EXE": GAME}, {"GAME.EXE": changed(GAME, 0) + b"TAIL"},
          patch(inplace("GAME.EXE", GAME, replace(0, GAME[:1], changed(GAME, 0)[:1]),
                        append(200, b"TAIL"))),
          ["GAME.EXE: patched in place with 2 data records"]),
    # Removal undoes records in their order: the far append first, so that
    # each cuts the file back to its own offset.
    built("makepatch: growth beyond one record is appended from the far end in",
          {"GAME.EXE": GAME}, {"GAME.EXE": GAME + LARGE[:BIG + 5]},
          patch(inplace("GAME.EXE", GAME, append(200 + BIG, LARGE[BIG:BIG + 5]),
                        append(200, LARGE[:BIG]))),
          ["GAME.EXE: patched in place with 2 data records"]),
    built("makepatch: a shorter file is truncated",
          {"GAME.EXE": GAME}, {"GAME.EXE": changed(GAME[:150], 3)},
          patch(inplace("GAME.EXE", GAME, replace(3, GAME[3:4], changed(GAME, 3)[3:4]),
                        truncate(150, GAME[150:]))),
          ["GAME.EXE: patched in place with 2 data records"]),
    built("makepatch: a cut beyond one record is truncated from the far end in",
          {"GAME.EXE": LARGE}, {"GAME.EXE": changed(LARGE[:10], 9)},
          patch(inplace("GAME.EXE", LARGE, replace(9, LARGE[9:10], changed(LARGE, 9)[9:10]),
                        truncate(150000 - BIG, LARGE[150000 - BIG:]),
                        truncate(150000 - 2 * BIG, LARGE[150000 - 2 * BIG:150000 - BIG]),
                        truncate(10, LARGE[10:150000 - 2 * BIG]))),
          ["GAME.EXE: patched in place with 4 data records"]),
    # Inserting bytes shifts the rest: replacing it carries every old and new
    # byte behind the insertion once, as cutting there and appending would.
    built("makepatch: a shifting change is replaced, the growth appended",
          {"GAME.EXE": LEVEL}, {"GAME.EXE": LEVEL[:20] + b"++" + LEVEL[20:]},
          patch(inplace("GAME.EXE", LEVEL,
                        replace(20, LEVEL[20:50], (LEVEL[:20] + b"++" + LEVEL[20:])[20:50]),
                        append(50, LEVEL[48:]))),
          ["GAME.EXE: patched in place with 2 data records"]),
    built("makepatch: a changed file of 2^31 - 1 bytes is patched in place",
          {"BIG.DAT": Sparse(HUGE)},
          {"BIG.DAT": Sparse(HUGE, ((LAST_STRETCH - 1, b"XY"), (HUGE - 1, b"Z")))},
          patch(inplace("BIG.DAT", HUGE, replace(LAST_STRETCH - 1, b"\0\0", b"XY"),
                        replace(HUGE - 1, b"\0", b"Z"))),
          ["BIG.DAT: patched in place with 2 data records"]),
    built("makepatch: a file of one byte changed",
          {"ONE": b"a"}, {"ONE": b"b"},
          patch(inplace("ONE", b"a", replace(0, b"a", b"b"))),
          ["ONE: patched in place with 1 data record"]),
    built("makepatch: a file whose bytes an old file that is gone had is renamed from it",
          {"ITEMS.DAT": LEVEL, "GAME.EXE": GAME}, {"ITEMS2.DAT": LEVEL, "GAME.EXE": GAME},
          patch(rename("ITEMS.DAT", "ITEMS2.DAT", LEVEL)),
          ["ITEMS2.DAT: renamed from ITEMS.DAT"], unchanged=1),
    # The copy stands first, so that it is taken before its source changes.
    built("makepatch: a file whose bytes an old file that stays had is copied from it",
          {"LEVEL1.DAT": LEVEL}, {"LEVEL1.DAT": changed(LEVEL, 5), "LEVEL1.BAK": LEVEL},
          patch(copy("LEVEL1.DAT", "LEVEL1.BAK", LEVEL),
                inplace("LEVEL1.DAT", LEVEL, replace(5, LEVEL[5:6], changed(LEVEL, 5)[5:6]))),
          ["LEVEL1.BAK: copied from LEVEL1.DAT",
           "LEVEL1.DAT: patched in place with 1 data record"]),
    built("makepatch: two files with the bytes of one that is gone: a copy, then the rename",
          {"A.DAT": LEVEL}, {"B.DAT": LEVEL, "C.DAT": LEVEL},
          patch(copy("A.DAT", "C.DAT", LEVEL), rename("A.DAT", "B.DAT", LEVEL)),
          ["C.DAT: copied from A.DAT", "B.DAT: renamed from A.DAT"]),
    built("makepatch: a renamed file with changes is renamed with its data records",
          {"ITEMS.DAT": ITEMS}, {"ITEMS2.DAT": ITEMS2},
          patch(rename("ITEMS.DAT", "ITEMS2.DAT", ITEMS,
                       *(replace(at, ITEMS[at:at + 1], ITEMS2[at:at + 1])
                         for at in (100, 5000, 20000)))),
          ["ITEMS2.DAT: renamed from ITEMS.DAT with 3 data records"]),
    built("makepatch: a new file made from one that stays is copied with its data records",
          {"LEVEL1.DAT": LEVEL1}, {"LEVEL1.DAT": LEVEL1, "LEVEL2.DAT": LEVEL2},
          patch(copy("LEVEL1.DAT", "LEVEL2.DAT", LEVEL1,
                     replace(10, LEVEL1[10:13], LEVEL2[10:13]),
                     replace(30000, LEVEL1[30000:30001], LEVEL2[30000:30001]),
                     append(40000, b"extra"))),
          ["LEVEL2.DAT: copied from LEVEL1.DAT with 3 data records"], unchanged=1),
    built("makepatch: a derived file is found by its extension among files nearer in size",
          dict(NEAR, **{"CAVES.MAP": CAVES}), dict(NEAR, **{"CAVES2.MAP": CAVES + b"+" * 100}),
          patch(rename("CAVES.MAP", "CAVES2.MAP", CAVES, append(900, b"+" * 100))),
          ["CAVES2.MAP: renamed from CAVES.MAP with 1 data record"], unchanged=4),
    # A file that the new release lacks would be renamed whatever it costs
    # (makepatch_renames.py); one that stays is only copied where that pays.
    built("makepatch: a file that would cost more as a derived one is added whole",
          {"OLD.DAT": pattern(1000, 8)}, {"OLD.DAT": pattern(1000, 8), "NEW.DAT": MOSTLY_NEW},
          patch(add("NEW.DAT", append(0, MOSTLY_NEW))),
          ["NEW.DAT: added with 1 data record"], unchanged=1),
    built("makepatch: a new file over 64 KiB is added in records of 65,535 bytes",
          {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "MUSIC.DAT": LARGE[:BIG + 1]},
          patch(add("MUSIC.DAT", append(0, LARGE[:BIG]), append(BIG, LARGE[BIG:BIG + 1]))),
          ["MUSIC.DAT: added with 2 data records"], unchanged=1),
    # Names in a subfolder that end in "pat" are no patch files to patcher,
    # and a long name that the patch does not hold does not matter.
    built("makepatch: subfolders, equal and empty files left out",
          {"GAME.EXE": GAME, "MAPS": DIR, "MAPS/M1": LEVEL, "MAPS/EMPTY": b"",
           "MAPS/DEEP": DIR, "MAPS/DEEP/D": b"d", "MAPS/MAP.PAT": b"p", "L" * 64: b"l"},
          {"GAME.EXE": GAME, "MAPS": DIR, "MAPS/M1": changed(LEVEL, 49), "MAPS/EMPTY": b"",
           "MAPS/DEEP": DIR, "MAPS/DEEP/D": b"d", "MAPS/M2": b"2", "MAPS/MAP.PAT": b"p",
           "MAPS/NEW.PAT": b"n", "L" * 64: b"l"},
          patch(inplace("MAPS/M1", LEVEL, replace(49, LEVEL[49:], changed(LEVEL, 49)[49:])),
                add("MAPS/M2", append(0, b"2")), add("MAPS/NEW.PAT", append(0, b"n"))),
          ["MAPS/M1: patched in place with 1 data record", "MAPS/M2: added with 1 data record",
           "MAPS/NEW.PAT: added with 1 data record"],
          unchanged=5),
    built("makepatch: --keep-removed leaves a removed file as it is and says so",
          {"GAME.EXE": GAME, "OLD.TXT": b"old"}, {"GAME.EXE": changed(GAME, 7)},
          patch(inplace("GAME.EXE", GAME, replace(7, GAME[7:8], changed(GAME, 7)[7:8]))),
          ["GAME.EXE: patched in place with 1 data record", "OLD.TXT: not in new, left as it is"],
          args=["--keep-removed"] + ARGS),
    built("makepatch: --force replaces an existing patch file",
          {"ONE": b"a"}, {"ONE": b"b"},
          patch(inplace("ONE", b"a", replace(0, b"a", b"b"))),
          ["ONE: patched in place with 1 data record"],
          args=["--force"] + ARGS, extra={"out.pat": b"an older patch"}),
    # The proof copies only what the patch names: the copy of MOVIE.DAT would
    # not fit beside the releases on this disk.
    dataclasses.replace(
        built("makepatch: the proof copies only the files that the patch names",
              {"GAME.EXE": GAME, "MOVIE.DAT": MOVIE}, {"GAME.EXE": changed(GAME, 7),
                                                       "MOVIE.DAT": MOVIE},
              patch(inplace("GAME.EXE", GAME, replace(7, GAME[7:8], changed(GAME, 7)[7:8]))),
              ["GAME.EXE: patched in place with 1 data record"], unchanged=1,
              extra={"tmp": DIR}),
        disk_size=2 * len(MOVIE) + 64 * 4096, env={"TMPDIR": "tmp"},
        skip=dict(NOT_DOS, win32="the Windows build takes its temporary folder from the "
                                 "system, not from TMPDIR")),
    Scenario("makepatch: --help", "makepatch", args=["--help", "old"], stdout=HELP,
             skip=NOT_DOS),
    Scenario("makepatch: --version", "makepatch", args=["--version"],
             stdout="makepatch 1.0 (Norvath II upgrade kit)\n", skip=NOT_DOS),
]
