"""patcher: folders that no run of patcher interrupted (no intent file
PATCHER.RUN), though they look like what an interrupted apply or removal
leaves. Each is a folder as a new player meets it, with patches byte for byte
as makepatch writes them (copies without data records and first, then the
files patched in place in the order of their names, each with its replace
records and then its tail appended or cut). Such a folder gets the usual
survey and checks: a refusal that changes nothing, or the applied patch
offered for removal, and never a run that finishes a walk."""

from scenario import (Scenario, append, asked_to_remove, copy, found, inplace, line, patch, pattern,
                      replace, truncate)


def xor(data, mask):
    """The bytes with every one of them changed: what a release puts there."""
    return bytes(b ^ mask for b in data)


def put(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


REFUSAL = "Cannot apply patch! Missing or unexpected version of binaries found."

# A data file that the next release shortens from 40,000 to 30,000 bytes and
# changes at offset 100.
WORLD = pattern(40000, 51)
WORLD_NEW = xor(WORLD[100:104], 0xFF)
SHORTEN = patch(inplace("WORLD.DAT", WORLD, replace(100, WORLD[100:104], WORLD_NEW),
                        truncate(30000, WORLD[30000:])))

# A release that gives the player a second save slot holding the starting
# game, and changes the program.
SAVE0 = pattern(300, 61)
GAME = pattern(64, 62)
GAME_FIX = xor(GAME[16:20], 0xFF)
SLOT = patch(copy("SAVE0.DAT", "SAVE9.DAT", SAVE0),
             inplace("GAME.EXE", GAME, replace(16, GAME[16:20], GAME_FIX)))

# A release that only adds copies: a backup of the settings and a second slot.
CONFIG = pattern(40, 71)
BACKUPS = patch(copy("CONFIG.DAT", "CONFIG.BAK", CONFIG), copy("SAVE0.DAT", "SAVE1.DAT", SAVE0))

# A journal that the game appends to; the release changes its heading and
# ships it with the entry that every game writes first.
JOURNAL = pattern(200, 81)
FIRST_ENTRY = pattern(64, 82)
JOURNAL_PATCH = patch(inplace("JOURNAL.DAT", JOURNAL,
                              replace(10, JOURNAL[10:14], xor(JOURNAL[10:14], 0xFF)),
                              append(200, FIRST_ENTRY)))

# Releases 1.1 (01.PAT) and 1.2 (02.PAT), both made from 1.0, each changing
# the data file at 8 and the program at 16 in its own way.
DATA = pattern(48, 91)
DATA_11, GAME_11 = xor(DATA[8:12], 0x11), xor(GAME[16:20], 0x11)
DATA_12, GAME_12 = xor(DATA[8:12], 0x22), xor(GAME[16:20], 0x22)
PATCH_11 = patch(inplace("DATA.DAT", DATA, replace(8, DATA[8:12], DATA_11)),
                 inplace("GAME.EXE", GAME, replace(16, GAME[16:20], GAME_11)))
PATCH_12 = patch(inplace("DATA.DAT", DATA, replace(8, DATA[8:12], DATA_12)),
                 inplace("GAME.EXE", GAME, replace(16, GAME[16:20], GAME_12)))
BOTH = {"01.PAT": PATCH_11, "02.PAT": PATCH_12}


def applying(name, *others):
    head = found(name, *others) if others else ["Found patch %s\n" % name]
    return [h + "Applying patch %s.\nContinue? (Y/N): " % name for h in head]


# Each case: a name, the folder, the patch that the survey names as the one
# to apply (and any older ones), and the reason of the refusal. The folder
# stays as it was.
REFUSED = [
    ("the game's progress written into the tail that the patch cuts off",
     {"WORLD.DAT": put(WORLD, 35000, xor(WORLD[35000:35016], 0x5A)), "01.PAT": SHORTEN},
     ["01.PAT"], "is_patch_unapplied: file './WORLD.DAT' unexpected data at offset 30000"),
    ("one byte changed in the tail that the patch cuts off",
     {"WORLD.DAT": put(WORLD, 39999, xor(WORLD[39999:], 0x01)), "01.PAT": SHORTEN},
     ["01.PAT"], "is_patch_unapplied: file './WORLD.DAT' unexpected data at offset 30000"),
    # A save of the same length as the one copied.
    ("the player's own file where the patch copies a save",
     {"SAVE0.DAT": SAVE0, "GAME.EXE": GAME, "SAVE9.DAT": pattern(300, 63), "01.PAT": SLOT},
     ["01.PAT"], "is_patch_unapplied: unexpected file './SAVE9.DAT'"),
    # No existing file may be written over, whatever it holds.
    ("the player's file where the patch copies a save is a first part of it",
     {"SAVE0.DAT": SAVE0, "GAME.EXE": GAME, "SAVE9.DAT": SAVE0[:200], "01.PAT": SLOT},
     ["01.PAT"], "is_patch_unapplied: unexpected file './SAVE9.DAT'"),
    # The first copy is not there, the second is the player's.
    ("the player's own file at the second of two copies",
     {"CONFIG.DAT": CONFIG, "SAVE0.DAT": SAVE0, "SAVE1.DAT": pattern(300, 72),
      "01.PAT": BACKUPS},
     ["01.PAT"], "is_patch_unapplied: unexpected file './SAVE1.DAT'"),
    ("the player's entries behind the entry that the patch appends",
     {"JOURNAL.DAT": JOURNAL + FIRST_ENTRY + pattern(50, 83), "01.PAT": JOURNAL_PATCH},
     ["01.PAT"], "is_patch_unapplied: file './JOURNAL.DAT' size 314 expected 200"),
    # A third release: the data file has the latest patch's bytes where it
    # changes, and others elsewhere.
    ("one file of another release holding the latest patch's new bytes",
     dict(BOTH, **{"DATA.DAT": put(put(DATA, 8, DATA_12), 40, xor(DATA[40:41], 0xFF)),
                   "GAME.EXE": GAME}),
     ["02.PAT", "01.PAT"], "is_patch_unapplied: file './DATA.DAT' unexpected data at offset 8"),
    ("the first patched file restored from a backup after the latest patch",
     dict(BOTH, **{"DATA.DAT": DATA, "GAME.EXE": put(GAME, 16, GAME_12)}),
     ["02.PAT", "01.PAT"],
     "is_patch_unapplied: file './GAME.EXE' unexpected data at offset 16"),
    ("one file of the older patch's release",
     dict(BOTH, **{"DATA.DAT": put(DATA, 8, DATA_11), "GAME.EXE": GAME}),
     ["02.PAT", "01.PAT"], "is_patch_unapplied: file './DATA.DAT' unexpected data at offset 8"),
]

SCENARIOS = [
    Scenario("look-alike %s" % name, "patcher", files=files, stdin="y\n",
             stdout=tuple(head + reason + "\n" + REFUSAL for head in applying(*names)),
             status=1)
    for name, files, names, reason in REFUSED
]

# The checks find the patch applied; they look neither at a copy's bytes nor
# at a cut tail. The question is the removal's, and a yes removes it.
APPLIED = asked_to_remove()
SCENARIOS += [
    # A release between the two: the change at 100 made, the file not cut.
    Scenario("look-alike applied patch whose cut tail is still there", "patcher",
             files={"WORLD.DAT": put(WORLD, 100, WORLD_NEW), "01.PAT": SHORTEN}, stdin="y\n",
             stdout=APPLIED + "unpatching file WORLD.DAT\n" + line("unreplacing", 4, 100)
             + line("untruncating", 10000, 30000),
             after={"WORLD.DAT": WORLD}),
    # A save in slot 1 from early in the same game as slot 0's: shorter, and
    # the same bytes as far as it goes.
    Scenario("look-alike applied patch whose copy is a first part of its source", "patcher",
             files={"CONFIG.DAT": CONFIG, "CONFIG.BAK": CONFIG, "SAVE0.DAT": SAVE0,
                    "SAVE1.DAT": SAVE0[:200], "01.PAT": BACKUPS},
             stdin="y\n",
             stdout=APPLIED + "deleting copied file CONFIG.BAK (from CONFIG.DAT)\n"
             "deleting copied file SAVE1.DAT (from SAVE0.DAT)\n",
             after={"CONFIG.BAK": None, "SAVE1.DAT": None}),
]

# The survey opens the patches and, for each check, the files that it tests:
# an older patch's copy source is none of them, so one that the player may
# not read stands in the way of nothing.
HOOK_ONLY = {target: "a file that root cannot read needs the test builds' fault hook"
             for target in ("linux-i386", "win32", "dos")}
OLDER_SLOT = patch(copy("SAVE0.DAT", "SAVE1.DAT", SAVE0),
                   inplace("GAME.EXE", GAME, replace(16, GAME[16:20], GAME_11)))
SCENARIOS.append(Scenario(
    "look-alike survey leaves alone an older patch's copy source that cannot be read",
    "patcher",
    files={"SAVE0.DAT": SAVE0, "GAME.EXE": GAME, "01.PAT": OLDER_SLOT,
           "02.PAT": patch(inplace("GAME.EXE", GAME, replace(16, GAME[16:20], GAME_12)))},
    stdin="y\n", env={"KIT_TEST_UNREADABLE": "SAVE0.DAT"},
    stdout=tuple(head + "patching file GAME.EXE\n" + line("replacing", 4, 16)
                 for head in applying("02.PAT", "01.PAT")),
    after={"GAME.EXE": put(GAME, 16, GAME_12)}, skip=HOOK_ONLY))
