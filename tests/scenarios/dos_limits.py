"""The limits of the DOS build, checked on every build: a data record of
65,535 bytes works everywhere, DOS included, with its data in blocks outside
the program's segment; one byte more is refused on DOS during the survey,
with nothing touched, and works on the hosted builds. Files themselves have
no such limit: files of 300,000 bytes are grown, cut and copied, and the
patch comes off again, on every build. Last, SMOKE.COM (dos/smoke/) drives
the DOS runtime itself."""

from scenario import (Scenario, Step, append, asked_to_apply, asked_to_remove, copy, inplace,
                      malformed, patch, pattern, replace, truncate)

LARGEST = 65535
GAME = pattern(70000, seed=11)
NEW = pattern(LARGEST + 1, seed=12)
SMALL = pattern(100, seed=13)
DATA = pattern(60000, seed=14)
OVER = pattern(LARGEST + 1, seed=15)

APPLY = asked_to_apply()
REMOVE = asked_to_remove()


def replaced(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


def too_large(offset):
    """What the DOS build says about a record past its limit, at offset."""
    return {"dos": {"stdout": malformed(offset, "too large for this system"), "status": 1,
                    "after": {}}}


SMOKE_OUTPUT = (
    "cs differs from ds, ss equals ds, [constant], call 42\n"
    "heap: 32 KiB ok, then two of 8 KiB ok\n"
    "break flag 0 then 1\n"
    "argc 3 argv[0] [D:\\SMOKE.COM]\n"
    "arg 1 [7]\n"
    "arg 2 [two words]\n"
    "[   42] [-42  ] [-0042] [ff] [beef] [0A] [z] [text] [4000000000] [-70000] %\n"
    "read 12 of 10: items 0 eof 1 bytes [0123456789..]\n"
    "after seek: eof 0 char 3 tell 4\n"
    "size 10\n"
    "commit 0, then a disk reset\n"
    "content [0123AB6789]\n"
    "write to rb: 0\n"
    "stat NEW.DAT: 0 size 10\n"
    "rename: 0\n"
    "stat NEW.DAT: -1 errno 2 File not found\n"
    "fopen missing: null errno 2\n"
    "entry 1 .\n"
    "entry 2 ..\n"
    "entry 3 GAME.EXE\n"
    "entry 4 RENAMED.DAT\n"
    "remove: 0 then -1\n"
    "open at once: 40\n"
    "segments: ok ok, 1 MiB: none errno 8\n"
    "zeroed equal: 1\n"
    "write block: 1\n"
    "first byte x\n"
    "read block: 1 eof 0\n"
    "read shifted: 1 equal 0\n"
    "store and load: far\n"
    "stdin lines 2, toupper Q, atoi -12\n")

# A replace record holds two blocks of its size at once while it compares.
REPLACE_MAX = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:10 + LARGEST], NEW[:LARGEST])))
GAME_REPLACED = replaced(GAME, 10, NEW[:LARGEST])
APPEND_MAX = patch(inplace("LEVEL.DAT", SMALL, append(100, NEW[:LARGEST])))
COPY_60000 = patch(copy("DATA.DAT", "DATA2.DAT", DATA, replace(59990, DATA[59990:], b"0123456789")))
# Files larger than any one transfer: grown at their end, cut in place and
# copied in chunks, with records of the largest size that DOS allows.
LARGE = 300000
BIG = pattern(LARGE, seed=21)
CUT = pattern(LARGE, seed=22)
LEVEL = pattern(LARGE, seed=23)
GROWN = pattern(LARGEST, seed=24)
LARGE_FILES = patch(
    inplace("BIG.EXE", BIG, append(LARGE, GROWN)),
    inplace("CUT.DAT", CUT, truncate(LARGE - 50000, CUT[LARGE - 50000:])),
    copy("LEVEL.DAT", "LEVEL2.DAT", LEVEL, replace(5, LEVEL[5:9], b"COPY"),
         truncate(LARGE - 20000, LEVEL[LARGE - 20000:]), append(LARGE - 20000, b"END")))
LARGE_BEFORE = {"BIG.EXE": BIG, "CUT.DAT": CUT, "LEVEL.DAT": LEVEL}
LARGE_AFTER = {"BIG.EXE": BIG + GROWN, "CUT.DAT": CUT[:LARGE - 50000],
               "LEVEL2.DAT": LEVEL[:5] + b"COPY" + LEVEL[9:LARGE - 20000] + b"END"}
LARGE_APPLY_LINES = (
    "patching file BIG.EXE\n -> appending 65535 bytes at offset 300000\n"
    "patching file CUT.DAT\n -> truncating 50000 bytes at offset 250000\n"
    "copying file LEVEL.DAT -> LEVEL2.DAT\n -> replacing 4 bytes at offset 5\n"
    " -> truncating 20000 bytes at offset 280000\n -> appending 3 bytes at offset 280000\n")
LARGE_REMOVE_LINES = (
    "unpatching file BIG.EXE\n -> unappending 65535 bytes at offset 300000\n"
    "unpatching file CUT.DAT\n -> untruncating 50000 bytes at offset 250000\n"
    "deleting copied file LEVEL2.DAT (from LEVEL.DAT)\n")

REPLACE_OVER = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:LARGEST + 1], NEW)))
COPY_OVER = patch(copy("OVER.DAT", "OVER2.DAT", OVER))

SCENARIOS = [
    Scenario("limits: a replace record of 65,535 bytes applies", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": REPLACE_MAX}, stdin="y\n",
             stdout=APPLY + "patching file GAME.EXE\n"
             " -> replacing 65535 bytes at offset 10\n",
             after={"GAME.EXE": GAME_REPLACED}),
    Scenario("limits: a replace record of 65,535 bytes comes off", "patcher",
             files={"GAME.EXE": GAME_REPLACED, "01.PAT": REPLACE_MAX}, stdin="y\n",
             stdout=REMOVE + "unpatching file GAME.EXE\n"
             " -> unreplacing 65535 bytes at offset 10\n",
             after={"GAME.EXE": GAME}),
    Scenario("limits: an append record of 65,535 bytes applies and comes off", "patcher",
             files={"LEVEL.DAT": SMALL, "01.PAT": APPEND_MAX}, stdin="y\n",
             stdout=APPLY + "patching file LEVEL.DAT\n"
             " -> appending 65535 bytes at offset 100\n",
             then=[Step(stdin="y\n", stdout=REMOVE + "unpatching file LEVEL.DAT\n"
                        " -> unappending 65535 bytes at offset 100\n")]),
    Scenario("limits: a copy of a 60,000-byte file", "patcher",
             files={"DATA.DAT": DATA, "01.PAT": COPY_60000}, stdin="y\n",
             stdout=APPLY + "copying file DATA.DAT -> DATA2.DAT\n"
             " -> replacing 10 bytes at offset 59990\n",
             after={"DATA2.DAT": DATA[:59990] + b"0123456789"}),
    Scenario("limits: a copy of a 60,000-byte file comes off", "patcher",
             files={"DATA.DAT": DATA, "DATA2.DAT": DATA[:59990] + b"0123456789",
                    "01.PAT": COPY_60000}, stdin="y\n",
             stdout=REMOVE + "deleting copied file DATA2.DAT (from DATA.DAT)\n",
             after={"DATA2.DAT": None}),
    Scenario("limits: a data record of 65,536 bytes", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": REPLACE_OVER}, stdin="y\n",
             stdout=APPLY + "patching file GAME.EXE\n"
             " -> replacing 65536 bytes at offset 0\n",
             after={"GAME.EXE": replaced(GAME, 0, NEW)}, targets=too_large(144)),
    Scenario("limits: a copy of a 65,536-byte file", "patcher",
             files={"OVER.DAT": OVER, "01.PAT": COPY_OVER}, stdin="y\n",
             stdout=APPLY + "copying file OVER.DAT -> OVER2.DAT\n",
             after={"OVER2.DAT": OVER}),
    Scenario("limits: files of 300,000 bytes grown, cut and copied", "patcher",
             files=dict(LARGE_BEFORE, **{"01.PAT": LARGE_FILES}), stdin="y\n",
             stdout=APPLY + LARGE_APPLY_LINES, after=LARGE_AFTER),
    Scenario("limits: files of 300,000 bytes grown, cut and copied come off", "patcher",
             files=dict(LARGE_BEFORE, **LARGE_AFTER, **{"01.PAT": LARGE_FILES}), stdin="y\n",
             stdout=REMOVE + LARGE_REMOVE_LINES,
             after={"BIG.EXE": BIG, "CUT.DAT": CUT, "LEVEL2.DAT": None}),
    # DOSBox holds 560 of its 632 KiB: enough to load PATCHER.COM, too little
    # for its code beside a 64 KiB data segment. The start-up says so, and
    # the folder is not looked at.
    Scenario("dos start-up: too little memory for the data segment", "patcher",
             files={"01.PAT": REPLACE_MAX}, stdin="y\n",
             stdout="Not enough memory\n", status=255, env={"DOSBOX_MEMORY_TAKEN": "560"},
             skip={target: "the memory that DOS gives a program is a DOS matter"
                   for target in ("host", "linux-i386", "win32")}),
    # Layout: code and data in segments of their own, a constant, a call
    # through a pointer, the heap's room, int 23h. Arguments (one quoted),
    # formats, the end-of-file rule, the commit of a file and the disk reset,
    # stat, rename, the directory stream, remove, 40 files open at once, two
    # 65,535-byte blocks at once, standard input with CR LF, and the exit
    # status from main's result.
    Scenario("dos runtime: every service once", "smoke",
             files={"GAME.EXE": b"hi\n"}, args=["7", "two words"], stdin="a\nb\n",
             stdout=SMOKE_OUTPUT, status=7,
             skip={target: "SMOKE.COM is a check of the DOS runtime, built for DOS only"
                   for target in ("host", "linux-i386", "win32")}),
]
