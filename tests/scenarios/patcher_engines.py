"""patcher: the apply and unapply engines, record type by record type, their
mismatch and skip reports, and a full apply followed by a removal."""

from scenario import (Scenario, Step, add, append, asked_to_apply, asked_to_remove, copy, inplace,
                      intent, line, patch, pattern, raw, rename, replace, truncate)

GAME = pattern(40, 1)
DATA = pattern(24, 2)
LEVEL = pattern(30, 3)

APPLY_HEAD = asked_to_apply()
REMOVE_HEAD = asked_to_remove()


# Each case: a name, the folder before, the patch, the folder after applying
# (None for a file that is gone), and the lines printed by the apply and by
# the removal. Applying to the folder before gives the folder after, and
# removing from the folder after gives the folder before.
CASES = [
    ("in place: replace",
     {"GAME.EXE": GAME},
     patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"ABCDE"))),
     {"GAME.EXE": GAME[:10] + b"ABCDE" + GAME[15:]},
     "patching file GAME.EXE\n" + line("replacing", 5, 10),
     "unpatching file GAME.EXE\n" + line("unreplacing", 5, 10)),
    ("in place: append",
     {"GAME.EXE": GAME},
     patch(inplace("GAME.EXE", GAME, append(40, b"TAIL"))),
     {"GAME.EXE": GAME + b"TAIL"},
     "patching file GAME.EXE\n" + line("appending", 4, 40),
     "unpatching file GAME.EXE\n" + line("unappending", 4, 40)),
    ("in place: all three data types in one file",
     {"GAME.EXE": GAME},
     patch(inplace("GAME.EXE", GAME, replace(0, GAME[:3], b"NEW"), truncate(30, GAME[30:]),
                   append(30, b"END"))),
     {"GAME.EXE": b"NEW" + GAME[3:30] + b"END"},
     "patching file GAME.EXE\n" + line("replacing", 3, 0) + line("truncating", 10, 30)
     + line("appending", 3, 30),
     # The records are undone in their own order: the tail comes back over
     # the appended bytes before they are looked for, so the unappend misses.
     "unpatching file GAME.EXE\n" + line("unreplacing", 3, 0) + line("untruncating", 10, 30)
     + line("unappending", 3, 30)
     + "patched data did not match in file ./GAME.EXE at offset 30\n"),
    ("copy: replace in the copy",
     {"DATA.DAT": DATA},
     patch(copy("DATA.DAT", "DATA2.DAT", DATA, replace(4, DATA[4:6], b"zz"))),
     {"DATA.DAT": DATA, "DATA2.DAT": DATA[:4] + b"zz" + DATA[6:]},
     "copying file DATA.DAT -> DATA2.DAT\n" + line("replacing", 2, 4),
     "deleting copied file DATA2.DAT (from DATA.DAT)\n"),
    ("copy: truncate the copy, the source keeps its length",
     {"DATA.DAT": DATA},
     patch(copy("DATA.DAT", "DATA2.DAT", DATA, truncate(20, DATA[20:]),
                append(20, b"++"))),
     {"DATA2.DAT": DATA[:20] + b"++"},
     "copying file DATA.DAT -> DATA2.DAT\n" + line("truncating", 4, 20)
     + line("appending", 2, 20),
     "deleting copied file DATA2.DAT (from DATA.DAT)\n"),
    ("copy: no data records leaves an exact copy",
     {"DATA.DAT": DATA},
     patch(copy("DATA.DAT", "DATA2.DAT", DATA)),
     {"DATA2.DAT": DATA},
     "copying file DATA.DAT -> DATA2.DAT\n",
     "deleting copied file DATA2.DAT (from DATA.DAT)\n"),
    ("rename: the file is patched under its new name",
     {"LEVEL.DAT": LEVEL},
     patch(rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, replace(0, LEVEL[:4], b"LV02"),
                  append(30, b"!"))),
     {"LEVEL.DAT": None, "LEVEL2.DAT": b"LV02" + LEVEL[4:] + b"!"},
     "renaming file LEVEL.DAT -> LEVEL2.DAT\n" + line("replacing", 4, 0)
     + line("appending", 1, 30),
     "renaming file LEVEL2.DAT -> LEVEL.DAT\n" + line("unreplacing", 4, 0)
     + line("unappending", 1, 30)),
    ("rename: truncate under the new name",
     {"LEVEL.DAT": LEVEL},
     patch(rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, truncate(10, LEVEL[10:]))),
     {"LEVEL.DAT": None, "LEVEL2.DAT": LEVEL[:10]},
     "renaming file LEVEL.DAT -> LEVEL2.DAT\n" + line("truncating", 20, 10),
     "renaming file LEVEL2.DAT -> LEVEL.DAT\n" + line("untruncating", 20, 10)),
    ("add: built from append records",
     {"GAME.EXE": GAME},
     patch(add("NEW.TXT", append(0, b"hello "), append(6, b"world"))),
     {"NEW.TXT": b"hello world"},
     "adding file NEW.TXT\n" + line("appending", 6, 0) + line("appending", 5, 6),
     "deleting added file NEW.TXT\n"),
    ("add: into a subfolder",
     {"SAVE/SLOT1.DAT": b"slot"},
     patch(add("SAVE/SLOT2.DAT", append(0, b"second"))),
     {"SAVE/SLOT2.DAT": b"second"},
     "adding file SAVE/SLOT2.DAT\n" + line("appending", 6, 0),
     "deleting added file SAVE/SLOT2.DAT\n"),
]

CUT_TO_NOTHING = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!")),
                       inplace("GAME.EXE", GAME, truncate(0, GAME)))

SCENARIOS = []
for name, before, the_patch, applied, apply_lines, remove_lines in CASES:
    after_remove = {k: before.get(k) for k in applied}
    applied_folder = dict(before)
    applied_folder.update(applied)
    applied_folder = {k: v for k, v in applied_folder.items() if v is not None}
    SCENARIOS.append(Scenario(
        "apply %s" % name, "patcher", files=dict(before, **{"01.PAT": the_patch}),
        stdin="y\n", stdout=APPLY_HEAD + apply_lines, after=applied))
    SCENARIOS.append(Scenario(
        "remove %s" % name, "patcher", files=dict(applied_folder, **{"01.PAT": the_patch}),
        stdin="y\n", stdout=REMOVE_HEAD + remove_lines, after=after_remove))

# Every record type in one patch: applying it and removing it again gives
# back the folder byte for byte.
EVERYTHING = patch(
    inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"ABCDE"), append(40, b"TAIL")),
    copy("DATA.DAT", "DATA2.DAT", DATA, truncate(20, DATA[20:]), replace(0, DATA[:1], b"#")),
    rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, truncate(12, LEVEL[12:])),
    add("NEW.TXT", append(0, b"new file")))
ALL_APPLY = ("patching file GAME.EXE\n" + line("replacing", 5, 10) + line("appending", 4, 40)
             + "copying file DATA.DAT -> DATA2.DAT\n" + line("truncating", 4, 20)
             + line("replacing", 1, 0)
             + "renaming file LEVEL.DAT -> LEVEL2.DAT\n" + line("truncating", 18, 12)
             + "adding file NEW.TXT\n" + line("appending", 8, 0))
ALL_REMOVE = ("unpatching file GAME.EXE\n" + line("unreplacing", 5, 10)
              + line("unappending", 4, 40)
              + "deleting copied file DATA2.DAT (from DATA.DAT)\n"
              + "renaming file LEVEL2.DAT -> LEVEL.DAT\n" + line("untruncating", 18, 12)
              + "deleting added file NEW.TXT\n")
ORIGINAL = {"GAME.EXE": GAME, "DATA.DAT": DATA, "LEVEL.DAT": LEVEL, "01.PAT": EVERYTHING}
SCENARIOS += [
    Scenario("round trip: apply then remove gives back the folder", "patcher",
             files=ORIGINAL, stdin="y\n", stdout=APPLY_HEAD + ALL_APPLY,
             then=[Step(stdin="y\n", stdout=REMOVE_HEAD + ALL_REMOVE)], after={}),
    Scenario("apply every record type", "patcher", files=ORIGINAL, stdin="y\n",
             stdout=APPLY_HEAD + ALL_APPLY,
             after={"GAME.EXE": GAME[:10] + b"ABCDE" + GAME[15:] + b"TAIL",
                    "DATA2.DAT": b"#" + DATA[1:20], "LEVEL.DAT": None,
                    "LEVEL2.DAT": LEVEL[:12], "NEW.TXT": b"new file"}),
]

# Records of one patch that get in each other's way: the check before the
# apply passes, and the engines meet the conflicts one by one. The walk goes
# on after every report.
OVERLAP = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"ABCDE"),
                        replace(12, GAME[12:14], b"CD"), append(40, b"MORE")))
OVERLAP_DONE = GAME[:10] + b"ABCDE" + GAME[15:] + b"MORE"
SCENARIOS += [
    # The second replace looks for the original bytes where the first wrote.
    Scenario("apply mismatch: a replace over bytes an earlier record changed", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": OVERLAP}, stdin="y\n",
             stdout=APPLY_HEAD + "patching file GAME.EXE\n" + line("replacing", 5, 10)
             + line("replacing", 2, 12)
             + "original data did not match in file ./GAME.EXE at offset 12\n"
             + line("appending", 4, 40),
             after={"GAME.EXE": OVERLAP_DONE}),
    # The first record puts back the bytes that the second one looks for.
    Scenario("remove mismatch: a replace whose new bytes an earlier record undid", "patcher",
             files={"GAME.EXE": OVERLAP_DONE, "01.PAT": OVERLAP}, stdin="y\n",
             stdout=REMOVE_HEAD + "unpatching file GAME.EXE\n" + line("unreplacing", 5, 10)
             + line("unreplacing", 2, 12)
             + "patched data did not match in file ./GAME.EXE at offset 12\n"
             + line("unappending", 4, 40),
             after={"GAME.EXE": GAME}),
    Scenario("apply mismatch: a truncate after a replace of its tail", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, replace(35, GAME[35:], b"xxxxx"),
                                            truncate(30, GAME[30:])))},
             stdin="y\n",
             stdout=APPLY_HEAD + "patching file GAME.EXE\n" + line("replacing", 5, 35)
             + line("truncating", 10, 30)
             + "original data did not match in file ./GAME.EXE at offset 30\n",
             after={"GAME.EXE": GAME[:35] + b"xxxxx"}),
    # The file was cut back before the unappend looks for its bytes.
    Scenario("remove mismatch: an unappend of bytes already cut off", "patcher",
             files={"GAME.EXE": GAME + b"TAILTAIL",
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, b"TAILTAIL")),
                                    inplace("GAME.EXE", 44, append(44, b"TAIL")))},
             stdin="y\n",
             stdout=REMOVE_HEAD + "unpatching file GAME.EXE\n" + line("unappending", 8, 40)
             + "unpatching file GAME.EXE\n" + line("unappending", 4, 44)
             + "patched data did not match in file ./GAME.EXE at offset 44\n",
             after={"GAME.EXE": GAME}),
    # The second record finds the file that the first one made: it is left as
    # it is and the second record's data is passed over without a line.
    Scenario("apply skip: a destination made by an earlier record", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(add("NEW.TXT", append(0, b"first")),
                                    add("NEW.TXT", append(0, b"second"), append(6, b"!")),
                                    inplace("GAME.EXE", GAME, append(40, b"+")))},
             stdin="y\n",
             stdout=APPLY_HEAD + "adding file NEW.TXT\n" + line("appending", 5, 0)
             + "adding file NEW.TXT\nFile './NEW.TXT' already exists\n"
             + "patching file GAME.EXE\n" + line("appending", 1, 40),
             after={"NEW.TXT": b"first", "GAME.EXE": GAME + b"+"}),
    # The source grew under an earlier record and the copy's place is taken:
    # both reports, in that order; the copy keeps what the add wrote.
    Scenario("apply skip: source size and destination both wrong", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, b"++")),
                                    add("GAME.BAK", append(0, b"kept")),
                                    copy("GAME.EXE", "GAME.BAK", GAME,
                                         replace(0, GAME[:4], b"GONE")))},
             stdin="y\n",
             stdout=APPLY_HEAD + "patching file GAME.EXE\n" + line("appending", 2, 40)
             + "adding file GAME.BAK\n" + line("appending", 4, 0)
             + "copying file GAME.EXE -> GAME.BAK\n"
             + "File not found or size mismatch on file './GAME.EXE';found 42 expected 40\n"
             + "File './GAME.BAK' already exists\n",
             after={"GAME.EXE": GAME + b"++", "GAME.BAK": b"kept"}),
    # Only the source size is wrong: the file is still opened, but none of
    # its data records changes it.
    Scenario("apply skip: source of another size", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, b"++")),
                                    inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"!!")),
                                    add("NEW.TXT", append(0, b"n")))},
             stdin="y\n",
             stdout=APPLY_HEAD + "patching file GAME.EXE\n" + line("appending", 2, 40)
             + "patching file GAME.EXE\n"
             + "File not found or size mismatch on file './GAME.EXE';found 42 expected 40\n"
             + "adding file NEW.TXT\n" + line("appending", 1, 0),
             after={"GAME.EXE": GAME + b"++", "NEW.TXT": b"n"}),
    # The first record deletes the file that the second looks for: no line
    # end after the report, so the next record's line follows on it.
    Scenario("remove skip: a target that an earlier record deleted", "patcher",
             files={"GAME.EXE": GAME + b"+", "NEW.TXT": b"abc",
                    "01.PAT": patch(add("NEW.TXT", append(0, b"abc")),
                                    copy("GAME.EXE", "NEW.TXT", GAME + b"+",
                                         replace(0, b"a", b"a")),
                                    inplace("GAME.EXE", GAME, append(40, b"+")))},
             stdin="y\n",
             stdout=REMOVE_HEAD + "deleting added file NEW.TXT\n"
             + "deleting copied file NEW.TXT (from GAME.EXE)\nFile not found './NEW.TXT'"
             + "unpatching file GAME.EXE\n" + line("unappending", 1, 40),
             after={"NEW.TXT": None, "GAME.EXE": GAME}),
    # An empty file counts as missing: one at the new name of a rename gives
    # way to the renamed file, on the systems whose rename keeps an existing
    # name as on Linux, whose rename replaces it.
    Scenario("apply: a rename onto an empty file replaces it", "patcher",
             files={"LEVEL.DAT": LEVEL, "LEVEL2.DAT": b"",
                    "01.PAT": patch(rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL))},
             stdin="y\n",
             stdout=APPLY_HEAD + "renaming file LEVEL.DAT -> LEVEL2.DAT\n",
             after={"LEVEL.DAT": None, "LEVEL2.DAT": LEVEL}),
    # An empty file counts as missing, so a patch that adds one never counts
    # as applied.
    Scenario("survey: a patch that adds an empty file is not applied", "patcher",
             files={"GAME.EXE": GAME + b"+", "EMPTY.TXT": b"",
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, b"+")),
                                    add("EMPTY.TXT"))},
             stdin="n\n",
             stdout=APPLY_HEAD),
    # Nothing of a cut tail is looked for, so a patch of truncations only
    # counts as applied while its files exist.
    Scenario("survey: a patch of truncations only counts as applied", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, truncate(25, GAME[25:])))},
             stdin="y\n",
             stdout=REMOVE_HEAD + "unpatching file GAME.EXE\n" + line("untruncating", 15, 25)),
    # A truncate is undone without a check: the tail goes back over whatever
    # stands there.
    Scenario("remove: an untruncate writes over later changes", "patcher",
             files={"GAME.EXE": GAME[:30] + b"zz",
                    "01.PAT": patch(inplace("GAME.EXE", GAME, truncate(30, GAME[30:])))},
             stdin="y\n",
             stdout=REMOVE_HEAD + "unpatching file GAME.EXE\n" + line("untruncating", 10, 30),
             after={"GAME.EXE": GAME}),
    # A file cut to nothing: the file layer takes a transfer of 0 bytes for a
    # failed read. The records before it stay applied.
    # The run that a file error ends leaves its intent file: the next run
    # finishes it.
    Scenario("apply: a truncate to offset 0 ends the run", "patcher",
             files={"GAME.EXE": GAME, "DATA.DAT": DATA, "01.PAT": CUT_TO_NOTHING},
             stdin="y\n",
             stdout=APPLY_HEAD + "patching file DATA.DAT\n" + line("replacing", 2, 0)
             + "patching file GAME.EXE\n" + line("truncating", 40, 0),
             stderr="./GAME.EXE: Could not read from file", status=-1,
             after={"DATA.DAT": b"!!" + DATA[2:],
                    "PATCHER.RUN": intent(("apply", CUT_TO_NOTHING, "01.PAT"))}),
    # A record cut short at the end of the patch file only by a stray byte:
    # the byte counted in the header's size is passed over without a word.
    Scenario("apply: a stray byte after the last record", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, b"!")),
                                    raw(b"\x00"))},
             stdin="y\n", stdout=APPLY_HEAD + "patching file GAME.EXE\n" + line("appending", 1, 40),
             after={"GAME.EXE": GAME + b"!"}),
]
