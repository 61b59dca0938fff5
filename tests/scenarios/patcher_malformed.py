"""patcher: patches that break the rules of a well-formed patch, name files
outside the game folder or hold more than this system can carry stop the run
during the survey, with nothing changed."""

from scenario import (Scenario, add, append, asked_to_apply, copy, datarec, filerec, inplace,
                      malformed, patch, pattern, raw, rename, replace, truncate)

GAME = pattern(40, 1)
FIRST = 8           # offset of the first record, behind the patch header
SECOND = 8 + 136    # offset of a data record right behind the first file record


def refused_on(targets, offset, reason):
    """Per-target fields of a scenario that those targets refuse in the
    survey, with nothing changed."""
    return {target: {"stdout": malformed(offset, reason), "status": 1, "after": {}}
            for target in targets}


MALFORMED = [
    ("a data record first", patch(append(0, b"abc")), FIRST,
     "data record before the first file record"),
    ("file record type 7", patch(filerec(7, "GAME.EXE", "X.EXE", GAME)), FIRST,
     "file record type 7"),
    ("file record type 255", patch(filerec(255, "GAME.EXE", "X.EXE", GAME)), FIRST,
     "file record type 255"),
    ("data record type 9", patch(inplace("GAME.EXE", GAME, datarec(9, 0, 4, b"abcd"))),
     SECOND, "data record type 9"),
    ("empty source in place", patch(inplace("", GAME)), FIRST, "empty source name"),
    ("empty source of a copy", patch(copy("", "X.EXE", GAME)), FIRST, "empty source name"),
    ("empty source of a rename", patch(rename("", "X.EXE", GAME)), FIRST,
     "empty source name"),
    ("empty destination of a copy", patch(copy("GAME.EXE", "", GAME)), FIRST,
     "empty destination name"),
    ("empty destination of a rename", patch(rename("GAME.EXE", "", GAME)), FIRST,
     "empty destination name"),
    ("empty destination of an add", patch(add("")), FIRST, "empty destination name"),
    ("replace under an added file", patch(add("NEW.TXT", replace(0, b"ab", b"cd"))), SECOND,
     "replace record under an added file"),
    ("truncate under an added file", patch(add("NEW.TXT", append(0, b"abc"),
                                               truncate(1, b"bc"))),
     SECOND + 16 + 3, "truncate record under an added file"),
    ("data size 0", patch(inplace("GAME.EXE", GAME, datarec(1, 40, 0))), SECOND,
     "data record size 0"),
    ("data size -1", patch(inplace("GAME.EXE", GAME, datarec(1, 40, -1, b"x"))), SECOND,
     "data record size -1"),
    ("negative offset", patch(inplace("GAME.EXE", GAME, datarec(0, -2, 1, b"ab"))), SECOND,
     "negative offset"),
    ("offset and size past 2^31", patch(inplace("GAME.EXE", GAME,
                                                datarec(1, 0x7FFFFFFF, 1, b"x"))),
     SECOND, "offset and size beyond 32 bits"),
    ("data past the end", patch(inplace("GAME.EXE", GAME, datarec(1, 40, 10, b"short"))),
     SECOND, "record runs past the end of the file"),
    # A replace record carries two blocks: one block's worth is not enough.
    ("replace with one block only", patch(inplace("GAME.EXE", GAME,
                                                  datarec(0, 0, 4, GAME[:4] + b"x"))),
     SECOND, "record runs past the end of the file"),
    ("huge size", patch(inplace("GAME.EXE", GAME, datarec(1, 0, 0x7FFFFFF0, b"x"))), SECOND,
     "record runs past the end of the file"),
    ("file header cut short", patch(inplace("GAME.EXE", GAME), raw(b"FZ1GAME.EXE")),
     SECOND, "record runs past the end of the file"),
    ("data header cut short", patch(inplace("GAME.EXE", GAME), raw(b"DZ1\x00\x00\x00")),
     SECOND, "record runs past the end of the file"),
    # Longer than a data header, shorter than a file header.
    ("file header cut short past 16 bytes",
     patch(inplace("GAME.EXE", GAME), raw(b"FZ1GAME.EXE" + bytes(40))),
     SECOND, "record runs past the end of the file"),
    # A good record first: the survey reads every record, not only those a
    # state check reaches before its first failure.
    ("a bad record after good ones",
     patch(inplace("GAME.EXE", GAME, replace(0, b"??", b"!!")),
           inplace("GAME.EXE", GAME, datarec(3, 0, 1, b"x"))),
     SECOND + 16 + 4 + 136, "data record type 3"),
]

# Names that leave the game folder, wherever a record uses a name.
HOSTILE = ["/etc/passwd", "\\GAME.EXE", "C:GAME.EXE", "C:\\GAME.EXE", "..", "../GAME.EXE",
           "..\\GAME.EXE", "SAVE/../../GAME.EXE", "SAVE\\..\\..\\GAME.EXE", "SAVE/..",
           "GAME.EXE:stream", ".. \\GAME.EXE", ".../GAME.EXE"]
for name in HOSTILE:
    MALFORMED += [
        ("source %s in place" % name, patch(inplace(name, GAME)), FIRST,
         "name leaves the game folder"),
        ("destination %s of a copy" % name, patch(copy("GAME.EXE", name, GAME)), FIRST,
         "name leaves the game folder"),
        ("destination %s of a rename" % name, patch(rename("GAME.EXE", name, GAME)), FIRST,
         "name leaves the game folder"),
        ("destination %s of an add" % name, patch(add(name, append(0, b"x"))), FIRST,
         "name leaves the game folder"),
        # An add needs no source, but one that is given is checked as well.
        ("source %s of an add" % name, patch(filerec(3, name, "NEW.TXT", 0)), FIRST,
         "name leaves the game folder"),
    ]

# Names that DOS and Windows take for devices, in any part of a name: bytes
# written there would go to the device, or the walk would stop half way.
DEVICES = ["NUL", "prn", "Aux.txt", "COM1", "lpt9.dat", "CLOCK$", "CON .TXT", "SAVE/NUL",
           "AUX/GAME.SAV"]
for name in DEVICES:
    MALFORMED += [
        ("an add of %s" % name, patch(add(name, append(0, b"x"))), FIRST, "name of a device"),
        ("a copy onto %s" % name, patch(copy("GAME.EXE", name, GAME)), FIRST,
         "name of a device"),
        ("%s patched in place" % name, patch(inplace(name, GAME)), FIRST, "name of a device"),
    ]

# The patch tool's own names: its intent file and the draft of it, and a
# name at the top of the folder that the next survey would read as a patch.
OWN = [("PATCHER.RUN", "name of the intent file"), ("patcher.tmp", "name of the intent file"),
       ("./Patcher.Run.", "name of the intent file"), ("NEW.PAT", "name of a patch file"),
       ("./old.pat", "name of a patch file"), ("UPDATE.PAT ", "name of a patch file")]
for name, reason in OWN:
    MALFORMED += [
        ("an add of %s" % name, patch(add(name, append(0, b"x"))), FIRST, reason),
        ("a copy onto %s" % name, patch(copy("GAME.EXE", name, GAME)), FIRST, reason),
    ]

# A copy or a rename whose destination is its own source on some target:
# the copy would empty the source, and taking it off would delete it.
LONG = "L" * 64
ALIASES = [("GAME.EXE", "game.exe"), ("GAME.EXE", "GAME.EXE."), ("GAME.EXE", "GAME.EXE "),
           ("GAME.EXE", "./GAME.EXE"), ("SAVE/GAME.SAV", "save\\GAME.SAV"),
           (LONG + "1", LONG + "2")]
for src, dst in ALIASES:
    MALFORMED += [
        ("a copy of %s onto %s" % (src, dst), patch(copy(src, dst, GAME)), FIRST,
         "source and destination are the same file"),
        ("a rename of %s to %s" % (src, dst), patch(rename(src, dst, GAME)), FIRST,
         "source and destination are the same file"),
    ]

SCENARIOS = [
    Scenario("malformed: %s" % label, "patcher",
             files={"GAME.EXE": GAME, "01.PAT": the_patch}, stdin="y\n",
             stdout=malformed(offset, reason), status=1)
    for label, the_patch, offset, reason in MALFORMED
]

# Where the patch's names are fine, the same kinds of record are carried out.
SCENARIOS += [
    # A patch file's name below the top of the folder is no patch to the survey.
    Scenario("names: a file ending in PAT in a subfolder is added", "patcher",
             files={"GAME.EXE": GAME, "SAVE/GAME.SAV": GAME,
                    "01.PAT": patch(add("SAVE/OLD.PAT", append(0, b"x")))}, stdin="y\n",
             stdout=asked_to_apply()
                    + "adding file SAVE/OLD.PAT\n -> appending 1 bytes at offset 0\n",
             after={"SAVE/OLD.PAT": b"x"}),
    Scenario("names: a file in a subfolder and a name with dots", "patcher",
             files={"SAVE/GAME.SAV": GAME, "A.B.C": b"abc",
                    "01.PAT": patch(inplace("SAVE/GAME.SAV", GAME, append(40, b"!")),
                                    rename("A.B.C", "SAVE/...X", 3))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "patching file SAVE/GAME.SAV\n -> appending 1 bytes at offset 40\n"
                    "renaming file A.B.C -> SAVE/...X\n",
             after={"SAVE/GAME.SAV": GAME + b"!", "A.B.C": None, "SAVE/...X": b"abc"},
             skip={"dos": "names that are not 8.3 names"}),
    # A copy moves in chunks: a source larger than a single transfer on DOS
    # (65535 bytes) is copied on every target.
    Scenario("limits: a copy of a source larger than one transfer", "patcher",
             files={"BIG.DAT": pattern(70000, 4),
                    "01.PAT": patch(copy("BIG.DAT", "BIG2.DAT", 70000))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "copying file BIG.DAT -> BIG2.DAT\n",
             after={"BIG2.DAT": pattern(70000, 4)}),
    # DOS cuts both names to LONGNAME.DAT: there the copy would empty its own
    # source (and taking it off would delete it), so DOS refuses the patch;
    # the other targets make the copy.
    Scenario("names: long names that DOS cuts to one 8.3 name", "patcher",
             files={"LONGNAME1.DAT": GAME,
                    "01.PAT": patch(copy("LONGNAME1.DAT", "LONGNAME2.DAT", GAME))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "copying file LONGNAME1.DAT -> LONGNAME2.DAT\n",
             after={"LONGNAME2.DAT": GAME},
             targets=refused_on(["dos"], FIRST, "source and destination are the same file")),
    # Beyond what one record's block holds on DOS (65535 bytes); the hosted
    # targets carry it out.
    Scenario("limits: a data record larger than one transfer", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(40, pattern(65536, 5))))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "patching file GAME.EXE\n -> appending 65536 bytes at offset 40\n",
             after={"GAME.EXE": GAME + pattern(65536, 5)},
             targets=refused_on(["dos"], SECOND, "too large for this system")),
]

# Names that one system cannot hold as themselves: it refuses the patch in
# the survey, before any change, where another system carries the record out.
README = b"read me\r\n"
HELD_BY = {
    "X.EXE.BAK": ("dos",), "[1].DAT": ("dos",), "A;B.DAT": ("dos",), "A=B.DAT": ("dos",),
    "A,B.DAT": ("dos",), "A.B.C": ("dos",), "CAF\u00c9.DAT": ("dos", "win32"),
}
for name, refusing in HELD_BY.items():
    encoded = name.encode("utf-8")
    SCENARIOS.append(
        Scenario("names: an add of %s" % name, "patcher",
                 files={"GAME.EXE": GAME, "01.PAT": patch(add(encoded, append(0, b"x")))},
                 stdin="y\n",
                 stdout=(asked_to_apply()
                         + "adding file %s\n -> appending 1 bytes at offset 0\n"
                         % name).encode("utf-8"),
                 after={name: b"x"},
                 targets=refused_on(refusing, FIRST, "name this system cannot hold")))

# A copy's destination that the system resolves to another file: counted
# applied, taking the patch off would delete that file.
RESOLVED_ELSEWHERE = [
    ("GAME.EXE", "GAME.EXE.BAK", ("dos",)),
    ("README.TXT", "GAME.EXEX", ("dos",)),
    ("README.TXT", "GAME .EXE", ("dos",)),
    ("README.TXT", "GAME.EXE.", ("dos", "win32")),
    ("README.TXT", "GAME.EXE ", ("dos", "win32")),
]
for src, dst, refusing in RESOLVED_ELSEWHERE:
    SCENARIOS.append(
        Scenario("names: a copy of %s to '%s'" % (src, dst), "patcher",
                 files={"GAME.EXE": GAME, "README.TXT": README,
                        "01.PAT": patch(copy(src, dst, GAME if src == "GAME.EXE" else README))},
                 stdin="y\n",
                 stdout=(asked_to_apply()
                         + "copying file %s -> %s\n" % (src, dst)),
                 after={dst: GAME if src == "GAME.EXE" else README},
                 targets=refused_on(refusing, FIRST, "name this system cannot hold")))

# The console devices of Windows are refused on every system.
for name in ["CONOUT$", "conin$.txt"]:
    SCENARIOS.append(
        Scenario("names: an add of %s" % name, "patcher",
                 files={"GAME.EXE": GAME, "01.PAT": patch(add(name, append(0, b"x")))},
                 stdin="y\n", stdout=malformed(FIRST, "name of a device"), status=1))


# Windows gives a file with a long name a short alias too (wine makes this
# one for LONGFILENAME.DAT): a copy to the alias would land on that file.
SCENARIOS.append(
    Scenario("names: a copy to the short name of another file", "patcher",
             files={"LONGFILENAME.DAT": GAME, "README.TXT": README,
                    "01.PAT": patch(copy("README.TXT", "LONG~0L0.DAT", README))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "copying file README.TXT -> LONG~0L0.DAT\n",
             after={"LONG~0L0.DAT": README},
             targets=refused_on(["win32"], FIRST, "name this system cannot hold"),
             skip={"dos": "DOSBox's drive of host files maps a new name with a tilde onto "
                          "a long name, which neither DOS call that could tell shows"}))

# The survey's applied check shares validation's walk: a game file that the
# check cannot open does not cut validation short, whose verdict on a later
# record comes first.
SCENARIOS.append(
    Scenario("malformed: a later record wins over a file that cannot be read", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(inplace("GAME.EXE", GAME, append(len(GAME), b"+")),
                                    inplace("GAME.EXE", GAME, datarec(9, 0, 4, b"abcd")))},
             env={"KIT_TEST_UNREADABLE": "GAME.EXE"}, stdin="y\n",
             stdout=malformed(SECOND + 16 + 1 + 136, "data record type 9"), status=1,
             skip={target: "an unreadable file needs the test builds' fault hook when run as "
                           "root" for target in ("linux-i386", "win32", "dos")}))
