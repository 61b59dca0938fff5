"""makepatch: what a patch or patcher cannot express is refused on standard
error with status 1, and no file is written; so are bad command lines."""

import dataclasses

from scenario import DIR, FIFO, Hardlink, Link, Scenario, Sparse, pattern

ARGS = ["old", "new", "out.pat"]
NOT_DOS = {"dos": "makepatch is not built for DOS"}
GAME = pattern(100, 1)
CHANGED = GAME[:50] + b"!" + GAME[51:]


def refused(name, old, new, stderr, args=ARGS, status=1, extra=None, skip=None):
    files = {"old/" + k: v for k, v in old.items()}
    files.update({"new/" + k: v for k, v in new.items()})
    files.update(extra or {})
    return Scenario(name, "makepatch", files=files, args=args, stderr=stderr, status=status,
                    skip=dict(NOT_DOS, **(skip or {})))


# Names the Windows build cannot see as they stand on the host's disk.
HOST_NAMES = {"win32": "the name cannot stand in a Windows folder"}
HOST_LINKS = {"win32": "a link on the host's disk is no link to Windows"}

A_LINK = "a symbolic link; a release holds files and folders only"
# Eight folders, each with eight links to the next, and a ninth with a file.
CHAIN = {"F%d" % i: DIR for i in range(1, 10)}
CHAIN.update({"F%d/%s" % (i, letter): Link("../F%d" % (i + 1))
              for i in range(1, 9) for letter in "ABCDEFGH"})
CHAIN["F9/END"] = b"end"


def entries_refused(lines):
    """The whole of standard error: one line for each entry, then the count."""
    return "\n".join(["makepatch: " + line for line in lines] + [
        "makepatch: %d entr%s refused: makepatch reads the files and folders of a release, "
        "each once, and follows no link" % (len(lines), "y" if len(lines) == 1 else "ies")])

def hard_links_refused(pairs):
    """The whole of standard error: a line for each second name of a file
    (name, first name), then the count."""
    return "\n".join(["makepatch: %s: the file %s under a second name (a hard link); a release "
                      "holds each file under one name" % pair for pair in pairs] + [
        "makepatch: %d hard link%s refused: a player's folder unpacked from the release keeps "
        "them, and what patcher changes through one name shows under the other (--exclude "
        "PATTERN leaves one of the names out)" % (len(pairs), "" if len(pairs) == 1 else "s")])


SCENARIOS = [
    refused("makepatch refuses: a file removed from the new release",
            {"GAME.EXE": GAME, "OLD.TXT": b"old"}, {"GAME.EXE": CHANGED},
            "makepatch: old/OLD.TXT is not in new and no name that only new has is left for it: "
            "a patch cannot delete files, only rename them onto such names (--keep-removed "
            "leaves such files as they are)"),
    refused("makepatch refuses: a folder removed from the new release",
            {"GAME.EXE": GAME, "SAVES": DIR}, {"GAME.EXE": CHANGED},
            "makepatch: old/SAVES is not in new: a patch cannot delete folders "
            "(--keep-removed leaves such files as they are)"),
    refused("makepatch refuses: an empty file in the new release",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "EMPTY": b""},
            "makepatch: new/EMPTY is empty: patcher takes an empty file for a missing one, "
            "so no patch can make it"),
    refused("makepatch refuses: a file empty in the old release that changes",
            {"GAME.EXE": GAME, "LOG": b""}, {"GAME.EXE": CHANGED, "LOG": b"now"},
            "makepatch: old/LOG is empty and new/LOG is not: patcher takes an empty file "
            "for a missing one"),
    refused("makepatch refuses: a name of 64 bytes",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "N" * 64: b"x"},
            "makepatch: new/%s: the name is 64 bytes long; a patch holds names of up to "
            "63 bytes" % ("N" * 64)),
    refused("makepatch refuses: a name patcher refuses",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "C:X": b"x"},
            "makepatch: new/C:X: patcher refuses this name (name leaves the game folder)",
            skip=HOST_NAMES),
    refused("makepatch refuses: a name that means another on DOS and Windows",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "A\\B": b"x"},
            "makepatch: new/A\\B: DOS and Windows do not take the character 0x5c in a name",
            skip=HOST_NAMES),
    refused("makepatch refuses: a new file that patcher would take for a patch file",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "NOTES.Pat": b"notes"},
            "makepatch: new/NOTES.Pat: patcher would take a new file whose name ends in \"pat\" "
            "for a patch file"),
    refused("makepatch refuses: a new file in a folder the old release lacks",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "MUSIC": DIR, "MUSIC/M1": b"m"},
            "makepatch: new/MUSIC/M1 is new in a folder that old does not have (MUSIC); "
            "patcher cannot make folders"),
    refused("makepatch refuses: a new empty folder",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "SAVES": DIR},
            "makepatch: new/SAVES is a folder that old does not have; patcher cannot make "
            "folders"),
    refused("makepatch refuses: a file over 2 GiB",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "HUGE.DAT": Sparse((2 << 30) + 1)},
            "makepatch: new/HUGE.DAT is 2 GiB or larger: a patch describes files of up to 2 GiB"),
    # The only way a rename lands on a name the old release holds: one that
    # DOS and Windows take for the same.
    refused("makepatch refuses: a rename onto a name the old release holds in another case",
            {"readme.txt": b"read me"}, {"README.TXT": b"read me"},
            "makepatch: new/README.TXT and old/readme.txt differ only in case; DOS and Windows "
            "take them for one file; no patcher can rename one to the other, nor make the new "
            "name beside the old: name the file readme.txt in new as in old, or give it a name "
            "that DOS and Windows tell from that one", skip=HOST_NAMES),
    # A long name that the patch does not carry still stands in the folder.
    refused("makepatch refuses: a new name that DOS cuts a name of the release to",
            {"GAME.EXE": GAME, "LONGNAME1.DAT": b"1"},
            {"GAME.EXE": GAME, "LONGNAME1.DAT": b"1", "LONGNAME.DAT": b"2"},
            "makepatch: new/LONGNAME.DAT and old/LONGNAME1.DAT are one file on DOS, which "
            "cuts names to 8 and 3 characters; give one of them another name in new"),
    refused("makepatch refuses: a change patcher could not tell from the old release",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME[:60]},
            "makepatch: patcher could not tell old from new: its check for an applied patch "
            "passes on the old release (a patch that only cuts files shorter leaves nothing "
            "to find)"),
    # The proof runs in a dry run as in the real one.
    refused("makepatch --dry-run refuses: a change patcher could not tell from the old release",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME[:60]},
            "makepatch: patcher could not tell old from new: its check for an applied patch "
            "passes on the old release (a patch that only cuts files shorter leaves nothing "
            "to find)", args=["--dry-run"] + ARGS),
    refused("makepatch refuses: identical folders",
            {"GAME.EXE": GAME, "SUB": DIR, "SUB/E": b""},
            {"GAME.EXE": GAME, "SUB": DIR, "SUB/E": b""},
            "makepatch: old and new hold the same files: there is nothing to patch"),
    refused("makepatch refuses: PATCH_FILE inside the old release",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
            "makepatch: old/out.pat lies inside old: the patch must be written outside both "
            "releases", args=["old", "new", "old/out.pat"]),
    refused("makepatch refuses: PATCH_FILE inside the new release, named another way",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "SUB": DIR},
            "makepatch: new/SUB/../x.pat lies inside new: the patch must be written outside "
            "both releases", args=["old", "new", "new/SUB/../x.pat"]),
    refused("makepatch refuses: an existing PATCH_FILE without --force",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
            "makepatch: out.pat exists; --force replaces it", extra={"out.pat": b"keep"}),
    refused("makepatch refuses: a PATCH_FILE that patcher would not find",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
            "makepatch: out.bin: patcher finds only patch files whose names end in \"pat\"",
            args=["old", "new", "out.bin"]),
    refused("makepatch refuses: an old release that is not there",
            {}, {"GAME.EXE": CHANGED}, "old: Could not open directory", status=-1),
    dataclasses.replace(
        refused("makepatch stops: a file of a release that cannot be read",
                {"GAME.EXE": GAME, "LEVEL.DAT": b"level"}, {"GAME.EXE": CHANGED,
                                                            "LEVEL.DAT": b"level 2"},
                "old/LEVEL.DAT: Could not open file\nold/LEVEL.DAT: Permission denied",
                status=-1, skip={"win32": "file rights are Linux's"}),
        user="nobody", modes={"old/LEVEL.DAT": 0o000}),
    # The releases fill the disk (a page each), so the patch's first write
    # finds no room; the report is of that write, not of a seek after it.
    dataclasses.replace(
        refused("makepatch stops: a full disk where PATCH_FILE is written",
                {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
                "out.pat.tmp: Could not write to file\nout.pat.tmp: No space left on device",
                status=-1),
        disk_size=2 * 4096),
    # Links are never followed, so a release holds nothing from outside it and
    # the walk meets each folder once; every such entry of both releases is
    # named, and nothing is written.
    refused("makepatch refuses: a link in NEW_DIR to a file outside it",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "LINK.DAT": Link("../secret/KEY.DAT")},
            entries_refused(["new/LINK.DAT: " + A_LINK]),
            extra={"secret/KEY.DAT": b"not for the patch"}, skip=HOST_LINKS),
    refused("makepatch refuses: a dangling link",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "LOST.DAT": Link("nowhere")},
            entries_refused(["new/LOST.DAT: " + A_LINK]), skip=HOST_LINKS),
    refused("makepatch refuses: a link to a folder, and links in both releases",
            {"GAME.EXE": GAME, "SAVES": Link("../saves"), "SUB": DIR, "SUB/UP": Link("..")},
            {"GAME.EXE": CHANGED, "MAPS": Link("../new")},
            entries_refused(["old/SAVES: " + A_LINK, "old/SUB/UP: " + A_LINK,
                             "new/MAPS: " + A_LINK]),
            extra={"saves/S1": b"a saved game"}, skip=HOST_LINKS),
    # Followed, these links would make 8 ** 8 paths to F9.
    refused("makepatch refuses: a chain of linked folders at once",
            {"GAME.EXE": GAME}, dict(CHAIN, **{"GAME.EXE": CHANGED}),
            entries_refused(["new/%s: %s" % (name, A_LINK) for name in sorted(CHAIN)
                             if isinstance(CHAIN[name], Link)]),
            skip=HOST_LINKS),
    # A player's folder unpacked from such a release keeps the link, and the
    # patch's change of LEVEL1.DAT would change LEVEL2.DAT too.
    refused("makepatch refuses: two names of one file in the old release (a hard link)",
            {"LEVEL1.DAT": GAME, "LEVEL2.DAT": Hardlink("old/LEVEL1.DAT")},
            {"LEVEL1.DAT": CHANGED, "LEVEL2.DAT": GAME},
            hard_links_refused([("old/LEVEL2.DAT", "old/LEVEL1.DAT")])),
    refused("makepatch refuses: hard links in both releases, one file of three names",
            {"GAME.EXE": GAME, "SUB": DIR, "SUB/B.DAT": Hardlink("old/GAME.EXE")},
            {"GAME.EXE": GAME, "SUB": DIR, "SUB/B.DAT": GAME, "X1": CHANGED,
             "X3": Hardlink("new/X1"), "X2": Hardlink("new/X1")},
            hard_links_refused([("old/SUB/B.DAT", "old/GAME.EXE"), ("new/X2", "new/X1"),
                                ("new/X3", "new/X1")])),
    refused("makepatch refuses: a FIFO in a release",
            {"GAME.EXE": GAME, "SUB": DIR, "SUB/PIPE": FIFO}, {"GAME.EXE": CHANGED},
            entries_refused(["old/SUB/PIPE: neither a file nor a folder; a release holds "
                             "files and folders only"]),
            skip={"win32": "a FIFO on the host's disk is nothing to Windows"}),
    refused("makepatch refuses: folders nested more than 32 deep",
            {"GAME.EXE": GAME, "/".join(["D"] * 33): DIR}, {"GAME.EXE": CHANGED},
            "makepatch: old/%s: folders nested more than 32 deep, too deep for a name that a "
            "patch holds" % "/".join(["D"] * 33)),
    refused("makepatch refuses: a command line without the three names",
            {}, {}, "makepatch: expected OLD_DIR NEW_DIR PATCH_FILE", args=["old", "new"],
            status=1),
    refused("makepatch refuses: an unknown option",
            {}, {}, "makepatch: unknown option --fast", args=["--fast"] + ARGS, status=1),
]
