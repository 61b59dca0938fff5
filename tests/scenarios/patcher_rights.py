"""patcher: what the system lets an ordinary user do to the folder's files,
asked before anything changes. Linux asks a file's own write right only of a
file written in place: deleting it, renaming it or renaming another file onto
it asks for a folder that the user may write (and, in a sticky folder, a file
of the user's own). On DOS and Windows a read-only file can be neither
written, deleted nor replaced. Each patch changes DATA.DAT first, which shows
that a refusal changed nothing."""

from scenario import Scenario, add, append, copy, inplace, patch, pattern, rename, replace

USER = "nobody"
GAME = pattern(5000, seed=51)
DATA = pattern(10, seed=52)
NEW = pattern(300, seed=53)
LEVEL = pattern(30, seed=54)
FIRST = inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!"))
DATA_AFTER = b"!!" + DATA[2:]
FIRST_LINES = "patching file DATA.DAT\n -> replacing 2 bytes at offset 0\n"
UNFIRST_LINES = "unpatching file DATA.DAT\n -> unreplacing 2 bytes at offset 0\n"

APPLY = "Found patch 01.PAT\nApplying patch 01.PAT.\nContinue? (Y/N): "
REMOVE = "Found patch 01.PAT\nLatest patch 01.PAT is already applied.\nUnapply? (Y/N): "
READ_ONLY = 0o444
ATTRIBUTE_SYSTEMS = ("win32", "dos")
LINUX_ONLY = {target: "folder rights and owners are Linux's" for target in ATTRIBUTE_SYSTEMS}


def refused_elsewhere(head, action, name):
    """DOS and Windows refuse what Linux allows: a read-only file stays."""
    return {target: {"stdout": head + "Cannot %s patch! File './%s' cannot be opened for "
                               "writing.\n" % (action, name), "status": 1, "after": {}}
            for target in ATTRIBUTE_SYSTEMS}


SCENARIOS = [
    Scenario("rights: a removal deletes a read-only copy", "patcher", user=USER,
             files={"GAME.EXE": GAME, "GAME2.EXE": GAME, "DATA.DAT": DATA_AFTER,
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME))},
             modes={"GAME2.EXE": READ_ONLY}, stdin="y\n",
             stdout=REMOVE + UNFIRST_LINES + "deleting copied file GAME2.EXE (from GAME.EXE)\n",
             after={"DATA.DAT": DATA, "GAME2.EXE": None},
             targets=refused_elsewhere(REMOVE, "remove", "GAME2.EXE")),
    Scenario("rights: a removal deletes a read-only added file", "patcher", user=USER,
             files={"NEW.DAT": NEW, "DATA.DAT": DATA_AFTER,
                    "01.PAT": patch(FIRST, add("NEW.DAT", append(0, NEW)))},
             modes={"NEW.DAT": READ_ONLY}, stdin="y\n",
             stdout=REMOVE + UNFIRST_LINES + "deleting added file NEW.DAT\n",
             after={"DATA.DAT": DATA, "NEW.DAT": None},
             targets=refused_elsewhere(REMOVE, "remove", "NEW.DAT")),
    Scenario("rights: a rename onto an empty read-only file", "patcher", user=USER,
             files={"LEVEL.DAT": LEVEL, "LEVEL2.DAT": b"", "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL))},
             modes={"LEVEL2.DAT": READ_ONLY}, stdin="y\n",
             stdout=APPLY + FIRST_LINES + "renaming file LEVEL.DAT -> LEVEL2.DAT\n",
             after={"DATA.DAT": DATA_AFTER, "LEVEL.DAT": None, "LEVEL2.DAT": LEVEL},
             targets=refused_elsewhere(APPLY, "apply", "LEVEL2.DAT")),
    Scenario("rights: a removal renames back onto an empty read-only old name", "patcher",
             user=USER,
             files={"LEVEL.DAT": b"", "LEVEL2.DAT": LEVEL, "DATA.DAT": DATA_AFTER,
                    "01.PAT": patch(FIRST, rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL))},
             modes={"LEVEL.DAT": READ_ONLY}, stdin="y\n",
             stdout=REMOVE + UNFIRST_LINES + "renaming file LEVEL2.DAT -> LEVEL.DAT\n",
             after={"DATA.DAT": DATA, "LEVEL.DAT": LEVEL, "LEVEL2.DAT": None},
             targets=refused_elsewhere(REMOVE, "remove", "LEVEL.DAT")),
    Scenario("rights: a file written in place needs its own write right", "patcher",
             user=USER,
             files={"GAME.EXE": GAME, "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, inplace("GAME.EXE", GAME, append(len(GAME), b"+")))},
             modes={"GAME.EXE": READ_ONLY}, stdin="y\n",
             stdout=APPLY + "Cannot apply patch! File './GAME.EXE' cannot be opened for "
             "writing.\n", status=1),
    Scenario("rights: a renamed file that then gets data needs its write right", "patcher",
             user=USER,
             files={"LEVEL.DAT": LEVEL, "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL,
                                                  append(len(LEVEL), b"+")))},
             modes={"LEVEL.DAT": READ_ONLY}, stdin="y\n",
             stdout=APPLY + "Cannot apply patch! File './LEVEL.DAT' cannot be opened for "
             "writing.\n", status=1),
    Scenario("rights: a copy into a folder that cannot be written", "patcher", user=USER,
             files={"GAME.EXE": GAME, "DATA.DAT": DATA,
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME))},
             modes={".": 0o555}, stdin="y\n",
             stdout=APPLY + "Cannot apply patch! File './GAME2.EXE' cannot be created in its "
             "folder.\n", status=1, skip=LINUX_ONLY),
    Scenario("rights: a sticky folder keeps another user's file", "patcher", user=USER,
             files={"GAME.EXE": GAME, "GAME2.EXE": GAME, "DATA.DAT": DATA_AFTER,
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME))},
             foreign=[".", "GAME2.EXE"], modes={".": 0o1777}, stdin="y\n",
             stdout=REMOVE + "Cannot remove patch! File './GAME2.EXE' cannot be deleted or "
             "renamed in its folder.\n", status=1, skip=LINUX_ONLY),
]
