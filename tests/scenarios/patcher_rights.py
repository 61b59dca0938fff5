"""patcher: what the system lets an ordinary user do to the folder's files,
asked before anything changes. Linux asks a file's own write right only of a
file written in place: deleting it, renaming it or renaming another file onto
it asks for a folder that the user may write (and, in a sticky folder, a file
of the user's own). On DOS and Windows a read-only file can be neither
written, deleted nor replaced. Each patch changes DATA.DAT first, which shows
that a refusal changed nothing."""

from scenario import (Scenario, add, append, asked_to_apply, asked_to_remove, copy, inplace, patch,
                      pattern, rename, replace)

USER = "nobody"
GAME = pattern(5000, seed=51)
DATA = pattern(10, seed=52)
NEW = pattern(300, seed=53)
LEVEL = pattern(30, seed=54)
FIRST = inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!"))
DATA_AFTER = b"!!" + DATA[2:]
FIRST_LINES = "patching file DATA.DAT\n -> replacing 2 bytes at offset 0\n"
UNFIRST_LINES = "unpatching file DATA.DAT\n -> unreplacing 2 bytes at offset 0\n"

READ_ONLY = 0o444
ATTRIBUTE_SYSTEMS = ("win32", "dos")
LINUX_ONLY = {target: "folder rights and owners are Linux's" for target in ATTRIBUTE_SYSTEMS}


def asked(removal):
    return asked_to_remove() if removal else asked_to_apply()


def cannot(removal, name, what):
    """The refusal of a run for a file that the user may not change so."""
    return "Cannot %s patch! File './%s' cannot be %s.\n" % (
        "remove" if removal else "apply", name, what)


def run_of(label, files, second, removal, stdout, **fields):
    """The scenario of a patch that changes DATA.DAT and then makes second,
    applied to the folder files (removed from it with removal)."""
    return Scenario("rights: " + label, "patcher", user=USER,
                    files={**files, "DATA.DAT": DATA_AFTER if removal else DATA,
                           "01.PAT": patch(FIRST, second)},
                    stdin="y\n", stdout=asked(removal) + stdout, **fields)


# What Linux carries out where the file it deletes or renames onto is
# read-only, and DOS and Windows refuse, with nothing changed: the label, the
# folder beside DATA.DAT, the patch's second record, the read-only file,
# whether the run is a removal, what that record prints and the folder after
# beside DATA.DAT.
CARRIED_OUT = [
    ("a removal deletes a read-only copy", {"GAME.EXE": GAME, "GAME2.EXE": GAME},
     copy("GAME.EXE", "GAME2.EXE", GAME), "GAME2.EXE", True,
     "deleting copied file GAME2.EXE (from GAME.EXE)\n", {"GAME2.EXE": None}),
    ("a removal deletes a read-only added file", {"NEW.DAT": NEW},
     add("NEW.DAT", append(0, NEW)), "NEW.DAT", True,
     "deleting added file NEW.DAT\n", {"NEW.DAT": None}),
    ("a rename onto an empty read-only file", {"LEVEL.DAT": LEVEL, "LEVEL2.DAT": b""},
     rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL), "LEVEL2.DAT", False,
     "renaming file LEVEL.DAT -> LEVEL2.DAT\n", {"LEVEL.DAT": None, "LEVEL2.DAT": LEVEL}),
    ("a removal renames back onto an empty read-only old name",
     {"LEVEL.DAT": b"", "LEVEL2.DAT": LEVEL},
     rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL), "LEVEL.DAT", True,
     "renaming file LEVEL2.DAT -> LEVEL.DAT\n", {"LEVEL.DAT": LEVEL, "LEVEL2.DAT": None}),
]

# What every system refuses before any change: the label, the folder beside
# DATA.DAT, the patch's second record, whether the run is a removal, the file
# refused and what cannot be done to it, and the fields that set up the
# rights.
REFUSED = [
    ("a file written in place needs its own write right", {"GAME.EXE": GAME},
     inplace("GAME.EXE", GAME, append(len(GAME), b"+")), False,
     "GAME.EXE", "opened for writing", dict(modes={"GAME.EXE": READ_ONLY})),
    ("a renamed file that then gets data needs its write right", {"LEVEL.DAT": LEVEL},
     rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, append(len(LEVEL), b"+")), False,
     "LEVEL.DAT", "opened for writing", dict(modes={"LEVEL.DAT": READ_ONLY})),
    ("a copy into a folder that cannot be written", {"GAME.EXE": GAME},
     copy("GAME.EXE", "GAME2.EXE", GAME), False,
     "GAME2.EXE", "created in its folder", dict(modes={".": 0o555}, skip=LINUX_ONLY)),
    ("a sticky folder keeps another user's file", {"GAME.EXE": GAME, "GAME2.EXE": GAME},
     copy("GAME.EXE", "GAME2.EXE", GAME), True,
     "GAME2.EXE", "deleted or renamed in its folder",
     dict(foreign=[".", "GAME2.EXE"], modes={".": 0o1777}, skip=LINUX_ONLY)),
]

SCENARIOS = [
    run_of(label, files, second, removal, (UNFIRST_LINES if removal else FIRST_LINES) + lines,
           modes={read_only: READ_ONLY},
           after={"DATA.DAT": DATA if removal else DATA_AFTER, **after},
           targets={target: {"stdout": asked(removal) + cannot(removal, read_only,
                                                               "opened for writing"),
                             "status": 1, "after": {}}
                    for target in ATTRIBUTE_SYSTEMS})
    for label, files, second, read_only, removal, lines, after in CARRIED_OUT
] + [
    run_of(label, files, second, removal, cannot(removal, name, what), status=1, **rights)
    for label, files, second, removal, name, what, rights in REFUSED
]
