"""patcher: nothing starts that can be known to fail. Before the first byte of
an apply or a removal, every file that the walk writes must open for update,
every name that it gives a file must be free, and the drive must have room
for what the walk adds; otherwise one line names the file, or the bytes
needed and free, the status is 1 and nothing has changed. Each patch here
changes another file first, which shows that nothing did."""

from scenario import (Scenario, Unordered, add, append, asked_to_apply, asked_to_remove, copy,
                      inplace, patch, pattern, rename, replace, truncate)

PAGE = 4096
GAME = pattern(4 * PAGE, seed=31)
DATA = pattern(10, seed=32)
NEW = pattern(4 * PAGE, seed=33)
LEVEL = pattern(30, seed=34)

APPLY = asked_to_apply()
REMOVE = asked_to_remove()
FIRST = inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!"))
DATA_AFTER = b"!!" + DATA[2:]

# The delivered builds have no fault hook, and the read-only attribute does
# not hold for root, under wine and DOSBox either.
HOOK_ONLY = {target: "a read-only file needs the test builds' fault hook when run as root"
             for target in ("linux-i386", "win32", "dos")}

# Two copies and an added file: three files of 16 KiB, which take the same
# room on a drive of clusters of 1, 512 or 4096 bytes.
GROW = patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME), copy("GAME.EXE", "GAME3.EXE", GAME),
             add("NEW.DAT", append(0, NEW)))
GROW_LINES = ("patching file DATA.DAT\n -> replacing 2 bytes at offset 0\n"
              "copying file GAME.EXE -> GAME2.EXE\ncopying file GAME.EXE -> GAME3.EXE\n"
              "adding file NEW.DAT\n -> appending 16384 bytes at offset 0\n")
# On a tmpfs the folder's files take whole pages: GAME.EXE 4, DATA.DAT 1 and
# the patch (16,976 bytes) 5. DOS sees the drive that DOSBox reports, here
# clusters of 512 bytes of which the mount option leaves a few free.
USED = 10 * PAGE
# The three files, and the run's intent file (one page; one cluster on DOS).
NEEDED = 3 * len(GAME) + PAGE
DOS_NEEDED = 3 * len(GAME) + 512


def dos_drive(free_clusters):
    return {"DOSBOX_MOUNT_OPTIONS": "-size 512,1,400,%d" % free_clusters}


# A cut tail of 12 KiB comes back when the patch is taken off.
CUT = patch(FIRST, inplace("GAME.EXE", GAME, truncate(PAGE, GAME[PAGE:])))
CUT_USED = 6 * PAGE  # GAME.EXE 1 page, DATA.DAT 1, the patch (12,608 bytes) 4

SCENARIOS = [
    Scenario("preflight: a full disk refuses an apply", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": GROW}, stdin="y\n",
             disk_size=USED + 6 * PAGE,
             stdout=APPLY + "Cannot apply patch! Not enough disk space: %d bytes needed, "
             "%d bytes free.\n" % (NEEDED, 6 * PAGE), status=1,
             targets={"dos": dict(env=dos_drive(3), stdout=APPLY + "Cannot apply patch! Not "
                                  "enough disk space: %d bytes needed, 1536 bytes free.\n"
                                  % DOS_NEEDED)}),
    Scenario("preflight: just enough room on the disk", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": GROW}, stdin="y\n",
             disk_size=USED + NEEDED, stdout=APPLY + GROW_LINES,
             after={"DATA.DAT": DATA_AFTER, "GAME2.EXE": GAME, "GAME3.EXE": GAME, "NEW.DAT": NEW},
             targets={"dos": dict(env=dos_drive(DOS_NEEDED // 512))}),
    Scenario("preflight: a full disk refuses a removal", "patcher",
             files={"GAME.EXE": GAME[:PAGE], "DATA.DAT": DATA_AFTER, "01.PAT": CUT},
             stdin="y\n", disk_size=CUT_USED + 2 * PAGE,
             stdout=REMOVE + "Cannot remove patch! Not enough disk space: %d bytes needed, "
             "%d bytes free.\n" % (4 * PAGE, 2 * PAGE), status=1,
             targets={"dos": dict(env=dos_drive(3), stdout=REMOVE + "Cannot remove patch! Not "
                                  "enough disk space: %d bytes needed, 1536 bytes free.\n"
                                  % (3 * PAGE + 512))}),
    Scenario("preflight: a file that cannot be written refuses an apply", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, inplace("GAME.EXE", GAME, append(len(GAME), b"+")))},
             stdin="y\n", env={"KIT_TEST_READ_ONLY": "GAME.EXE"},
             stdout=APPLY + "Cannot apply patch! File './GAME.EXE' cannot be opened for "
             "writing.\n", status=1, skip=HOOK_ONLY),
    # Linux asks a file's own write right only of a file written in place:
    # deleting it, renaming it or renaming another file onto it asks the
    # folder's (tests/rights_test.py has the same as an ordinary user, and
    # the read-only attribute of DOS and Windows).
    Scenario("preflight: a rename onto an empty file that cannot be written", "patcher",
             files={"LEVEL.DAT": LEVEL, "LEVEL2.DAT": b"", "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL))},
             stdin="y\n", env={"KIT_TEST_READ_ONLY": "LEVEL2.DAT"},
             stdout=APPLY + "patching file DATA.DAT\n -> replacing 2 bytes at offset 0\n"
             "renaming file LEVEL.DAT -> LEVEL2.DAT\n",
             after={"DATA.DAT": DATA_AFTER, "LEVEL.DAT": None, "LEVEL2.DAT": LEVEL},
             skip=HOOK_ONLY),
    Scenario("preflight: a removal deletes a copy that cannot be written", "patcher",
             files={"GAME.EXE": GAME, "GAME2.EXE": GAME, "DATA.DAT": DATA_AFTER,
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME))},
             stdin="y\n", env={"KIT_TEST_READ_ONLY": "GAME2.EXE"},
             stdout=REMOVE + "unpatching file DATA.DAT\n -> unreplacing 2 bytes at offset 0\n"
             "deleting copied file GAME2.EXE (from GAME.EXE)\n",
             after={"DATA.DAT": DATA, "GAME2.EXE": None}, skip=HOOK_ONLY),
]


# The space follows the order of the walk: a cut or a deletion that will
# certainly happen gives its clusters back before a later growth needs them.
def pages(*lengths):
    return sum((length + PAGE - 1) // PAGE for length in lengths) * PAGE


SHRINKS = pattern(3 * PAGE, seed=35)
GROWS = pattern(PAGE, seed=36)
TAIL = pattern(2 * PAGE, seed=37)
# A.DAT loses two pages, then B.DAT gains two: only the intent file's page
# is needed beyond what the folder takes now.
CUT_THEN_GROW = patch(inplace("A.DAT", SHRINKS, truncate(PAGE, SHRINKS[PAGE:])),
                      inplace("B.DAT", GROWS, append(PAGE, TAIL)))
# Its removal gives the copy's two pages back before the cut tail returns.
COPY_THEN_CUT = patch(copy("G.DAT", "C.DAT", TAIL),
                      inplace("A.DAT", SHRINKS, truncate(PAGE, SHRINKS[PAGE:])))
# 01.PAT added one page, 02.PAT adds four: one figure over the removal of
# the one and the apply of the other.
ADD_ONE = patch(add("X.DAT", append(0, GROWS)))
ADD_FOUR = patch(add("Y.DAT", append(0, pattern(4 * PAGE, seed=38))))
FOUND_TWO = ("Found patch 01.PAT\n", "Found patch 02.PAT\n")


def too_big(needed):
    return Unordered(FOUND_TWO, "Removing patch 01.PAT and applying patch 02.PAT.\nContinue? "
                     "(Y/N): Cannot remove patch! Not enough disk space: %d bytes needed, 8192 "
                     "bytes free.\n" % needed)

SCENARIOS += [
    Scenario("preflight: a cut earlier in the walk makes room for a growth", "patcher",
             files={"A.DAT": SHRINKS, "B.DAT": GROWS, "01.PAT": CUT_THEN_GROW}, stdin="y\n",
             disk_size=pages(len(SHRINKS), len(GROWS), CUT_THEN_GROW.length()) + PAGE,
             stdout=APPLY + "patching file A.DAT\n -> truncating 8192 bytes at offset 4096\n"
             "patching file B.DAT\n -> appending 8192 bytes at offset 4096\n",
             after={"A.DAT": SHRINKS[:PAGE], "B.DAT": GROWS + TAIL},
             targets={"dos": dict(env=dos_drive(1))}),
    Scenario("preflight: a deleted copy makes room for a tail written back", "patcher",
             files={"G.DAT": TAIL, "C.DAT": TAIL, "A.DAT": SHRINKS[:PAGE],
                    "01.PAT": COPY_THEN_CUT}, stdin="y\n",
             disk_size=pages(len(TAIL), len(TAIL), PAGE, COPY_THEN_CUT.length()) + PAGE,
             stdout=REMOVE + "deleting copied file C.DAT (from G.DAT)\n"
             "unpatching file A.DAT\n -> untruncating 8192 bytes at offset 4096\n",
             after={"C.DAT": None, "A.DAT": SHRINKS},
             targets={"dos": dict(env=dos_drive(1))}),
    Scenario("preflight: a removal and an apply that do not fit together", "patcher",
             files={"X.DAT": GROWS, "01.PAT": ADD_ONE, "02.PAT": ADD_FOUR}, stdin="y\n",
             disk_size=pages(len(GROWS), ADD_ONE.length(), ADD_FOUR.length()) + 2 * PAGE,
             stdout=too_big(4 * PAGE), status=1,
             # Clusters of 512 bytes: the intent file's one, less X.DAT's 8,
             # and Y.DAT's 32.
             targets={"dos": dict(env=dos_drive(16), stdout=too_big(512 - PAGE + 4 * PAGE))}),
]

# The file system's reserve for its administrator counts only for a process
# with CAP_SYS_RESOURCE in effect: root without it fills what every user may.
# The hooks make a tmpfs answer as a drive with a reserve would.
SCENARIOS += [
    Scenario("preflight: the reserve counts with CAP_SYS_RESOURCE", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": GROW}, stdin="y\n",
             disk_size=USED + 20 * PAGE,
             env={"KIT_TEST_FREE_BLOCKS": "2,20", "KIT_TEST_CAP_RESOURCE": "1"},
             stdout=APPLY + GROW_LINES,
             after={"DATA.DAT": DATA_AFTER, "GAME2.EXE": GAME, "GAME3.EXE": GAME, "NEW.DAT": NEW},
             skip=HOOK_ONLY),
    Scenario("preflight: without CAP_SYS_RESOURCE the reserve does not count", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": GROW}, stdin="y\n",
             disk_size=USED + 20 * PAGE,
             env={"KIT_TEST_FREE_BLOCKS": "2,20", "KIT_TEST_CAP_RESOURCE": "0"},
             stdout=APPLY + "Cannot apply patch! Not enough disk space: %d bytes needed, "
             "%d bytes free.\n" % (NEEDED, 2 * PAGE), status=1, skip=HOOK_ONLY),
]
