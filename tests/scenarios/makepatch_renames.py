"""makepatch: the pairs of releases that only renames with data records
express. patcher deletes no file, and its check before an apply finds
every name that a rename, copy or add gives taken if the folder holds it:
so an old file that the new release lacks is renamed onto a name that only
the new release has, with the data records that make that file, whatever
adding it would cost, and names that both releases hold are patched in
place. Each patch is built by makepatch and applied and removed by patcher
of every build. The refusals are what no patch can do."""

from scenario import (Scenario, add, append, asked_to_apply, asked_to_remove, inplace, patch,
                      pattern, rename, replace, truncate)

NOT_DOS = {"dos": "makepatch is not built for DOS"}
# Names the Windows build cannot see as they stand on the host's disk.
HOST_NAMES = {"win32": "the name cannot stand in a Windows folder"}

# 3,000 bytes of items; the new release's ITEMS2.DAT holds its first 746.
ITEMS = pattern(3000, 6)
# Contents that differ in every byte: one replace record turns one into
# another.
LA, LB, LC = b"a" * 20, b"b" * 20, b"c" * 20
GAME = pattern(100, 1)
KEPT_JUNK = patch(inplace("A.DAT", LA, replace(0, LA, LB)), add("NEW.DAT", append(0, LC)))

APPLY_HEAD = asked_to_apply("UP.PAT")
REMOVE_HEAD = asked_to_remove("UP.PAT")
WORDS = {0: "replacing", 1: "appending", 2: "truncating"}


def name_of(field):
    return field.decode("latin-1")


def walk_lines(the_patch, removal):
    """What patcher prints for each record as it applies or removes it."""
    out = ""
    for record in the_patch.records:
        src, dst = name_of(record.src), name_of(record.dst)
        if removal:
            out += {0: "unpatching file %s\n" % src,
                    1: "deleting copied file %s (from %s)\n" % (dst, src),
                    2: "renaming file %s -> %s\n" % (dst, src),
                    3: "deleting added file %s\n" % dst}[record.type]
        else:
            out += {0: "patching file %s\n" % src, 1: "copying file %s -> %s\n" % (src, dst),
                    2: "renaming file %s -> %s\n" % (src, dst),
                    3: "adding file %s\n" % dst}[record.type]
        if removal and record.type in (1, 3):
            continue
        for data in record.data:
            out += " -> %s%s %d bytes at offset %d\n" % (
                "un" if removal else "", WORDS[data.type], data.size, data.offset)
    return out


def cases(title, old, new, expected, lines, args=(), kept=()):
    """makepatch writes exactly `expected` for the two releases and prints
    the lines and the total; patcher of every build applies it to the old
    release, giving the new one (and the kept files), and removes it again."""
    records = sum(len(r.data) for r in expected.records)
    files = len(expected.records)
    total = "UP.PAT: %d file%s, %d data record%s, %d bytes" % (
        files, "" if files == 1 else "s", records, "" if records == 1 else "s", expected.length())
    unchanged = sum(1 for k, v in new.items() if old.get(k) == v)
    if unchanged:
        total += "; %d unchanged file%s left out" % (unchanged, "" if unchanged == 1 else "s")
    folder = {"old/" + k: v for k, v in old.items()}
    folder.update({"new/" + k: v for k, v in new.items()})
    applied = dict(new, **{k: old[k] for k in kept})
    gone = {k: None for k in old if k not in applied}
    return [
        Scenario("makepatch: " + title, "makepatch", files=folder,
                 args=list(args) + ["old", "new", "UP.PAT"],
                 stdout="".join(line + "\n" for line in lines) + total + "\n",
                 after={"UP.PAT": expected}, skip=NOT_DOS),
        Scenario("patcher applies makepatch's patch: " + title, "patcher",
                 files=dict(old, **{"UP.PAT": expected}), stdin="y\n",
                 stdout=APPLY_HEAD + walk_lines(expected, False),
                 after=dict({k: v for k, v in applied.items() if old.get(k) != v}, **gone)),
        Scenario("patcher removes makepatch's patch: " + title, "patcher",
                 files=dict(applied, **{"UP.PAT": expected}), stdin="y\n",
                 stdout=REMOVE_HEAD + walk_lines(expected, True),
                 after=dict({k: v for k, v in old.items() if applied.get(k) != v},
                            **{k: None for k in applied if k not in old})),
    ]


def refused(title, old, new, stderr, args=(), skip=None):
    folder = {"old/" + k: v for k, v in old.items()}
    folder.update({"new/" + k: v for k, v in new.items()})
    return Scenario("makepatch refuses: " + title, "makepatch", files=folder,
                    args=list(args) + ["old", "new", "UP.PAT"], stderr=stderr, status=1,
                    skip=dict(NOT_DOS, **(skip or {})))


SCENARIOS = [
    # Adding ITEMS2.DAT whole would cost 898 bytes, the rename with the cut
    # tail 2,406: but only the rename takes ITEMS.DAT away.
    *cases("a file renamed and cut is renamed whatever adding it would cost",
           {"ITEMS.DAT": ITEMS, "GAME.EXE": GAME}, {"ITEMS2.DAT": ITEMS[:746], "GAME.EXE": GAME},
           patch(rename("ITEMS.DAT", "ITEMS2.DAT", ITEMS, truncate(746, ITEMS[746:]))),
           ["ITEMS2.DAT: renamed from ITEMS.DAT with 1 data record"]),
    *cases("a file of five bytes renamed with three of them changed",
           {"A.DAT": b"abcde"}, {"B.DAT": b"aXYZe"},
           patch(rename("A.DAT", "B.DAT", b"abcde", replace(1, b"bcd", b"XYZ"))),
           ["B.DAT: renamed from A.DAT with 1 data record"]),
    # B.DAT is in both releases: no rename may lead onto it.
    *cases("a rename chain A to B, B to C: A renamed to C, B patched in place",
           {"A.DAT": LA, "B.DAT": LB}, {"B.DAT": LA, "C.DAT": LB},
           patch(rename("A.DAT", "C.DAT", LA, replace(0, LA, LB)),
                 inplace("B.DAT", LB, replace(0, LB, LA))),
           ["C.DAT: renamed from A.DAT with 1 data record",
            "B.DAT: patched in place with 1 data record"]),
    *cases("a swap of two names is two in-place records",
           {"A.DAT": LA, "B.DAT": LB}, {"A.DAT": LB, "B.DAT": LA},
           patch(inplace("A.DAT", LA, replace(0, LA, LB)),
                 inplace("B.DAT", LB, replace(0, LB, LA))),
           ["A.DAT: patched in place with 1 data record",
            "B.DAT: patched in place with 1 data record"]),
    *cases("a cycle of three names is three in-place records",
           {"A.DAT": LA, "B.DAT": LB, "C.DAT": LC}, {"A.DAT": LC, "B.DAT": LA, "C.DAT": LB},
           patch(inplace("A.DAT", LA, replace(0, LA, LC)),
                 inplace("B.DAT", LB, replace(0, LB, LA)),
                 inplace("C.DAT", LC, replace(0, LC, LB))),
           ["A.DAT: patched in place with 1 data record",
            "B.DAT: patched in place with 1 data record",
            "C.DAT: patched in place with 1 data record"]),
    # Two files go and one name comes: the first by its name is renamed, the
    # other kept.
    *cases("--keep-removed keeps only the files that no rename can take",
           {"A.DAT": LA, "B.DAT": LB}, {"C.DAT": LC},
           patch(rename("A.DAT", "C.DAT", LA, replace(0, LA, LC))),
           ["C.DAT: renamed from A.DAT with 1 data record", "B.DAT: not in new, left as it is"],
           args=["--keep-removed"], kept=["B.DAT"]),
    refused("two files go and one name comes",
            {"A.DAT": LA, "B.DAT": LB}, {"C.DAT": LC},
            "makepatch: old/B.DAT is not in new and no name that only new has is left for it: "
            "a patch cannot delete files, only rename them onto such names (--keep-removed "
            "leaves such files as they are)"),
    refused("an empty file that the new release lacks",
            {"A.DAT": b"", "GAME.EXE": GAME}, {"C.DAT": LC, "GAME.EXE": GAME},
            "makepatch: old/A.DAT is empty and not in new: patcher takes an empty file for a "
            "missing one, so no patch can rename it away (--keep-removed leaves it as it is)"),
    # No record may carry the name, so no rename can take the file away.
    refused("a file that the new release lacks under a name no patch carries",
            {".DS_Store": b"x", "A.DAT": LA}, {"A.DAT": LB, "NEW.DAT": LC},
            "makepatch: old/.DS_Store is not in new: a patch cannot delete files, and no record "
            "may carry this name to rename it away (--keep-removed leaves it as it is; "
            "--exclude PATTERN leaves files out of both releases)", skip=HOST_NAMES),
    Scenario("makepatch: --keep-removed keeps a file under a name no patch carries",
             "makepatch", files={"old/.DS_Store": b"x", "old/A.DAT": LA, "new/A.DAT": LB,
                                 "new/NEW.DAT": LC},
             args=["--keep-removed", "old", "new", "UP.PAT"],
             stdout="A.DAT: patched in place with 1 data record\n"
                    "NEW.DAT: added with 1 data record\n"
                    ".DS_Store: not in new, left as it is\n"
                    "UP.PAT: 2 files, 2 data records, %d bytes\n" % KEPT_JUNK.length(),
             after={"UP.PAT": KEPT_JUNK}, skip=dict(NOT_DOS, **HOST_NAMES)),
    # patcher refuses a rename onto its own source, names compared without
    # regard to case, and on DOS and Windows finds the new name taken.
    refused("a case-only rename",
            {"ITEMS.DAT": ITEMS}, {"items.dat": ITEMS[:746]},
            "makepatch: new/items.dat and old/ITEMS.DAT differ only in case; DOS and Windows "
            "take them for one file; no patcher can rename one to the other, nor make the new "
            "name beside the old: name the file ITEMS.DAT in new as in old, or give it a name "
            "that DOS and Windows tell from that one", skip=HOST_NAMES),
]

# A series whose new release is that of an older patch (1.5 equal to 1.1),
# or the original one: where that release stands, the players hold the new
# one, and patcher finds the new patch applied.
FIXED = GAME[:10] + b"!" + GAME[11:]
P11 = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:11], b"!")))
BACK = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:11], GAME[10:11])))
SCENARIOS += [
    Scenario("makepatch --older: a release equal to that of an older patch", "makepatch",
             files={"old/GAME.EXE": GAME, "old/L1.DAT": LA, "new/GAME.EXE": FIXED,
                    "new/L1.DAT": LA, "N2UP11.PAT": P11},
             args=["--older", "N2UP11.PAT", "old", "new", "N2UP15.PAT"],
             stdout="GAME.EXE: patched in place with 1 data record\n"
                    "N2UP15.PAT: 1 file, 1 data record, %d bytes; 1 unchanged file left out\n"
                    % P11.length(),
             after={"N2UP15.PAT": P11}, skip=NOT_DOS),
    # A new release equal to the original takes the older patch back: marks
    # alone make the patch, which patcher finds applied on the original.
    Scenario("makepatch --older: a release equal to the original one", "makepatch",
             files={"old/GAME.EXE": GAME, "old/L1.DAT": LA, "new/GAME.EXE": GAME,
                    "new/L1.DAT": LA, "N2UP11.PAT": P11},
             args=["--older", "N2UP11.PAT", "old", "new", "N2UP12.PAT"],
             stdout="GAME.EXE: unchanged, named for the series with 1 data record\n"
                    "GAME.EXE: a replace record of its own byte at offset 10 tells this patch "
                    "from N2UP11.PAT\n"
                    "N2UP12.PAT: 1 file, 1 data record, %d bytes; 1 unchanged file left out\n"
                    % BACK.length(),
             after={"N2UP12.PAT": BACK}, skip=NOT_DOS),
    Scenario("patcher: a patch back to the original release, on the original one",
             "patcher", files={"GAME.EXE": GAME, "N2UP11.PAT": P11, "N2UP12.PAT": BACK},
             stdin="n\n",
             stdout=tuple("Found patch %s\nFound patch %s\n" % order
                          + "Latest patch N2UP12.PAT is already applied.\nUnapply? (Y/N): "
                          for order in (("N2UP11.PAT", "N2UP12.PAT"),
                                        ("N2UP12.PAT", "N2UP11.PAT")))),
    Scenario("patcher: a patch back to the original release, on the older one",
             "patcher", files={"GAME.EXE": FIXED, "N2UP11.PAT": P11, "N2UP12.PAT": BACK},
             stdin="y\n",
             stdout=tuple("Found patch %s\nFound patch %s\n" % order
                          + "Removing patch N2UP11.PAT and applying patch N2UP12.PAT.\n"
                            "Continue? (Y/N): unpatching file GAME.EXE\n"
                            " -> unreplacing 1 bytes at offset 10\n"
                            "patching file GAME.EXE\n -> replacing 1 bytes at offset 10\n"
                          for order in (("N2UP11.PAT", "N2UP12.PAT"),
                                        ("N2UP12.PAT", "N2UP11.PAT"))),
             after={"GAME.EXE": GAME}),
    Scenario("patcher: the patch of a release equal to that of the older patch applied",
             "patcher", files={"GAME.EXE": FIXED, "N2UP11.PAT": P11, "N2UP15.PAT": P11},
             stdin="n\n",
             stdout=tuple("Found patch %s\nFound patch %s\n" % order
                          + "Latest patch N2UP15.PAT is already applied.\nUnapply? (Y/N): "
                          for order in (("N2UP11.PAT", "N2UP15.PAT"),
                                        ("N2UP15.PAT", "N2UP11.PAT")))),
]
