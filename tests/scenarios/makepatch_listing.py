"""makepatch without building a patch: --list prints a patch's records in
patcher's words, --check says what patcher would do in a game folder with a
patch beside that folder's own, --dry-run prints the plan; none of them
writes a file."""

from scenario import Scenario, add, append, copy, inplace, patch, pattern, rename, replace, truncate

NOT_DOS = {"dos": "makepatch is not built for DOS"}
GAME = pattern(100, 1)
LEVEL = pattern(60, 2)


def spot(data, at, value):
    return data[:at] + bytes([value]) + data[at + 1:]


# Release 1.0; 1.1 fixes N2.EXE and changes LEVEL1.DAT; a 1.2 that keeps the
# fix and takes the level change back, built against 1.0, holds only what 01
# changed the same way; another 1.2 fixes N2.EXE otherwise.
FIXED = spot(GAME, 5, 0xAA)
LEVEL11 = spot(LEVEL, 3, 0xBB)
P01 = patch(inplace("N2.EXE", GAME, replace(5, GAME[5:6], FIXED[5:6])),
            inplace("LEVEL1.DAT", LEVEL, replace(3, LEVEL[3:4], LEVEL11[3:4])))
P02_SAME = patch(inplace("N2.EXE", GAME, replace(5, GAME[5:6], FIXED[5:6])))
P02_OTHER = patch(inplace("N2.EXE", GAME, replace(5, GAME[5:6], b"\xcc")))
RELEASE_10 = {"game/N2.EXE": GAME, "game/LEVEL1.DAT": LEVEL}
WITH_01 = {"game/N2.EXE": FIXED, "game/LEVEL1.DAT": LEVEL11, "game/01.PAT": P01}


def checked(name, game, patch_file, stdout, stderr=None, status=None):
    files = dict(game, **{"02.PAT": patch_file})
    return Scenario("makepatch --check: " + name, "makepatch", files=files,
                    args=["--check", "02.PAT", "game"], stdout=stdout, stderr=stderr,
                    status=(1 if stderr else 0) if status is None else status, skip=NOT_DOS)


EVERY_RECORD = patch(
    copy("A.DAT", "B.DAT", 10, replace(4, b"ab", b"cd")),
    rename("C.DAT", "D.DAT", 7),
    inplace("N2.EXE", 10, replace(0, b"x", b"y"), append(10, b"new"), truncate(8, b"ol")),
    add("E.DAT", append(0, b"hello")))


def wrong_line(args, stderr):
    """A command line refused with status 1, the patch and folder as they were."""
    return Scenario("makepatch %s: refused" % " ".join(args), "makepatch",
                    files=dict(RELEASE_10, **{"02.PAT": P02_OTHER, "01.PAT": P01}), args=args,
                    stderr=stderr, status=1, skip=NOT_DOS)


# The options that build a patch mean nothing to --list and --check, which
# would otherwise do less than the line says.
WRONG_LINES = [
    (["--force", "--list", "02.PAT"],
     "makepatch: --force is for building a patch, and --list builds none"),
    (["--list", "02.PAT", "--older", "01.PAT"],
     "makepatch: --older is for building a patch, and --list builds none"),
    (["--older", "01.PAT", "--check", "02.PAT", "game"],
     "makepatch: --older is for building a patch, and --check builds none"),
    (["--check", "02.PAT", "game", "--force"],
     "makepatch: --force is for building a patch, and --check builds none"),
    (["--check", "--exclude=*.BAK", "02.PAT", "game"],
     "makepatch: --exclude is for building a patch, and --check builds none"),
    (["--dry-run", "--list", "02.PAT"],
     "makepatch: --dry-run is for building a patch, and --list builds none"),
    (["--list", "--check", "02.PAT", "game"],
     "makepatch: --list and --check are two forms: give one of them, once"),
    (["--list", "02.PAT", "game"], "makepatch: too many arguments: game"),
    (["02.PAT", "game", "--list"], "makepatch: too many arguments: game"),
]

SCENARIOS = [wrong_line(args, stderr) for args, stderr in WRONG_LINES] + [
    Scenario("makepatch --list: every kind of record in patcher's words", "makepatch",
             files={"x.pat": EVERY_RECORD}, args=["--list", "x.pat"],
             stdout="copying file A.DAT -> B.DAT\n"
                    " -> replacing 2 bytes at offset 4\n"
                    "renaming file C.DAT -> D.DAT\n"
                    "patching file N2.EXE\n"
                    " -> replacing 1 bytes at offset 0\n"
                    " -> appending 3 bytes at offset 10\n"
                    " -> truncating 2 bytes at offset 8\n"
                    "adding file E.DAT\n"
                    " -> appending 5 bytes at offset 0\n"
                    "x.pat: 4 files, 5 data records, %d bytes\n" % EVERY_RECORD.length(),
             skip=NOT_DOS),
    Scenario("makepatch --list: a file that is no patch gets patcher's message", "makepatch",
             files={"x.pat": b"PIANO"}, args=["--list", "x.pat"],
             stderr="Not a patch file! Verify failed!", status=-1, skip=NOT_DOS),
    Scenario("makepatch --list: a command line without the patch", "makepatch",
             args=["--list"], stderr="makepatch: expected PATCH_FILE after --list", status=1,
             skip=NOT_DOS),
    checked("the original release: the patch is applied", RELEASE_10, P02_OTHER,
            "Found patch 02.PAT\nApplying patch 02.PAT.\npatcher would apply 02.PAT in game.\n"),
    checked("a folder that is no release the patch was built for",
            dict(RELEASE_10, **{"game/N2.EXE": spot(GAME, 5, 0x11)}), P02_OTHER,
            "Found patch 02.PAT\nApplying patch 02.PAT.\n"
            "is_patch_unapplied: file './N2.EXE' unexpected data at offset 5\n"
            "Cannot apply patch! Missing or unexpected version of binaries found.\n",
            "makepatch: patcher would refuse 02.PAT in game"),
    checked("the older patch applied: it is removed and the new one applied", WITH_01,
            P02_OTHER,
            "Found patch 01.PAT\nFound patch 02.PAT\n"
            "Removing patch 01.PAT and applying patch 02.PAT.\n"
            "patcher would apply 02.PAT in game.\n"),
    # The series that strands players: all that 02 changes, 01 changed alike.
    checked("a patch that looks applied where the older one stands", WITH_01, P02_SAME,
            "Found patch 01.PAT\nFound patch 02.PAT\nLatest patch 02.PAT is already applied.\n",
            "makepatch: patcher would take 02.PAT for applied in game and offer to remove it"),
    checked("a patch file of the folder whose name sorts after it",
            dict(RELEASE_10, **{"game/zz.pat": P01}), P02_OTHER,
            "Found patch zz.pat\nFound patch 02.PAT\nApplying patch zz.pat.\n",
            "makepatch: patcher would apply zz.pat, whose name sorts after 02.PAT"),
    checked("a data file whose name ends in pat stops patcher",
            dict(RELEASE_10, **{"game/PIANO.PAT": b"notes"}), P02_OTHER,
            "Found patch PIANO.PAT\n", "Not a patch file! Verify failed!", status=-1),
    # A patch file of the same name in the folder is the one the player replaces.
    checked("the patch stands in for the folder's file of its name",
            dict(RELEASE_10, **{"game/02.PAT": b"an old download"}), P02_OTHER,
            "Found patch 02.PAT\nApplying patch 02.PAT.\npatcher would apply 02.PAT in game.\n"),
    Scenario("makepatch --dry-run: the plan and the summary, nothing written", "makepatch",
             files={"old/N2.EXE": GAME, "new/N2.EXE": FIXED, "out.pat": b"kept"},
             args=["--dry-run", "old", "new", "out.pat"],
             stdout="N2.EXE: patched in place with 1 data record\n"
                    "out.pat: 1 file, 1 data record, 162 bytes; not written (--dry-run)\n",
             skip=NOT_DOS),
]
