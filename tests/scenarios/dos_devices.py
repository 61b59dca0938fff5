"""patcher on DOS: a character device whose name is none of the reserved
ones. DOSBox always has MSCD001, its CD-ROM driver's device, and opens it for
that name in every folder, with any extension, even through a create. A
patch that changes the name, writes to it or reads from it is refused with
nothing changed: each patch changes DATA.DAT first, which would show a
change made before the refusal, and nothing is written to the device."""

from scenario import (Scenario, add, append, asked_to_apply, copy, inplace, patch, pattern, rename,
                      replace)

DATA = pattern(10, seed=61)
FIRST = inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!"))
ASKED = asked_to_apply()
REFUSAL = "Cannot apply patch! Missing or unexpected version of binaries found."
ONLY_DOS = {target: "MSCD001 names a device only in DOSBox"
            for target in ("host", "linux-i386", "win32")}

# (what the patch does, its record after FIRST, what the check says)
CASES = [
    # An empty file in place is one that is missing: the record would write
    # the device.
    ("patches it in place", inplace("MSCD001", 0, append(0, b"XY")),
     "file './MSCD001' is not a file"),
    ("adds it", add("MSCD001", append(0, b"XY")), "unexpected file './MSCD001'"),
    ("adds it with an extension", add("MSCD001.DAT", append(0, b"XY")),
     "unexpected file './MSCD001.DAT'"),
    ("adds it in a folder", add("MAPS/MSCD001", append(0, b"XY")),
     "unexpected file './MAPS/MSCD001'"),
    ("copies a file onto it", copy("DATA.DAT", "MSCD001", DATA),
     "unexpected file './MSCD001'"),
    ("renames a file onto it", rename("DATA.DAT", "MSCD001", DATA),
     "unexpected file './MSCD001'"),
    ("copies it", copy("MSCD001", "NEW.DAT", 0, append(0, b"XY")),
     "file './MSCD001' is not a file"),
]

SCENARIOS = [
    Scenario("dos devices: a patch that %s is refused" % what, "patcher",
             files={"DATA.DAT": DATA, "MAPS/LEVEL.MAP": b"map", "01.PAT": patch(FIRST, record)},
             stdin="y\n", stdout=ASKED + "is_patch_unapplied: %s\n" % says + REFUSAL, status=1,
             skip=ONLY_DOS)
    for what, record, says in CASES
]
