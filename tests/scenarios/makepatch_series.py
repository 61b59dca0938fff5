"""makepatch --older: a patch for a series of releases, built against the
original like the patches already published. The records that tell the new
patch from an older one, the summary that names them, and the series that
are refused. That a player's folder in each state of a series reaches the
new release is proved by makepatch_property.py with every patcher build."""

import dataclasses

from scenario import (Scenario, inplace, patch, pattern, rename, replace, truncate, append,
                      datarec)

NOT_DOS = {"dos": "makepatch is not built for DOS"}

GAME = pattern(200, 1)
LEVEL = pattern(50, 2)
ITEMS = pattern(80, 3)


def changed(data, *spots, by=0xFF):
    out = bytearray(data)
    for spot in spots:
        out[spot] ^= by
    return bytes(out)


FIXED = changed(GAME, 10)            # 1.1's fix, kept by 1.2
LEVEL_11 = changed(LEVEL, 20)        # 1.1's change of LEVEL1.DAT, taken back by 1.2
FIX = replace(10, GAME[10:11], FIXED[10:11])
P11 = patch(inplace("LEVEL1.DAT", LEVEL, replace(20, LEVEL[20:21], LEVEL_11[20:21])),
            inplace("N2.EXE", GAME, FIX))
OLD = {"N2.EXE": GAME, "LEVEL1.DAT": LEVEL}
NEW = {"N2.EXE": FIXED, "LEVEL1.DAT": LEVEL}


def tree(old, new, older):
    files = {"old/" + k: v for k, v in old.items()}
    files.update({"new/" + k: v for k, v in new.items()})
    files.update(older)
    return files


def older_args(older, name="02.PAT"):
    args = []
    for patch_name in older:
        args += ["--older", patch_name]
    return args + ["old", "new", name]


def built(title, old, new, older, expected, lines, stderr=None, unchanged=""):
    """makepatch writes exactly `expected` as 02.PAT and prints the lines and
    the total."""
    records = sum(len(r.data) for r in expected.records)
    files = len(expected.records)
    total = "02.PAT: %d file%s, %d data record%s, %d bytes%s\n" % (
        files, "" if files == 1 else "s", records, "" if records == 1 else "s",
        expected.length(), unchanged)
    return Scenario(title, "makepatch", files=tree(old, new, older), args=older_args(older),
                    stdout="".join(line + "\n" for line in lines) + total, stderr=stderr,
                    after={"02.PAT": expected}, skip=NOT_DOS)


def refused(title, old, new, older, stderr, args=None):
    return Scenario(title, "makepatch", files=tree(old, new, older),
                    args=args or older_args(older), stderr=stderr, status=1, skip=NOT_DOS)


SAME_LEVEL = replace(20, LEVEL[20:21], LEVEL[20:21])

SCENARIOS = [
    # The series of the issue: all that 1.2 changes, 1.1 changed the same way.
    built("makepatch --older: a byte that the older release changed and the new one keeps",
          OLD, NEW, {"01.PAT": P11},
          patch(inplace("LEVEL1.DAT", LEVEL, SAME_LEVEL), inplace("N2.EXE", GAME, FIX)),
          ["LEVEL1.DAT: unchanged, named for the series with 1 data record",
           "N2.EXE: patched in place with 1 data record",
           "LEVEL1.DAT: a replace record of its own byte at offset 20 tells this patch from "
           "01.PAT"]),
    # In a file that the new patch changes too, the mark joins a record close by.
    built("makepatch --older: the mark joins the record of a change close to it",
          {"N2.EXE": GAME}, {"N2.EXE": FIXED},
          {"01.PAT": patch(inplace("N2.EXE", GAME,
                                   replace(10, GAME[10:16], changed(GAME, 10, 15)[10:16])))},
          patch(inplace("N2.EXE", GAME, replace(10, GAME[10:16], FIXED[10:16]))),
          ["N2.EXE: patched in place with 1 data record",
           "N2.EXE: a replace record of its own byte at offset 15 tells this patch from "
           "01.PAT"]),
    built("makepatch --older: a file that the older patch renamed away",
          {"N2.EXE": GAME, "ITEMS.DAT": ITEMS}, {"N2.EXE": FIXED, "ITEMS.DAT": ITEMS},
          {"01.PAT": patch(rename("ITEMS.DAT", "ITEMS2.DAT", ITEMS), inplace("N2.EXE", GAME, FIX))},
          patch(inplace("ITEMS.DAT", ITEMS), inplace("N2.EXE", GAME, FIX)),
          ["ITEMS.DAT: unchanged, named for the series with 0 data records",
           "N2.EXE: patched in place with 1 data record",
           "ITEMS.DAT: an in-place record without data tells this patch from 01.PAT, which "
           "renames the file away"]),
    # patcher's check finds no byte where the older patch cut the file.
    built("makepatch --older: a byte that the older patch cut off",
          OLD, NEW, {"01.PAT": patch(inplace("LEVEL1.DAT", LEVEL, truncate(40, LEVEL[40:])),
                                     inplace("N2.EXE", GAME, FIX))},
          patch(inplace("LEVEL1.DAT", LEVEL, replace(40, LEVEL[40:41], LEVEL[40:41])),
                inplace("N2.EXE", GAME, FIX)),
          ["LEVEL1.DAT: unchanged, named for the series with 1 data record",
           "N2.EXE: patched in place with 1 data record",
           "LEVEL1.DAT: a replace record of its own byte at offset 40 tells this patch from "
           "01.PAT"]),
    built("makepatch --older: one mark tells the patch from two older ones",
          OLD, NEW,
          {"01.PAT": P11,
           "01A.PAT": patch(inplace("LEVEL1.DAT", LEVEL,
                                    replace(20, LEVEL[20:21], changed(LEVEL, 20, by=1)[20:21])),
                            inplace("N2.EXE", GAME, FIX))},
          patch(inplace("LEVEL1.DAT", LEVEL, SAME_LEVEL), inplace("N2.EXE", GAME, FIX)),
          ["LEVEL1.DAT: unchanged, named for the series with 1 data record",
           "N2.EXE: patched in place with 1 data record",
           "LEVEL1.DAT: a replace record of its own byte at offset 20 tells this patch from "
           "01.PAT, 01A.PAT"]),
    # The new patch needs no mark; the older ones are broken among themselves.
    built("makepatch --older: two older patches that patcher cannot tell apart",
          OLD, {"N2.EXE": changed(FIXED, 50), "LEVEL1.DAT": LEVEL},
          {"01.PAT": P11, "01A.PAT": patch(inplace("N2.EXE", GAME, FIX))},
          patch(inplace("N2.EXE", GAME, replace(10, GAME[10:11], FIXED[10:11]),
                        replace(50, GAME[50:51], changed(GAME, 50)[50:51]))),
          ["N2.EXE: patched in place with 2 data records"],
          stderr="makepatch: warning: the older patches 01.PAT and 01A.PAT cannot be told "
                 "apart: where 01.PAT is applied, patcher takes 01A.PAT for the applied patch; "
                 "players who applied 01.PAT must delete 01A.PAT before they run patcher",
          unchanged="; 1 unchanged file left out"),
    # An older patch that only cuts: patcher finds it applied on any folder.
    built("makepatch --older: an older patch that looks applied on the original release",
          OLD, NEW, {"01.PAT": patch(inplace("LEVEL1.DAT", LEVEL, truncate(40, LEVEL[40:])))},
          patch(inplace("N2.EXE", GAME, FIX)),
          ["N2.EXE: patched in place with 1 data record"],
          stderr="makepatch: warning: the older patch 01.PAT looks applied on old itself; "
                 "players who applied no patch must delete it before they run patcher",
          unchanged="; 1 unchanged file left out"),

    # 1.2 only cuts back growth that 1.1 added: nothing can tell 1.2's patch
    # from 1.1's where that stands.
    refused("makepatch --older refuses: a series that no record can tell apart",
            OLD, {"N2.EXE": FIXED, "LEVEL1.DAT": LEVEL + b"grown"},
            {"01.PAT": patch(inplace("LEVEL1.DAT", LEVEL, append(50, b"grown, then more")),
                             inplace("N2.EXE", GAME, FIX))},
            "makepatch: with 01.PAT applied, patcher would take 02.PAT for applied (all that it "
            "changes, 01.PAT changes the same way), and the format has no record that tells "
            "them apart: 01.PAT changes no byte that new keeps as in old and renames away no "
            "file that new keeps; players who applied 01.PAT could never reach new"),
    refused("makepatch --older refuses: a name that sorts before the older one byte for byte",
            OLD, NEW, {"n2up11.pat": P11},
            "makepatch: N2UP12.PAT must sort after the older patch n2up11.pat byte for byte, as "
            "patcher compares names (upper-case letters before lower-case ones), or patcher "
            "takes n2up11.pat for the latest",
            args=["--older", "n2up11.pat", "old", "new", "N2UP12.PAT"]),
    refused("makepatch --older refuses: a name that sorts before the older one upper-cased",
            OLD, NEW, {"N2UP11.PAT": P11},
            "makepatch: n2up10.pat must sort after the older patch N2UP11.PAT also when both "
            "are upper-cased, as DOS shows names, or patcher on DOS takes N2UP11.PAT for the "
            "latest",
            args=["--older", "N2UP11.PAT", "old", "new", "n2up10.pat"]),
    refused("makepatch --older refuses: the name of the older patch",
            OLD, NEW, {"pub/01.PAT": P11},
            "makepatch: 01.PAT must sort after the older patch 01.PAT byte for byte, as "
            "patcher compares names (upper-case letters before lower-case ones), or patcher "
            "takes 01.PAT for the latest",
            args=["--older", "pub/01.PAT", "old", "new", "01.PAT"]),
    refused("makepatch --older refuses: an older patch that does not apply to OLD_DIR",
            {"N2.EXE": GAME, "LEVEL1.DAT": changed(LEVEL, 20, by=1)}, NEW, {"01.PAT": P11},
            "makepatch: 01.PAT (--older) does not apply to old, so it is not of this series "
            "(is_patch_unapplied: file 'old/LEVEL1.DAT' unexpected data at offset 20)"),
    refused("makepatch --older refuses: a file that is not a patch",
            OLD, NEW, {"01.PAT": b"notes, not a patch"},
            "makepatch: 01.PAT (--older) is not a patch file"),
    refused("makepatch --older refuses: a name that patcher does not take for a patch",
            OLD, NEW, {"01.UPG": P11},
            "makepatch: 01.UPG (--older): patcher finds only patch files whose names end in "
            "\"pat\""),
    refused("makepatch --older refuses: a patch that patcher refuses",
            OLD, NEW, {"01.PAT": patch(inplace("N2.EXE", GAME, datarec(7, 10, 1, b"x")))},
            "makepatch: 01.PAT (--older): patcher refuses it; the patch tool's last words: "
            "Malformed patchfile 01.PAT at offset 144: data record type 7"),
    refused("makepatch --older refuses: one older patch given twice",
            OLD, NEW, {"01.PAT": P11},
            "makepatch: the older patches 01.PAT and ./01.PAT have one name in the game's "
            "folder; players keep only one of them",
            args=["--older", "01.PAT", "--older", "./01.PAT", "old", "new", "02.PAT"]),
    # Players who applied 01.PAT hold LEVEL1.DAT as it made it, and the
    # upgrade takes that back: a patch that leaves the file out could not say
    # what it becomes.
    refused("makepatch --older refuses: an older patch that names a file --exclude leaves out",
            OLD, NEW, {"01.PAT": P11},
            "makepatch: 01.PAT (--older) names LEVEL1.DAT, which --exclude leaves out: an "
            "upgrade takes back what 01.PAT did to it, so this patch must say what it becomes",
            args=["--exclude", "level?.dat"] + older_args(["01.PAT"])),
    refused("makepatch --older refuses: the option without its patch",
            OLD, NEW, {}, "makepatch: --older needs a patch file",
            args=["old", "new", "02.PAT", "--older"]),
    refused("makepatch --older= refuses: the option without its patch",
            OLD, NEW, {}, "makepatch: --older needs a patch file",
            args=["--older=", "old", "new", "02.PAT"]),
]
# --older=FILE, as --exclude=PATTERN, is --older FILE.
SCENARIOS.append(dataclasses.replace(
    SCENARIOS[0], name="makepatch --older=FILE: as --older FILE",
    args=["--older=01.PAT"] + SCENARIOS[0].args[2:]))


def dry_run(scenario):
    """The scenario with --dry-run: the same lines, total (marked as not
    written), standard error and status, and no patch file left."""
    stdout = scenario.stdout
    if stdout:
        stdout = stdout[:-1] + "; not written (--dry-run)\n"
    return dataclasses.replace(scenario, name=scenario.name + ", with --dry-run",
                               args=["--dry-run"] + scenario.args, stdout=stdout, after={})


# A dry run marks and proves the series as the real run does: every case
# above, built or refused, comes out the same.
SCENARIOS += [dry_run(scenario) for scenario in SCENARIOS]
