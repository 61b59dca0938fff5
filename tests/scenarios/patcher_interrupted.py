"""patcher: a folder left by an interrupted apply or removal, with the intent
file PATCHER.RUN that the run wrote before its first change and the position
it recorded last. The run says which walk was interrupted and asks, and a
yes does the part in hand over from its recorded start and the rest of the
walk: the folder is then what the uninterrupted action leaves, and the
intent file is gone. A folder that the part in hand cannot have left, a
patch that changed, a position that no run records, an intent file that
records none, or a damaged one are refused with nothing changed."""

from scenario import (Scenario, Step, add, append, asked_to_apply, copy, filerec, inplace, intent,
                      line, patch, pattern, rename, replace, truncate)

GAME = pattern(40, 1)
DATA = pattern(24, 2)
LEVEL = pattern(30, 3)

EVERYTHING = patch(
    inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"ABCDE"),
            replace(20, GAME[20:24], b"WXYZ"), truncate(30, GAME[30:]), append(30, b"END")),
    copy("DATA.DAT", "DATA2.DAT", DATA, replace(4, DATA[4:6], b"zz")),
    rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, replace(0, LEVEL[:4], b"LV02"),
           append(30, b"!")),
    add("NEW.TXT", append(0, b"hello "), append(6, b"world")))

GAME_1 = GAME[:10] + b"ABCDE" + GAME[15:]          # the first replacement carried out
GAME_2 = GAME_1[:20] + b"WXYZ" + GAME_1[24:]       # both
GAME_DONE = GAME_2[:30] + b"END"
DATA_DONE = DATA[:4] + b"zz" + DATA[6:]
LEVEL_DONE = b"LV02" + LEVEL[4:] + b"!"
ORIGINAL = {"GAME.EXE": GAME, "DATA.DAT": DATA, "LEVEL.DAT": LEVEL, "01.PAT": EVERYTHING}
APPLIED = {"GAME.EXE": GAME_DONE, "DATA.DAT": DATA, "DATA2.DAT": DATA_DONE,
           "LEVEL2.DAT": LEVEL_DONE, "NEW.TXT": b"hello world", "01.PAT": EVERYTHING}


FINISH_APPLY = ("Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run finishes "
                "it.\nContinue? (Y/N): ")
FINISH_REMOVAL = ("Found patch 01.PAT\nRemoving patch 01.PAT was interrupted; this run finishes "
                  "it.\nContinue? (Y/N): ")

APPLY_ADD = "adding file NEW.TXT\n" + line("appending", 6, 0) + line("appending", 5, 6)
APPLY_RENAME = ("renaming file LEVEL.DAT -> LEVEL2.DAT\n" + line("replacing", 4, 0)
                + line("appending", 1, 30))
APPLY_COPY = "copying file DATA.DAT -> DATA2.DAT\n" + line("replacing", 2, 4)
APPLY_GAME = ("patching file GAME.EXE\n" + line("replacing", 5, 10) + line("replacing", 4, 20)
              + line("truncating", 10, 30) + line("appending", 3, 30))
REMOVE_GAME = ("unpatching file GAME.EXE\n" + line("unreplacing", 5, 10)
               + line("unreplacing", 4, 20) + line("untruncating", 10, 30)
               + line("unappending", 3, 30)
               + "patched data did not match in file ./GAME.EXE at offset 30\n")

REMOVE_REST = ("deleting copied file DATA2.DAT (from DATA.DAT)\n"
               "renaming file LEVEL2.DAT -> LEVEL.DAT\n" + line("unreplacing", 4, 0)
               + line("unappending", 1, 30) + "deleting added file NEW.TXT\n")


def without(folder, *names):
    return {k: v for k, v in folder.items() if k not in names}


def changes(before, after):
    """The `after` of a scenario: what differs, None for files gone."""
    out = {k: v for k, v in after.items() if before.get(k) != v}
    out.update({k: None for k in before if k not in after})
    return out


# EVERYTHING's parts: GAME.EXE's records up to its append, which follows
# the cut on the same bytes and stands alone; then the other three steps,
# which name files of their own.
APPLYING = intent(("apply", EVERYTHING, "01.PAT"))
APPLYING_REST = intent(("apply", EVERYTHING, "01.PAT"), at=(0, 1, 0, 0))
REMOVING = intent(("remove", EVERYTHING, "01.PAT"))
REMOVING_REST = intent(("remove", EVERYTHING, "01.PAT"), at=(0, 1, 0, 0))

# Each case: a name, the folder as an interrupted walk left it, the lines
# that the finishing prints after the prompt, and the complete folder.
CASES = [
    ("apply stopped after the first replacement",
     dict(ORIGINAL, **{"GAME.EXE": GAME_1}),
     APPLY_GAME + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING),
    ("apply stopped in a torn replacement",
     dict(ORIGINAL, **{"GAME.EXE": GAME_1[:20] + b"WX" + GAME_1[22:]}),
     APPLY_GAME + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING),
    ("apply stopped between the cut and the append",
     dict(ORIGINAL, **{"GAME.EXE": GAME_2[:30]}),
     APPLY_GAME + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING),
    ("apply stopped with the append recorded and not yet written",
     dict(ORIGINAL, **{"GAME.EXE": GAME_2[:30]}),
     APPLY_GAME + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY,
     intent(("apply", EVERYTHING, "01.PAT"), at=(0, 0, 4, 30))),
    ("apply stopped in a torn copy: the copy is made afresh",
     dict(ORIGINAL, **{"GAME.EXE": GAME_DONE, "DATA2.DAT": DATA[:10]}),
     APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING_REST),
    ("apply stopped after a rename, before its data records",
     dict(without(ORIGINAL, "LEVEL.DAT"), **{"GAME.EXE": GAME_DONE, "DATA2.DAT": DATA_DONE,
                                             "LEVEL2.DAT": LEVEL}),
     APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING_REST),
    ("apply stopped in an added file's torn append",
     dict(without(APPLIED, "NEW.TXT"), **{"NEW.TXT": b"hello wo"}),
     APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY, APPLYING_REST),
    ("removal stopped after the first record",
     dict(APPLIED, **{"GAME.EXE": GAME_DONE[:10] + GAME[10:15] + GAME_DONE[15:]}),
     REMOVE_GAME + REMOVE_REST, ORIGINAL, FINISH_REMOVAL, REMOVING),
    # Four of the ten bytes of the tail written back over the three appended.
    ("removal stopped in a torn untruncation",
     dict(APPLIED, **{"GAME.EXE": GAME[:34]}),
     REMOVE_GAME + REMOVE_REST, ORIGINAL, FINISH_REMOVAL, REMOVING),
    ("removal stopped inside a renamed file",
     dict(without(ORIGINAL, "LEVEL.DAT"), **{"LEVEL.DAT": LEVEL + b"!",
                                             "NEW.TXT": b"hello world"}),
     REMOVE_REST, ORIGINAL, FINISH_REMOVAL, REMOVING_REST),
]

SCENARIOS = []
for name, left, finishing, complete, head, run in CASES:
    SCENARIOS.append(Scenario(
        "interrupted %s" % name, "patcher", files=dict(left, **{"PATCHER.RUN": run}),
        stdin="y\n", stdout=head + finishing,
        after=dict(changes(left, complete), **{"PATCHER.RUN": None})))

# An apply interrupted right before its last record, a cut: the checks do not
# look at cut tails and would find the patch applied, and yet the cut is made.
SHRINK = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2"), truncate(32, GAME[32:])))
COPY_ONLY = patch(copy("DATA.DAT", "DATA2.DAT", DATA))
SCENARIOS += [
    Scenario("interrupted apply before its last record, a cut, is finished", "patcher",
             files={"GAME.EXE": b"V2" + GAME[2:], "01.PAT": SHRINK,
                    "PATCHER.RUN": intent(("apply", SHRINK, "01.PAT"))}, stdin="y\n",
             stdout="Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run "
                    "finishes it.\nContinue? (Y/N): patching file GAME.EXE\n"
                    + line("replacing", 2, 0) + line("truncating", 8, 32),
             after={"GAME.EXE": b"V2" + GAME[2:32], "PATCHER.RUN": None}),
    Scenario("interrupted copy with no data records is made afresh", "patcher",
             files={"DATA.DAT": DATA, "DATA2.DAT": DATA[:7], "01.PAT": COPY_ONLY,
                    "PATCHER.RUN": intent(("apply", COPY_ONLY, "01.PAT"))}, stdin="y\n",
             stdout="Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run "
                    "finishes it.\nContinue? (Y/N): copying file DATA.DAT -> DATA2.DAT\n",
             after={"DATA2.DAT": DATA, "PATCHER.RUN": None}),
    # No keeps the intent file: the next run asks again.
    Scenario("interrupted apply answered no changes nothing", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1, "PATCHER.RUN": APPLYING}),
             stdin="n\n", stdout=FINISH_APPLY,
             then=[Step(stdin="y\n", stdout=FINISH_APPLY + APPLY_GAME + APPLY_COPY
                        + APPLY_RENAME + APPLY_ADD)],
             after=dict(changes(ORIGINAL, APPLIED), **{"PATCHER.RUN": None})),
    # The intent file is found in any case of its name, and read with LF
    # alone as the line end.
    Scenario("interrupted apply with an intent file in lower case and LF line ends", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_DONE,
                                     "patcher.run": intent(("apply", EVERYTHING, "01.PAT"),
                                                           line_end="\n", at=(0, 1, 0, 0))}),
             stdin="y\n", stdout=FINISH_APPLY + APPLY_COPY + APPLY_RENAME + APPLY_ADD,
             after=dict(changes(dict(ORIGINAL, **{"GAME.EXE": GAME_DONE}), APPLIED),
                        **{"patcher.run": None})),
    # The run ended after its last change and before it deleted its intent
    # file: the last part is done over and changes nothing.
    Scenario("an interrupted run that had finished does its last part over", "patcher",
             files=dict(APPLIED, **{"PATCHER.RUN": APPLYING_REST}), stdin="y\n",
             stdout=FINISH_APPLY + APPLY_COPY + APPLY_RENAME + APPLY_ADD,
             after={"PATCHER.RUN": None}),
    # The complete folder cannot stand at the first part: its cut and append
    # were made, and the append records its position first.
    Scenario("a complete folder at a recorded position before its changes is refused",
             "patcher", files=dict(APPLIED, **{"PATCHER.RUN": APPLYING}), stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./GAME.EXE' is not as the interrupted run left it.\n",
             status=1),
    # A source deleted while its step was in hand.
    Scenario("a source gone from the part in hand is refused", "patcher",
             files=dict(without(ORIGINAL, "DATA.DAT"), **{"GAME.EXE": GAME_DONE,
                                                          "PATCHER.RUN": APPLYING_REST}),
             stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./DATA.DAT' is not as the interrupted run left it.\n",
             status=1),
    # The steps before the position are done: GAME.EXE, which no other step
    # names, must show what its step left.
    Scenario("a done step whose file is not as it left it is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME, "PATCHER.RUN": APPLYING_REST}),
             stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./GAME.EXE' is not as the interrupted run left it.\n",
             status=1),
    # A file gone under both names of its rename.
    Scenario("a renamed file gone under both its names is refused", "patcher",
             files=dict(without(ORIGINAL, "LEVEL.DAT"), **{"GAME.EXE": GAME_DONE,
                                                           "DATA2.DAT": DATA_DONE,
                                                           "PATCHER.RUN": APPLYING_REST}),
             stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./LEVEL.DAT' is not as the interrupted run left it.\n",
             status=1),
    # No run records a position inside a part: GAME.EXE's second record
    # follows its first in order.
    Scenario("a position that no run records is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1, "PATCHER.RUN": intent(
                 ("apply", EVERYTHING, "01.PAT"), at=(0, 0, 2, 40))}),
             stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./PATCHER.RUN' is damaged.\n", status=1),
    # The intent file of a version that recorded no position.
    Scenario("an intent file that records no position is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1, "PATCHER.RUN": intent(
                 ("apply", EVERYTHING, "01.PAT"), at=None)}),
             stdin="y\n",
             stdout="Cannot finish the interrupted upgrade! File './PATCHER.RUN' does not "
                    "record how far the run got.\n", status=1),
    # A spot that is neither old nor new: no interrupted walk leaves that.
    Scenario("a folder at no point of the interrupted run is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1[:20] + b"????" + GAME_1[24:],
                                     "PATCHER.RUN": APPLYING}),
             stdin="y\n",
             stdout=FINISH_APPLY + "Cannot finish the interrupted upgrade! File "
                    "'./GAME.EXE' is not as the interrupted run left it.\n",
             status=1),
    Scenario("an interrupted run whose patch has changed is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1, "PATCHER.RUN": intent(
                 ("apply", SHRINK, "01.PAT"))}),
             stdin="y\n",
             stdout="Found patch 01.PAT\nCannot finish the interrupted upgrade! Patch 01.PAT is "
                    "missing or has changed.\n", status=1),
    Scenario("an interrupted run whose patch is gone is refused", "patcher",
             files=dict(without(ORIGINAL, "01.PAT"), **{"GAME.EXE": GAME_1,
                                                        "PATCHER.RUN": APPLYING}),
             stdin="y\n",
             stdout="Cannot finish the interrupted upgrade! Patch 01.PAT is missing or has "
                    "changed.\n", status=1),
    Scenario("a damaged intent file is refused", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1, "PATCHER.RUN": "apply 1\r\n"}),
             stdin="y\n",
             stdout="Cannot finish the interrupted upgrade! File './PATCHER.RUN' is damaged.\n",
             status=1),
    # A run stopped while it wrote its intent file had changed nothing yet.
    Scenario("a draft of the intent file is deleted, and the run is the usual one", "patcher",
             files=dict(ORIGINAL, **{"PATCHER.TMP": "apply 12"}), stdin="n\n",
             stdout=asked_to_apply(),
             after={"PATCHER.TMP": None}),
]

# An added file's record may name a source, which must have its length for
# the apply to add the file; the file is added beside it, and the source
# stays as it is in both walks.
NAMING = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"V2")),
               filerec(3, "DATA.DAT", "NEW.TXT", DATA, append(0, b"hi")))
SCENARIOS += [
    Scenario("an interrupted apply that had added a file beside its source adds it again",
             "patcher",
             files={"DATA.DAT": b"V2" + DATA[2:], "NEW.TXT": b"hi", "01.PAT": NAMING,
                    "PATCHER.RUN": intent(("apply", NAMING, "01.PAT"), at=(0, 1, 0, 0))},
             stdin="y\n",
             stdout=FINISH_APPLY + "adding file NEW.TXT\n" + line("appending", 2, 0),
             after={"PATCHER.RUN": None}),
    Scenario("an interrupted removal deletes a file added beside its source", "patcher",
             files={"DATA.DAT": DATA, "NEW.TXT": b"hi", "01.PAT": NAMING,
                    "PATCHER.RUN": intent(("remove", NAMING, "01.PAT"))},
             stdin="y\n",
             stdout=FINISH_REMOVAL + "unpatching file DATA.DAT\n" + line("unreplacing", 2, 0)
             + "deleting added file NEW.TXT\n",
             after={"NEW.TXT": None, "PATCHER.RUN": None}),
]

# The first half of "Removing patch 01.PAT and applying patch 02.PAT" was
# interrupted: the removal is finished, then the latest patch applied.
SECOND = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:3], b"V02")))
BOTH_HALF = dict(APPLIED, **{"GAME.EXE": GAME, "02.PAT": SECOND,
                             "PATCHER.RUN": intent(("remove", EVERYTHING, "01.PAT"),
                                                   ("apply", SECOND, "02.PAT"),
                                                   at=(0, 1, 0, 0))})
SCENARIOS.append(Scenario(
    "interrupted removal of an older patch is finished and the latest applied", "patcher",
    files=BOTH_HALF, stdin="y\n",
    stdout=tuple(found + "Removing patch 01.PAT was interrupted; this run finishes it and "
                 "applies patch 02.PAT.\nContinue? (Y/N): " + REMOVE_REST
                 + "patching file DATA.DAT\n" + line("replacing", 3, 0)
                 for found in ("Found patch 01.PAT\nFound patch 02.PAT\n",
                               "Found patch 02.PAT\nFound patch 01.PAT\n")),
    after=changes(BOTH_HALF, dict(ORIGINAL, **{"02.PAT": SECOND,
                                               "DATA.DAT": b"V02" + DATA[3:]}))))
