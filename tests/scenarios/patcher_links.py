"""patcher: a change never passes a symbolic link, and no file is
written in place that has another name, so that nothing outside the game's
folder changes through the folder (here the "outside" is the folder OUT,
reached through the link SUB or a link to a file in it). Such a walk is
refused before its first change, as the other needs are; reads still follow
links. A FIFO named like a file is refused at once instead of waiting for a
writer. Each patch changes DATA.DAT first, which shows that a refusal
changed nothing."""

from scenario import (DIR, FIFO, Hardlink, Link, Scenario, add, append, asked_to_apply,
                      asked_to_remove, copy, inplace, patch, pattern, rename, replace)

GAME = pattern(300, seed=61)
DATA = pattern(10, seed=62)
NEW = pattern(40, seed=63)
LEVEL = pattern(30, seed=64)
FIRST = inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!"))
DATA_AFTER = b"!!" + DATA[2:]
FIRST_LINES = "patching file DATA.DAT\n -> replacing 2 bytes at offset 0\n"

APPLY = asked_to_apply()
REMOVE = asked_to_remove()
# wine and DOSBox show a symbolic link of the host as the file it leads to,
# which no Windows or DOS call can tell from a file. wine gives a file of
# two names its link count and a FIFO the type of a pipe; DOS has neither,
# and DOSBox waits on a FIFO.
LINKS_LINUX_ONLY = {target: "wine and DOSBox show a host's symbolic link as its file"
                    for target in ("win32", "dos")}
NO_DOS = {"dos": "DOS has no link count, and DOSBox waits on a FIFO of the host"}


def refused(name, files, records, reason, head=APPLY, action="apply", skip=None):
    return Scenario("links: " + name, "patcher", files=dict(files, **{"01.PAT": patch(*records)}),
                    stdin="y\n", stdout=head + "Cannot %s patch! %s.\n" % (action, reason),
                    status=1, skip=LINKS_LINUX_ONLY if skip is None else skip)


SCENARIOS = [
    refused("an added file onto a dangling link",
            {"DATA.DAT": DATA, "OUT": DIR, "NEW.DAT": Link("OUT/NEW.DAT")},
            [FIRST, add("NEW.DAT", append(0, NEW))],
            "File './NEW.DAT' is a symbolic link"),
    refused("a copy into a linked folder",
            {"GAME.EXE": GAME, "DATA.DAT": DATA, "OUT": DIR, "SUB": Link("OUT")},
            [FIRST, copy("GAME.EXE", "SUB/GAME2.EXE", GAME)],
            "File './SUB/GAME2.EXE' passes through a symbolic link"),
    refused("a rename into a linked folder",
            {"LEVEL.DAT": LEVEL, "DATA.DAT": DATA, "OUT": DIR, "SUB": Link("OUT")},
            [FIRST, rename("LEVEL.DAT", "SUB/LEVEL.DAT", LEVEL)],
            "File './SUB/LEVEL.DAT' passes through a symbolic link"),
    # The patch looks applied through the link; its removal would delete
    # OUT/GAME2.EXE.
    refused("a removal deletes nothing through a linked folder",
            {"GAME.EXE": GAME, "DATA.DAT": DATA_AFTER, "OUT": DIR, "OUT/GAME2.EXE": GAME,
             "SUB": Link("OUT")},
            [FIRST, copy("GAME.EXE", "SUB/GAME2.EXE", GAME)],
            "File './SUB/GAME2.EXE' passes through a symbolic link", REMOVE, "remove"),
    refused("a file written in place through a link",
            {"DATA.DAT": DATA, "OUT": DIR, "OUT/GAME.EXE": GAME, "GAME.EXE": Link("OUT/GAME.EXE")},
            [FIRST, inplace("GAME.EXE", GAME, append(len(GAME), b"+"))],
            "File './GAME.EXE' is a symbolic link"),
    refused("a file written in place that has another name",
            {"DATA.DAT": DATA, "OUT": DIR, "OUT/SAVE.BAK": GAME, "GAME.EXE": Hardlink("OUT/SAVE.BAK")},
            [FIRST, inplace("GAME.EXE", GAME, append(len(GAME), b"+"))],
            "File './GAME.EXE' has other names", skip=NO_DOS),
    # A link that the walk only reads is followed, and a file of two names
    # that it renames keeps its other name.
    Scenario("links: a copy from a linked file, and a rename of a second name", "patcher",
             files={"DATA.DAT": DATA, "OUT": DIR, "OUT/GAME.EXE": GAME,
                    "GAME.EXE": Link("OUT/GAME.EXE"), "OLD.DAT": Hardlink("OUT/GAME.EXE"),
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME),
                                    rename("OLD.DAT", "LEVEL.DAT", GAME))},
             stdin="y\n",
             stdout=APPLY + FIRST_LINES + "copying file GAME.EXE -> GAME2.EXE\n"
             "renaming file OLD.DAT -> LEVEL.DAT\n",
             after={"DATA.DAT": DATA_AFTER, "GAME2.EXE": GAME, "OLD.DAT": None,
                    "LEVEL.DAT": GAME}),
    Scenario("links: a FIFO named as a patch", "patcher",
             files={"DATA.DAT": DATA, "01.PAT": patch(FIRST), "02.PAT": FIFO},
             stdin="y\n", stdout=("", "Found patch 01.PAT\n"), stderr="02.PAT: Could not open file",
             status=-1, skip=NO_DOS),
    Scenario("links: a FIFO as the source of a copy", "patcher",
             files={"DATA.DAT": DATA, "GAME.EXE": FIFO,
                    "01.PAT": patch(FIRST, copy("GAME.EXE", "GAME2.EXE", GAME))},
             stdin="y\n", stdout=APPLY + "is_patch_unapplied: file './GAME.EXE' is not a file\n"
             "Cannot apply patch! Missing or unexpected version of binaries found.", status=1,
             targets={"win32": {"stdout": APPLY + "is_patch_unapplied: file './GAME.EXE' size 0 "
                                "expected 300\nCannot apply patch! Missing or unexpected "
                                "version of binaries found."}},
             skip=NO_DOS),
]
