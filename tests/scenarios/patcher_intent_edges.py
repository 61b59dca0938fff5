"""patcher: the intent file PATCHER.RUN and its draft PATCHER.TMP at the edges
of what a folder allows. A folder in which the intent file cannot be made, a
PATCHER.TMP that is not the patcher's own draft, an intent file that the run
which finishes it could not delete, and a new name in a folder that is not
there are each refused before the first change: status 1, one line that
names the file, nothing changed. A draft that a stopped run left (intent
lines, whole or cut short, maybe followed by zeros) is deleted, and nothing
else is. The patch of an interrupted run is found by its size and check
where the folder shows it under another name."""

from scenario import (DIR, Scenario, add, append, asked_to_apply, asked_to_remove, copy, inplace,
                      intent, patch, pattern, rename, replace)

USER = "nobody"
GAME = pattern(40, 101)
DATA = pattern(24, 102)
GAME_NEW = b"V2" + GAME[2:]
IN_PLACE = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2")))
IN_PLACE_LINES = "patching file GAME.EXE\n -> replacing 2 bytes at offset 0\n"
PLAIN = {"GAME.EXE": GAME, "01.PAT": IN_PLACE}

APPLY = asked_to_apply()
REMOVE = asked_to_remove()
FINISH = ("Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run finishes "
          "it.\nContinue? (Y/N): ")
NOT_MADE = "Cannot %s patch! File './PATCHER.RUN' cannot be created in its folder.\n"
NOT_OWN = "Cannot apply patch! File './PATCHER.TMP' is not the patcher's own.\n"
DAMAGED = "Cannot finish the interrupted upgrade! File './PATCHER.RUN' is damaged.\n"
UNFINISHABLE = "Cannot finish the interrupted upgrade! File './PATCHER.RUN' %s.\n"

# A folder that the user may read but not write: no file can be made in it,
# on Linux by its rights, under wine and DOSBox since Linux refuses them.
READ_ONLY_FOLDER = {".": 0o555}

SCENARIOS = [
    Scenario("intent: a folder that makes no file refuses an apply", "patcher", user=USER,
             files=PLAIN, modes=READ_ONLY_FOLDER, stdin="y\n",
             stdout=APPLY + NOT_MADE % "apply", status=1),
    Scenario("intent: a folder that makes no file refuses a removal", "patcher", user=USER,
             files={"GAME.EXE": GAME_NEW, "01.PAT": IN_PLACE}, modes=READ_ONLY_FOLDER,
             stdin="y\n", stdout=REMOVE + NOT_MADE % "remove", status=1),
    # DOSBox's CD-ROM drive makes no file, whatever the rights of the folder
    # that it shows; it even opens one for update.
    Scenario("intent: a CD-ROM refuses an apply", "patcher", files=PLAIN,
             env={"DOSBOX_MOUNT_OPTIONS": "-t cdrom"}, stdin="y\n",
             stdout=APPLY + NOT_MADE % "apply", status=1,
             skip={target: "a CD-ROM drive is DOSBox's"
                   for target in ("host", "linux-i386", "win32")}),
]

# What the draft may hold: the lines that write_intent writes, any prefix
# of them, and zeros behind that (a power cut that kept the draft's length
# but not its bytes). Anything else is a player's file and stays.
WALK = "apply 48 1c0ffee5 01.PAT\r\n"
OWN_DRAFTS = [
    ("empty", b""),
    ("cut in its size", b"apply 12"),
    ("cut in its word", b"rem"),
    ("a whole line", WALK),
    ("two lines", "remove 785 00000000 01.PAT\r\n" + WALK),
    ("a line of steps behind the walks", WALK + "step 3 42\r\n"),
    ("a line and zeros", WALK.encode() + bytes(30)),
    ("cut in its check, then zeros", b"apply 48 1c0f" + bytes(7)),
    ("zeros only", bytes(512)),
    ("LF alone", "apply 48 1c0ffee5 01.PAT\n"),
]
FOREIGN_DRAFTS = [
    ("notes", b"my notes\r\n"),
    ("a walk of another word", b"applied 48 1c0ffee5 01.PAT\r\n"),
    ("a check in upper case", b"apply 48 1C0FFEE5 01.PAT\r\n"),
    ("a line without a name", b"apply 48 1c0ffee5 \r\n"),
    ("bytes behind the zeros", WALK.encode() + bytes(4) + b"x"),
    ("a CR alone", b"apply 48 1c0ffee5 01.PAT\rapply"),
]
SCENARIOS += [
    Scenario("intent: a draft, %s, is deleted" % name, "patcher",
             files=dict(PLAIN, **{"PATCHER.TMP": draft}), stdin="n\n", stdout=APPLY,
             after={"PATCHER.TMP": None})
    for name, draft in OWN_DRAFTS
]
SCENARIOS += [
    Scenario("intent: a PATCHER.TMP of %s is kept and refuses an apply" % name, "patcher",
             files=dict(PLAIN, **{"PATCHER.TMP": draft}), stdin="y\n",
             stdout=APPLY + NOT_OWN, status=1)
    for name, draft in FOREIGN_DRAFTS
]
SCENARIOS += [
    Scenario("intent: a folder named PATCHER.TMP is kept and refuses an apply", "patcher",
             files=dict(PLAIN, **{"PATCHER.TMP": DIR}), stdin="y\n",
             stdout=APPLY + NOT_OWN, status=1),
    # Nothing to finish, and nothing deleted: the player moves it away.
    Scenario("intent: a folder named PATCHER.RUN is a damaged intent file", "patcher",
             files=dict(PLAIN, **{"PATCHER.RUN": DIR}), stdin="y\n", stdout=DAMAGED,
             status=1),
    # A player's PATCHER.TMP is no matter to a run that makes no intent file.
    Scenario("intent: a player's PATCHER.TMP stays while an interrupted run is finished",
             "patcher",
             files={"GAME.EXE": GAME, "01.PAT": IN_PLACE, "PATCHER.TMP": b"my notes",
                    "PATCHER.RUN": intent(("apply", IN_PLACE, "01.PAT"))},
             stdin="y\n", stdout=FINISH + IN_PLACE_LINES,
             after={"GAME.EXE": GAME_NEW, "PATCHER.RUN": None}),
]

# The run that finishes an interrupted one deletes its intent file at the
# end: one that it could not delete, or could not open for update, would
# end every run after its changes with status 255. Such a run is refused
# before its first change instead; the player can put the rights right.
UNFINISHED = {"GAME.EXE": GAME, "01.PAT": IN_PLACE,
              "PATCHER.RUN": intent(("apply", IN_PLACE, "01.PAT"))}
SCENARIOS += [
    Scenario("intent: a read-only intent file refuses the finishing run", "patcher",
             user=USER, files=UNFINISHED, modes={"PATCHER.RUN": 0o444}, stdin="y\n",
             stdout=FINISH + UNFINISHABLE % "cannot be opened for writing", status=1),
    Scenario("intent: a read-only intent file of a finished run is refused", "patcher",
             user=USER, files=dict(UNFINISHED, **{"GAME.EXE": GAME_NEW}),
             modes={"PATCHER.RUN": 0o444}, stdin="y\n",
             stdout=FINISH + UNFINISHABLE % "cannot be opened for writing", status=1),
    # Linux asks the folder's right to delete; DOSBox and wine have Linux
    # refuse the file that the check makes beside it.
    Scenario("intent: a folder that keeps its intent file refuses the finishing run", "patcher",
             user=USER, files=UNFINISHED, modes=READ_ONLY_FOLDER, stdin="y\n",
             stdout=FINISH + UNFINISHABLE % "cannot be deleted or renamed in its folder",
             status=1),
]

# A new name in a folder that is not there, or under a file, is refused on
# every system before the first change.
NEW = pattern(20, 103)
INTO_SUB = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2")),
                 add("SUB/NEW.DAT", append(0, NEW)))
COPY_INTO_SUB = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2")),
                      copy("DATA.DAT", "SUB/DATA.DAT", DATA))
RENAME_INTO_SUB = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2")),
                        rename("DATA.DAT", "SUB/DATA.DAT", DATA))
NOT_IN_FOLDER = "Cannot apply patch! File './SUB/%s' cannot be created in its folder.\n"
SCENARIOS += [
    Scenario("intent: an added file in a folder that is not there is refused", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": INTO_SUB}, stdin="y\n",
             stdout=APPLY + NOT_IN_FOLDER % "NEW.DAT", status=1),
    Scenario("intent: an added file under a name whose folder is a file is refused", "patcher",
             files={"GAME.EXE": GAME, "SUB": b"a file", "01.PAT": INTO_SUB}, stdin="y\n",
             stdout=APPLY + NOT_IN_FOLDER % "NEW.DAT", status=1),
    Scenario("intent: a copy into a folder that is not there is refused", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": COPY_INTO_SUB}, stdin="y\n",
             stdout=APPLY + NOT_IN_FOLDER % "DATA.DAT", status=1),
    Scenario("intent: a rename into a folder that is not there is refused", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": RENAME_INTO_SUB},
             stdin="y\n", stdout=APPLY + NOT_IN_FOLDER % "DATA.DAT", status=1),
    Scenario("intent: an added file in a folder that is there is made", "patcher",
             files={"GAME.EXE": GAME, "SUB": DIR, "01.PAT": INTO_SUB}, stdin="y\n",
             stdout=APPLY + IN_PLACE_LINES + "adding file SUB/NEW.DAT\n"
             " -> appending 20 bytes at offset 0\n",
             after={"GAME.EXE": GAME_NEW, "SUB/NEW.DAT": NEW}),
]

# The interrupted run's patch under another name than its intent file says:
# renamed by the player, or a long name that DOS shows as its 8.3 alias.
SECOND = patch(inplace("GAME.EXE", GAME, replace(1, GAME[1:3], b"V3")))
SCENARIOS += [
    Scenario("intent: a renamed patch is found by its size and check", "patcher",
             files={"GAME.EXE": GAME, "02.PAT": IN_PLACE,
                    "PATCHER.RUN": intent(("apply", IN_PLACE, "01.PAT"))},
             stdin="y\n",
             stdout="Found patch 02.PAT\nApplying patch 02.PAT was interrupted; this run "
                    "finishes it.\nContinue? (Y/N): " + IN_PLACE_LINES,
             after={"GAME.EXE": GAME_NEW, "PATCHER.RUN": None}),
    # Windows and Linux show the name that the intent file holds; DOS lists
    # the alias, and the patch is found by its size and check.
    Scenario("intent: a patch of a long name is found where DOS shows its alias", "patcher",
             files={"GAME.EXE": GAME, "LONGNAME01.PAT": IN_PLACE,
                    "PATCHER.RUN": intent(("apply", IN_PLACE, "LONGNAME01.PAT"))},
             stdin="y\n",
             stdout="Found patch LONGNAME01.PAT\nApplying patch LONGNAME01.PAT was "
                    "interrupted; this run finishes it.\nContinue? (Y/N): " + IN_PLACE_LINES,
             after={"GAME.EXE": GAME_NEW, "PATCHER.RUN": None},
             targets={"dos": dict(stdout="Found patch LONGNA~1.PAT\nApplying patch "
                                         "LONGNA~1.PAT was interrupted; this run finishes "
                                         "it.\nContinue? (Y/N): " + IN_PLACE_LINES)}),
    # The patch of the name goes first, changed or not: the run is then
    # refused rather than finished with another patch.
    Scenario("intent: a patch of the name goes before one of the size and check", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": SECOND, "02.PAT": IN_PLACE,
                    "PATCHER.RUN": intent(("apply", IN_PLACE, "01.PAT"))},
             stdin="y\n",
             stdout=tuple(found + "Cannot finish the interrupted upgrade! Patch 01.PAT is "
                          "missing or has changed.\n"
                          for found in ("Found patch 01.PAT\nFound patch 02.PAT\n",
                                        "Found patch 02.PAT\nFound patch 01.PAT\n")),
             status=1),
]
