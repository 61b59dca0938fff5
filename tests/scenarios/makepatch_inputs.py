"""makepatch: the names a patch may carry, the files left out with --exclude,
releases that are no originals, and the folders and files that makepatch is
given (PATCH_FILE, its temporary name, TMPDIR)."""

import dataclasses
import errno
import os

from scenario import DIR, Hardlink, Link, Scenario, add, append, inplace, patch, pattern, rename, replace

ARGS = ["old", "new", "out.pat"]
NOT_DOS = {"dos": "makepatch is not built for DOS"}
# Names the Windows build cannot see as they stand on the host's disk.
HOST_NAMES = {"win32": "the name cannot stand in a Windows folder as it does here"}
LINKS = {"win32": "a link on the host's disk is no link to Windows"}
GAME = pattern(100, 1)
CHANGED = GAME[:50] + b"!" + GAME[51:]
NOT_FOR_DOS = ("out.pat is not for DOS: it or a file it names has a name that DOS cannot hold "
               "(longer than 8.3, with more than one dot or nothing before a dot, or with a "
               "character that DOS refuses)\n")
HINT_EXCLUDE = "--exclude PATTERN leaves files out of both releases"
HINT_LONG = ("; --long-names lets through the names that only DOS refuses, in a patch that is "
             "not for DOS")


def tree(old, new):
    files = {"old/" + k: v for k, v in old.items()}
    files.update({"new/" + k: v for k, v in new.items()})
    return files


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def built(name, old, new, expected, lines, args=ARGS, unchanged=0, tail="", stderr=None,
          extra=None, skip=None, after=None):
    """makepatch writes exactly the patch `expected`, prints the lines, the
    total and then tail."""
    records = sum(len(r.data) for r in expected.records)
    total = "out.pat: %s, %s, %d bytes" % (plural(len(lines), "file"),
                                         plural(records, "data record"), expected.length())
    if unchanged:
        total += "; %s left out" % plural(unchanged, "unchanged file")
    files = tree(old, new)
    files.update(extra or {})
    return Scenario(name, "makepatch", files=files, args=args,
                    stdout="".join(line + "\n" for line in lines) + total + "\n" + tail,
                    stderr=stderr, after=dict({"out.pat": expected}, **(after or {})),
                    skip=dict(NOT_DOS, **(skip or {})))


def through_linked_folders(scenario):
    """The scenario with TMPDIR the link tmplink and the patch written through
    outlink: the patch must stand in outreal, and tmpreal be left empty."""
    written = scenario.after.pop("out.pat")
    return dataclasses.replace(
        scenario, stdout=scenario.stdout.replace("out.pat: ", "outlink/out.pat: "),
        after=dict(scenario.after, **{"outreal/out.pat": written}), env={"TMPDIR": "tmplink"})


def refused(name, old, new, stderr, args=ARGS, status=1, extra=None, skip=None, env=None):
    files = tree(old, new)
    files.update(extra or {})
    return Scenario(name, "makepatch", files=files, args=args, stderr=stderr, status=status,
                    env=env or {}, skip=dict(NOT_DOS, **(skip or {})))


def summary(count, long_names_would_do):
    return ("makepatch: %s refused: a patch carries only names that patcher creates as that "
            "same file on DOS, Windows and Linux (%s%s)"
            % (plural(count, "name"), HINT_EXCLUDE, HINT_LONG if long_names_would_do else ""))


def shape(reason):
    return "not every patcher creates this name as that file (%s)" % reason


# A file added under each name: what makepatch says of it by default, and
# whether --long-names lets it through (it is refused the same otherwise).
# None: the name is taken by default.
NAME_CASES = [
    ("LEVEL1.DAT.BAK", shape("more than one dot"), True),
    ("A.B.C", shape("more than one dot"), True),
    ("LONGNAME12.DAT", shape("longer than 8.3"), True),
    # DOS would cut it to the kit's own configuration file.
    ("N2.CFG~", shape("longer than 8.3"), True),
    # Windows, and so PATCHER.EXE, takes these characters in a long name,
    # and a blank anywhere but at the end.
    ("[1].DAT", shape("a character that DOS refuses"), True),
    ("A;B.DAT", shape("a character that DOS refuses"), True),
    ("A=B.DAT", shape("a character that DOS refuses"), True),
    ("A,B.DAT", shape("a character that DOS refuses"), True),
    ("A+B.DAT", shape("a character that DOS refuses"), True),
    ("A B.DAT", shape("a character that DOS refuses"), True),
    ("AB .DAT", shape("a character that DOS refuses"), True),
    ("A.DAT ", shape("a dot or blank at the end"), False),
    ("A.DAT.", shape("a dot or blank at the end"), False),
    (".DS_Store", shape("an empty name before a dot"), True),
    ("A|B.DAT", shape("a character that Windows refuses"), False),
    ("CAF\u00c9.DAT", shape("not ASCII"), False),
    ("CONOUT$", "patcher refuses this name (name of a device)", False),
    ("conin$.dat", "patcher refuses this name (name of a device)", False),
    ("readme.txt", None, True),
    ("$#%&'()@.^`~", None, True),
]
# Names that the Windows build meets differently on the host's disk: in
# another code page, or as a device.
WINDOWS_SEES_OTHERWISE = {"CAF\u00c9.DAT", "CONOUT$", "conin$.dat", "A.DAT ", "A.DAT.",
                          "A|B.DAT"}


def name_scenarios():
    out = []
    for name, fault, long_ok in NAME_CASES:
        skip = HOST_NAMES if name in WINDOWS_SEES_OTHERWISE else None
        expected = patch(add(name, append(0, b"x")))
        for long_names in (False, True):
            label = "makepatch names: %r%s" % (name, " with --long-names" if long_names else "")
            args = (["--long-names"] if long_names else []) + ARGS
            old = {"GAME.EXE": GAME}
            new = {"GAME.EXE": GAME, name: b"x"}
            if fault is None or (long_names and long_ok):
                tail = NOT_FOR_DOS if fault is not None else ""
                out.append(built(label, old, new, expected, ["%s: added with 1 data record" % name],
                                 args=args, unchanged=1, tail=tail, skip=skip))
            else:
                # The bytes of the name on the disk, as the runner compares them.
                shown = name.encode("utf-8").decode("latin-1")
                out.append(refused(label, old, new, "makepatch: new/%s: %s" % (shown, fault),
                                   args=args, skip=skip))
    return out


LEVEL = pattern(50, 2)

SCENARIOS = name_scenarios() + [
    # Every name refused is listed, in the order of the names, then the total.
    refused("makepatch names: all names refused are listed",
            {"GAME.EXE": GAME}, {"GAME.EXE": GAME, "A.B.C": b"1", "LONGNAME12.DAT": b"2",
                                 "[1].DAT": b"3"},
            "makepatch: new/A.B.C: %s\nmakepatch: new/LONGNAME12.DAT: %s\n"
            "makepatch: new/[1].DAT: %s\n%s"
            % (shape("more than one dot"), shape("longer than 8.3"),
               shape("a character that DOS refuses"), summary(3, True))),
    refused("makepatch names: a name of a subfolder is checked part by part",
            {"GAME.EXE": GAME, "SAVEGAMES": DIR}, {"GAME.EXE": GAME, "SAVEGAMES": DIR,
                                                   "SAVEGAMES/S1": b"s"},
            "makepatch: new/SAVEGAMES/S1: %s\n%s" % (shape("longer than 8.3"), summary(1, True))),
    refused("makepatch names: the old name of a renamed file",
            {"GAME.EXE": GAME, "ITEMS.V1.DAT": LEVEL}, {"GAME.EXE": GAME, "ITEMS.DAT": LEVEL},
            "makepatch: old/ITEMS.V1.DAT: %s" % shape("more than one dot")),
    # Files equal in both are carried by no record: their names do not matter.
    built("makepatch names: a name the patch does not carry",
          {"GAME.EXE": GAME, ".DS_Store": b"d"}, {"GAME.EXE": CHANGED, ".DS_Store": b"d"},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"], unchanged=1),
    refused("makepatch names: PATCH_FILE longer than 8.3",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
            "makepatch: upgrade12.pat: %s" % shape("longer than 8.3"),
            args=["old", "new", "upgrade12.pat"]),
    Scenario("makepatch names: PATCH_FILE longer than 8.3 with --long-names", "makepatch",
             files=tree({"GAME.EXE": GAME}, {"GAME.EXE": CHANGED}),
             args=["--long-names", "old", "new", "upgrade12.pat"],
             stdout="GAME.EXE: patched in place with 1 data record\n"
                    "upgrade12.pat: 1 file, 1 data record, 162 bytes\n"
                    + NOT_FOR_DOS.replace("out.pat", "upgrade12.pat"),
             after={"upgrade12.pat": patch(inplace("GAME.EXE", GAME,
                                                   replace(50, GAME[50:51], CHANGED[50:51])))},
             skip=NOT_DOS),
    Scenario("makepatch names: PATCH_FILE with a blank, with --long-names", "makepatch",
             files=tree({"GAME.EXE": GAME}, {"GAME.EXE": CHANGED}),
             args=["--long-names", "old", "new", "N2 UP.pat"],
             stdout="GAME.EXE: patched in place with 1 data record\n"
                    "N2 UP.pat: 1 file, 1 data record, 162 bytes\n"
                    + NOT_FOR_DOS.replace("out.pat", "N2 UP.pat"),
             after={"N2 UP.pat": patch(inplace("GAME.EXE", GAME,
                                               replace(50, GAME[50:51], CHANGED[50:51])))},
             skip=NOT_DOS),
    refused("makepatch names: PATCH_FILE named as a device",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
            "makepatch: Aux.pat: patcher refuses this name (name of a device)",
            args=["--long-names", "old", "new", "Aux.pat"]),

    # --exclude: junk left out of both releases, folders with what they hold,
    # case ignored, "*" within one part of a name.
    built("makepatch --exclude: files and folders left out of both releases",
          {"GAME.EXE": GAME, ".DS_Store": b"old junk", "MAPS": DIR, "MAPS/M1": LEVEL},
          {"GAME.EXE": CHANGED, "N2.CFG~": b"backup", "M2.BAK": b"2", "MAPS": DIR,
           "MAPS/M1": LEVEL, "MAPS/M1.BAK": b"1", "MAPS/.DS_Store": b"junk", "TMP": DIR,
           "TMP/DEEP": DIR, "TMP/DEEP/X": b"x"},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51])),
                add("MAPS/M1.BAK", append(0, b"1"))),
          ["GAME.EXE: patched in place with 1 data record",
           "MAPS/M1.BAK: added with 1 data record"],
          args=["--exclude", ".ds_store", "--exclude=n2.cfg?", "--exclude", "m*.bak",
                "--exclude", "maps/.DS_Store", "--exclude", "tmp"] + ARGS,
          unchanged=1,
          tail="out.pat: --exclude left out 1 file of old and 4 of new\n"),
    built("makepatch --exclude: \"**/\" matches at any depth, the top too",
          {"GAME.EXE": GAME, ".DS_Store": b"old junk", "MAPS": DIR, "MAPS/SUB": DIR,
           "MAPS/SUB/.DS_Store": b"old"},
          {"GAME.EXE": CHANGED, ".DS_Store": b"new junk", "MAPS": DIR, "MAPS/.DS_Store": b"m",
           "MAPS/SUB": DIR, "MAPS/SUB/.DS_Store": b"new"},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          args=["--exclude", "**/.DS_Store"] + ARGS,
          tail="out.pat: --exclude left out 2 files of old and 3 of new\n"),
    # A mistyped pattern would let through what it was meant to leave out:
    # each that matches nothing is named, and the patch is written.
    built("makepatch --exclude: a warning names each pattern that matches nothing",
          {"GAME.EXE": GAME, "MAPS": DIR}, {"GAME.EXE": CHANGED, "MAPS": DIR, "MAPS/M1.BAK": b"1"},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          args=["--exclude", "*.bak", "--exclude", "maps/*.bak", "--exclude", "MAPS/**/*.TMP",
                "--exclude", "maps/*.ba"] + ARGS,
          stderr="\n".join("makepatch: warning: --exclude %s matches no file or folder of old or "
                           "new (a mistyped pattern lets through what it was meant to leave out)"
                           % pattern for pattern in ("*.bak", "MAPS/**/*.TMP", "maps/*.ba")),
          tail="out.pat: --exclude left out 0 files of old and 1 of new\n"),

    # Names of one file that no patcher reaches twice: one left out, or one
    # in the other release or outside both. Nothing written changes the
    # file under its other names (they are compared after the run).
    built("makepatch --exclude: one of two names of a file left out",
          {"GAME.EXE": GAME, "SAVE.BAK": Hardlink("old/GAME.EXE")}, {"GAME.EXE": CHANGED},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          args=["--exclude", "*.bak"] + ARGS,
          tail="out.pat: --exclude left out 1 file of old and 0 of new\n"),
    built("makepatch: a file's other names in the other release or outside both",
          {"GAME.EXE": GAME, "DATA.DAT": LEVEL},
          {"GAME.EXE": CHANGED, "DATA.DAT": Hardlink("old/DATA.DAT")},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"], unchanged=1,
          extra={"backup/GAME.EXE": Hardlink("old/GAME.EXE")}),
    built("makepatch: a second name of a release's file at the temporary name is passed over",
          {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          extra={"out.pat.tmp": Hardlink("old/GAME.EXE")}),
    built("makepatch --force: a PATCH_FILE that names a release's file is replaced, not written",
          {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          args=["--force"] + ARGS, extra={"out.pat": Hardlink("old/GAME.EXE")}),

    # Releases that are no originals.
    refused("makepatch refuses: a patch file in the old release",
            {"GAME.EXE": GAME, "01.pat": b"an applied patch"}, {"GAME.EXE": CHANGED},
            "makepatch: old/01.pat: patcher reads every file at the top of the game's folder "
            "whose name ends in \"pat\" as a patch; old must be the original release, with no "
            "patch file in it"),
    refused("makepatch refuses: a data file named like a patch in both releases",
            {"GAME.EXE": GAME, "PIANO.PAT": b"notes"}, {"GAME.EXE": CHANGED, "PIANO.PAT": b"notes"},
            "makepatch: old/PIANO.PAT: patcher reads every file at the top of the game's folder "
            "whose name ends in \"pat\" as a patch; old must be the original release, with no "
            "patch file in it"),
    refused("makepatch refuses: a folder named like a patch in the new release",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "SND.PAT": DIR},
            "makepatch: new/SND.PAT: patcher would take a new folder whose name ends in \"pat\" "
            "for a patch file"),
    refused("makepatch refuses: the intent file in the old release",
            {"GAME.EXE": GAME, "patcher.run": b"apply 1 0 01.PAT\r\n"}, {"GAME.EXE": CHANGED},
            "makepatch: old/patcher.run: patcher takes a file of this name for its intent file, "
            "the record of a run that it must finish; a release cannot hold one"),
    refused("makepatch refuses: the intent file's draft in the new release",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "PATCHER.TMP": b"draft"},
            "makepatch: new/PATCHER.TMP: patcher takes a file of this name for its intent file, "
            "the record of a run that it must finish; a release cannot hold one"),
    # --exclude leaves files out of the patch, not out of the players'
    # folders: what a release may hold is checked on the whole release.
    refused("makepatch --exclude refuses: a patch file left out of the old release",
            {"GAME.EXE": GAME, "01.pat": b"an applied patch"}, {"GAME.EXE": CHANGED},
            "makepatch: old/01.pat: patcher reads every file at the top of the game's folder "
            "whose name ends in \"pat\" as a patch; old must be the original release, with no "
            "patch file in it", args=["--exclude", "*.pat"] + ARGS),
    refused("makepatch --exclude refuses: the intent file left out of the new release",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "PATCHER.RUN": b"apply 1 0 01.PAT\r\n"},
            "makepatch: new/PATCHER.RUN: patcher takes a file of this name for its intent file, "
            "the record of a run that it must finish; a release cannot hold one",
            args=["--exclude", "patcher.*"] + ARGS),
    refused("makepatch --exclude refuses: a symbolic link left out",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "SAVES": Link("../saves")},
            "makepatch: new/SAVES: a symbolic link; a release holds files and folders only",
            args=["--exclude", "saves"] + ARGS, skip=LINKS),
    refused("makepatch --exclude refuses: a folder named like a patch left out",
            {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED, "SND.PAT": DIR, "SND.PAT/S1": b"s"},
            "makepatch: new/SND.PAT: patcher would take a new folder whose name ends in \"pat\" "
            "for a patch file", args=["--exclude=snd.pat"] + ARGS),
    # Files that the game writes while it is played: a warning, and the
    # patch is written.
    built("makepatch: a warning names the files that the game writes",
          {"PLAYER": GAME, "MAPX10": LEVEL, "MAPX50": LEVEL, "MONG00": LEVEL},
          {"PLAYER": CHANGED, "MAPX10": LEVEL[:-1] + b"!", "MAPX50": LEVEL[:-1] + b"!",
           "MONG00": LEVEL[:-1] + b"!", "n2.cfg": b"\0\0\1\2\0\0\0\0"},
          patch(inplace("MAPX10", LEVEL, replace(49, LEVEL[49:], b"!")),
                inplace("MAPX50", LEVEL, replace(49, LEVEL[49:], b"!")),
                inplace("MONG00", LEVEL, replace(49, LEVEL[49:], b"!")),
                inplace("PLAYER", GAME, replace(50, GAME[50:51], CHANGED[50:51])),
                add("n2.cfg", append(0, b"\0\0\1\2\0\0\0\0"))),
          ["MAPX10: patched in place with 1 data record",
           "MAPX50: patched in place with 1 data record",
           "MONG00: patched in place with 1 data record",
           "PLAYER: patched in place with 1 data record",
           "n2.cfg: added with 1 data record"],
          stderr="makepatch: warning: the patch changes MAPX10, PLAYER, n2.cfg, which the game "
                 "writes as it is played: patcher refuses this patch on any folder where the "
                 "game has been played"),

    # A file of the name of one of the kit's own: a warning for each release
    # that holds one, and the patch is written.
    built("makepatch: a warning names the files that have the names of the kit's",
          {"GAME.EXE": GAME, "n2kit.txt": b"the game's notes"},
          {"GAME.EXE": CHANGED, "n2kit.txt": b"the game's notes", "PATCHER.EXE": b"MZ tool"},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51])),
                add("PATCHER.EXE", append(0, b"MZ tool"))),
          ["GAME.EXE: patched in place with 1 data record",
           "PATCHER.EXE: added with 1 data record"], unchanged=1,
          stderr="\n".join("makepatch: warning: %s has the name of one of the upgrade kit's "
                           "files, which a player who unpacks the kit into the game's folder "
                           "puts in its place" % path
                           for path in ("old/n2kit.txt", "new/PATCHER.EXE", "new/n2kit.txt"))),

    # The folders and files makepatch is given.
    refused("makepatch refuses: NEW_DIR inside OLD_DIR",
            {"GAME.EXE": GAME, "new": DIR, "new/GAME.EXE": CHANGED}, {},
            "makepatch: old/new lies inside old: the two releases must be folders apart, "
            "neither inside the other", args=["old", "old/new", "out.pat"]),
    refused("makepatch refuses: OLD_DIR inside NEW_DIR",
            {}, {"GAME.EXE": CHANGED, "old": DIR, "old/GAME.EXE": GAME},
            "makepatch: new/old lies inside new: the two releases must be folders apart, "
            "neither inside the other", args=["new/old", "new", "out.pat"]),
    refused("makepatch refuses: OLD_DIR and NEW_DIR one folder",
            {"GAME.EXE": GAME}, {},
            "makepatch: old and old/. are one folder: there is nothing to patch",
            args=["old", "old/.", "out.pat"]),
    refused("makepatch refuses: PATCH_FILE in a folder that is a link into the old release",
            {"GAME.EXE": GAME, "SUB": DIR}, {"GAME.EXE": CHANGED},
            "makepatch: into/x.pat lies inside old: the patch must be written outside both "
            "releases", args=["old", "new", "into/x.pat"], extra={"into": Link("old/SUB")},
            skip=LINKS),
    # Wine, like Windows, gives "oldrelease" the short name OLDR~TE0.
    refused("makepatch refuses: PATCH_FILE inside OLD_DIR through a short name",
            {}, {"GAME.EXE": CHANGED},
            "makepatch: OLDR~TE0\\x.pat lies inside oldrelease: the patch must be written "
            "outside both releases", args=["oldrelease", "new", "OLDR~TE0\\x.pat"],
            extra={"oldrelease/GAME.EXE": GAME},
            skip={t: "short names are Windows' own" for t in ("host", "linux-i386")}),
    # A link where the temporary patch would be written, leading nowhere
    # (here: into the old release): passed over, never followed.
    built("makepatch: a dangling link at the temporary name is not followed",
          {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          extra={"out.pat.tmp": Link("old/STOLEN.PAT")}, skip=LINKS),
    # The folders named on the command line may be links (only what lies below
    # them must not be); TMPDIR and PATCH_FILE's folder are taken at their real
    # place, so that no path below them that is written passes a link.
    built("makepatch: OLD_DIR and NEW_DIR reached through links",
          {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
          patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
          ["GAME.EXE: patched in place with 1 data record"],
          args=["oldlink", "newlink", "out.pat"],
          extra={"oldlink": Link("old"), "newlink": Link("new")}, skip=LINKS),
    through_linked_folders(
        built("makepatch: TMPDIR and PATCH_FILE's folder reached through links",
              {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
              patch(inplace("GAME.EXE", GAME, replace(50, GAME[50:51], CHANGED[50:51]))),
              ["GAME.EXE: patched in place with 1 data record"],
              args=["old", "new", "outlink/out.pat"],
              extra={"tmplink": Link("tmpreal"), "tmpreal": DIR, "outlink": Link("outreal"),
                     "outreal": DIR},
              skip={"win32": "the Windows build takes no TMPDIR, and a link on the host's "
                             "disk is no link to Windows"})),
    # A trailing dot is dropped by DOS and Windows; that is no difference of
    # case.
    refused("makepatch refuses: a new name that a name with a trailing dot reaches",
            {"GAME.EXE": GAME, "README.TXT.": b"r"},
            {"GAME.EXE": GAME, "README.TXT.": b"r", "README.TXT": b"new"},
            "makepatch: new/README.TXT and old/README.TXT. are one file on DOS and Windows, "
            "which drop the dots and blanks at the end of a name; give one of them another name "
            "in new", skip=HOST_NAMES),
]


def unusable_temporary_folder():
    """A TMPDIR in which no folder can be made, and the system's reason."""
    try:
        os.mkdir("/sys/makepatch-probe")
    except OSError as error:
        return "/sys", os.strerror(error.errno)
    os.rmdir("/sys/makepatch-probe")
    return None, None


TEMP, REASON = unusable_temporary_folder()
if TEMP is not None and REASON != os.strerror(errno.ENOENT):
    SCENARIOS.append(refused(
        "makepatch refuses: a TMPDIR in which no folder can be made, with the system's reason",
        {"GAME.EXE": GAME}, {"GAME.EXE": CHANGED},
        "%s: Could not make folder\n%s: %s" % (TEMP, TEMP, REASON), status=-1,
        env={"TMPDIR": TEMP}, skip={"win32": "the Windows build takes no TMPDIR"}))
