"""patcher: a folder left by an interrupted apply or removal. The survey finds
which patch was interrupted, the run says so and asks, and a yes finishes
the walk from where it stopped: the folder is then what the uninterrupted
action leaves. A folder that fits no such shape keeps the usual outcome."""

from scenario import (Scenario, add, append, copy, inplace, patch, pattern, rename, replace,
                      truncate)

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


def line(word, size, offset):
    return " -> %s %d bytes at offset %d\n" % (word, size, offset)


FINISH_APPLY = ("Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run finishes "
                "it.\nContinue? (Y/N): ")
FINISH_REMOVAL = ("Found patch 01.PAT\nRemoving patch 01.PAT was interrupted; this run finishes "
                  "it.\nContinue? (Y/N): ")

APPLY_ADD = "adding file NEW.TXT\n" + line("appending", 6, 0) + line("appending", 5, 6)
APPLY_RENAME = ("renaming file LEVEL.DAT -> LEVEL2.DAT\n" + line("replacing", 4, 0)
                + line("appending", 1, 30))
APPLY_COPY = "copying file DATA.DAT -> DATA2.DAT\n" + line("replacing", 2, 4)
APPLY_GAME_REST = ("patching file GAME.EXE\n" + line("replacing", 4, 20) + line("truncating", 10, 30)
                   + line("appending", 3, 30))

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


# Each case: a name, the folder as an interrupted walk left it, the lines
# that the finishing prints after the prompt, and the complete folder.
CASES = [
    ("apply stopped after the first replacement",
     dict(ORIGINAL, **{"GAME.EXE": GAME_1}),
     APPLY_GAME_REST + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY),
    ("apply stopped in a torn replacement",
     dict(ORIGINAL, **{"GAME.EXE": GAME_1[:20] + b"WX" + GAME_1[22:]}),
     APPLY_GAME_REST + APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY),
    ("apply stopped between the cut and the append",
     dict(ORIGINAL, **{"GAME.EXE": GAME_2[:30]}),
     "patching file GAME.EXE\n" + line("appending", 3, 30) + APPLY_COPY + APPLY_RENAME
     + APPLY_ADD, APPLIED, FINISH_APPLY),
    ("apply stopped in a torn copy: the copy is made afresh",
     dict(ORIGINAL, **{"GAME.EXE": GAME_DONE, "DATA2.DAT": DATA[:10]}),
     APPLY_COPY + APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY),
    ("apply stopped after a rename, before its data records",
     dict(without(ORIGINAL, "LEVEL.DAT"), **{"GAME.EXE": GAME_DONE, "DATA2.DAT": DATA_DONE,
                                             "LEVEL2.DAT": LEVEL}),
     APPLY_RENAME + APPLY_ADD, APPLIED, FINISH_APPLY),
    ("apply stopped in an added file's torn append",
     dict(without(APPLIED, "NEW.TXT"), **{"NEW.TXT": b"hello wo"}),
     "adding file NEW.TXT\n" + line("appending", 5, 6), APPLIED, FINISH_APPLY),
    ("removal stopped after the first record",
     dict(APPLIED, **{"GAME.EXE": GAME_DONE[:10] + GAME[10:15] + GAME_DONE[15:]}),
     "unpatching file GAME.EXE\n" + line("unreplacing", 4, 20) + line("untruncating", 10, 30)
     + line("unappending", 3, 30)
     + "patched data did not match in file ./GAME.EXE at offset 30\n" + REMOVE_REST,
     ORIGINAL, FINISH_REMOVAL),
    # Four of the ten bytes of the tail written back over the three appended.
    ("removal stopped in a torn untruncation",
     dict(APPLIED, **{"GAME.EXE": GAME[:34]}),
     "unpatching file GAME.EXE\n" + line("untruncating", 10, 30) + line("unappending", 3, 30)
     + "patched data did not match in file ./GAME.EXE at offset 30\n" + REMOVE_REST,
     ORIGINAL, FINISH_REMOVAL),
    ("removal stopped inside a renamed file",
     dict(without(ORIGINAL, "LEVEL.DAT"), **{"LEVEL.DAT": LEVEL + b"!",
                                             "NEW.TXT": b"hello world"}),
     "renaming file LEVEL2.DAT -> LEVEL.DAT\n" + line("unappending", 1, 30)
     + "deleting added file NEW.TXT\n", ORIGINAL, FINISH_REMOVAL),
]

SCENARIOS = []
for name, left, finishing, complete, head in CASES:
    SCENARIOS.append(Scenario(
        "interrupted %s" % name, "patcher", files=left, stdin="y\n",
        stdout=head + finishing, after=changes(left, complete)))

# An apply interrupted right before its last record, a cut: the checks do not
# look at cut tails and find the patch applied, and yet the cut is made.
SHRINK = patch(inplace("GAME.EXE", GAME, replace(0, GAME[:2], b"V2"), truncate(32, GAME[32:])))
SCENARIOS += [
    Scenario("interrupted apply before its last record, a cut, is finished", "patcher",
             files={"GAME.EXE": b"V2" + GAME[2:], "01.PAT": SHRINK}, stdin="y\n",
             stdout="Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run "
                    "finishes it.\nContinue? (Y/N): patching file GAME.EXE\n"
                    + line("truncating", 8, 32),
             after={"GAME.EXE": b"V2" + GAME[2:32]}),
    # The check does not compare a copy with its source either.
    Scenario("interrupted copy with no data records is made afresh", "patcher",
             files={"DATA.DAT": DATA, "DATA2.DAT": DATA[:7],
                    "01.PAT": patch(copy("DATA.DAT", "DATA2.DAT", DATA))}, stdin="y\n",
             stdout="Found patch 01.PAT\nApplying patch 01.PAT was interrupted; this run "
                    "finishes it.\nContinue? (Y/N): copying file DATA.DAT -> DATA2.DAT\n",
             after={"DATA2.DAT": DATA}),
    Scenario("interrupted apply answered no changes nothing", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1}), stdin="n\n", stdout=FINISH_APPLY),
    # A spot that is neither old nor new: no interrupted walk leaves that.
    Scenario("a folder that fits no shape keeps the usual refusal", "patcher",
             files=dict(ORIGINAL, **{"GAME.EXE": GAME_1[:20] + b"????" + GAME_1[24:]}),
             stdin="y\n",
             stdout="Found patch 01.PAT\nApplying patch 01.PAT.\nContinue? (Y/N): "
                    "is_patch_unapplied: file './GAME.EXE' unexpected data at offset 10\n"
                    "Cannot apply patch! Missing or unexpected version of binaries found.",
             status=1),
]

# The first half of "Removing patch 01.PAT and applying patch 02.PAT" was
# interrupted: the removal is finished, then the latest patch applied.
SECOND = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:3], b"V02")))
BOTH_HALF = dict(APPLIED, **{"GAME.EXE": GAME, "02.PAT": SECOND})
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
