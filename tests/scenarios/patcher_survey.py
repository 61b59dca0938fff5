"""patcher: the survey of the folder (which files are patches, their headers,
the latest and the applied patch), the four outcomes, the refusal and the
answer rules."""

from scenario import (DIR, Scenario, Unordered, append, asked_to_apply, copy, found, inplace, patch,
                      pattern, raw, replace)

GAME = pattern(40, 1)
PATCH_1 = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"ABCDE")))
GAME_1 = GAME[:10] + b"ABCDE" + GAME[15:]
# The next release starts from the original files as well.
PATCH_2 = patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"VWXYZ"),
                        append(40, b"TAIL")))
GAME_2 = GAME[:10] + b"VWXYZ" + GAME[15:] + b"TAIL"

APPLY_1 = "patching file GAME.EXE\n -> replacing 5 bytes at offset 10\n"
REMOVE_1 = "unpatching file GAME.EXE\n -> unreplacing 5 bytes at offset 10\n"
APPLY_2 = ("patching file GAME.EXE\n -> replacing 5 bytes at offset 10\n"
           " -> appending 4 bytes at offset 40\n")
REMOVE_2 = ("unpatching file GAME.EXE\n -> unreplacing 5 bytes at offset 10\n"
            " -> unappending 4 bytes at offset 40\n")


def outputs(names, rest):
    return tuple(head + rest for head in found(*names))


def true_length(p):
    """The length write_patch gives the patch: headers plus payloads."""
    total = 8
    for record in p.records:
        total += 136 if hasattr(record, "src") else 0
        for inner in getattr(record, "data", []):
            total += 16 + len(inner.payload)
    return total


SCENARIOS = [
    # No file ends in "pat": a name shorter than three letters never does.
    Scenario("survey: no patch file", "patcher",
             files={"GAME.EXE": GAME, "PA": "x", "AT": "x", "PATCH.TXT": "x", "01.PA": "x"},
             stdin="y\n", stdout="No patch files were found. Aborting.\n", status=1),
    Scenario("survey: none applied, yes applies the latest", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": PATCH_1}, stdin="y\n",
             stdout=asked_to_apply() + APPLY_1,
             after={"GAME.EXE": GAME_1}),
    Scenario("survey: of two unapplied patches the greater name is applied", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": PATCH_1, "02.PAT": PATCH_2}, stdin="y\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Applying patch 02.PAT.\nContinue? (Y/N): " + APPLY_2),
             after={"GAME.EXE": GAME_2}),
    Scenario("survey: an older patch applied, yes removes it and applies the latest",
             "patcher", files={"GAME.EXE": GAME_1, "01.PAT": PATCH_1, "02.PAT": PATCH_2},
             stdin="y\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Removing patch 01.PAT and applying patch 02.PAT.\n"
                            "Continue? (Y/N): " + REMOVE_1 + APPLY_2),
             after={"GAME.EXE": GAME_2}),
    Scenario("survey: an older patch applied, no changes nothing", "patcher",
             files={"GAME.EXE": GAME_1, "01.PAT": PATCH_1, "02.PAT": PATCH_2},
             stdin="n\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Removing patch 01.PAT and applying patch 02.PAT.\n"
                            "Continue? (Y/N): ")),
    Scenario("survey: the latest applied, yes removes it", "patcher",
             files={"GAME.EXE": GAME_2, "01.PAT": PATCH_1, "02.PAT": PATCH_2}, stdin="y\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Latest patch 02.PAT is already applied.\nUnapply? (Y/N): "
                            + REMOVE_2),
             after={"GAME.EXE": GAME}),
    Scenario("survey: the latest applied, no changes nothing", "patcher",
             files={"GAME.EXE": GAME_2, "01.PAT": PATCH_1, "02.PAT": PATCH_2}, stdin="n\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Latest patch 02.PAT is already applied.\nUnapply? (Y/N): ")),
    # A patch of nothing but its header passes both checks: it counts as applied.
    Scenario("survey: a header-only patch counts as applied", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": patch()}, stdin="y\n",
             stdout="Found patch 01.PAT\nLatest patch 01.PAT is already applied.\n"
                    "Unapply? (Y/N): "),

    # The refusal: the reason, then the message without a line break.
    Scenario("refusal: old bytes differ", "patcher",
             files={"GAME.EXE": GAME[:12] + b"!" + GAME[13:], "01.PAT": PATCH_1}, stdin="y\n",
             stdout=asked_to_apply()
                    + "is_patch_unapplied: file './GAME.EXE' unexpected data at offset 10\n"
                    "Cannot apply patch! Missing or unexpected version of binaries found.",
             status=1),
    Scenario("refusal: source one byte longer", "patcher",
             files={"GAME.EXE": GAME + b"!", "01.PAT": PATCH_1}, stdin="y\n",
             stdout=asked_to_apply()
                    + "is_patch_unapplied: file './GAME.EXE' size 41 expected 40\n"
                    "Cannot apply patch! Missing or unexpected version of binaries found.",
             status=1),
    Scenario("refusal: the copy already exists", "patcher",
             files={"GAME.EXE": GAME, "GAME.BAK": "old",
                    "01.PAT": patch(copy("GAME.EXE", "GAME.BAK", GAME,
                                         replace(0, GAME[:2], b"zz")))},
             stdin="y\n",
             stdout=asked_to_apply()
                    + "is_patch_unapplied: unexpected file './GAME.BAK'\n"
                    "Cannot apply patch! Missing or unexpected version of binaries found.",
             status=1),
    # An empty file where the copy goes counts as absent.
    Scenario("refusal: none for an empty file where the copy goes", "patcher",
             files={"GAME.EXE": GAME, "GAME.BAK": "",
                    "01.PAT": patch(copy("GAME.EXE", "GAME.BAK", GAME))}, stdin="y\n",
             stdout=asked_to_apply()
                    + "copying file GAME.EXE -> GAME.BAK\n",
             after={"GAME.BAK": GAME}),
    # The older patch is already gone when the latest one is refused.
    Scenario("refusal: after removing the older patch", "patcher",
             files={"GAME.EXE": GAME_1, "01.PAT": PATCH_1,
                    "02.PAT": patch(inplace("GAME.EXE", 41, append(40, b"X")))},
             stdin="y\n",
             stdout=outputs(["01.PAT", "02.PAT"],
                            "Removing patch 01.PAT and applying patch 02.PAT.\n"
                            "Continue? (Y/N): " + REMOVE_1 +
                            "is_patch_unapplied: file './GAME.EXE' size 40 expected 41\n"
                            "Cannot apply patch! Missing or unexpected version of binaries "
                            "found."),
             status=1, after={"GAME.EXE": GAME}),

    # Header failures stop the survey before any question.
    Scenario("header: wrong tag", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": patch(tag=b"XZ")},
             stdout="Found patch 01.PAT\n", stderr="Not a patch file! Verify failed!",
             status=-1),
    Scenario("header: wrong version", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": patch(version=b"2")},
             stdout="Found patch 01.PAT\n",
             stderr="Patch file incorrect version! (expected=1, actual=2) Verify failed!",
             status=-1),
    Scenario("header: size one more than the file", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(*PATCH_1.records, size=true_length(PATCH_1) + 1)},
             stdout="Found patch 01.PAT\n",
             stderr="File size does not match size in header! (expected=%d, actual=%d) "
                    "Verify failed!" % (true_length(PATCH_1) + 1, true_length(PATCH_1)),
             status=-1),
    Scenario("header: size one less than the file", "patcher",
             files={"GAME.EXE": GAME,
                    "01.PAT": patch(*PATCH_1.records, size=true_length(PATCH_1) - 1)},
             stdout="Found patch 01.PAT\n",
             stderr="File size does not match size in header! (expected=%d, actual=%d) "
                    "Verify failed!" % (true_length(PATCH_1) - 1, true_length(PATCH_1)),
             status=-1),
    # A header that cannot be read whole is not a patch, whatever it begins with.
    Scenario("header: shorter than 8 bytes", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": b"PZ1\x00\x08\x00\x00"},
             stdout="Found patch 01.PAT\n", stderr="Not a patch file! Verify failed!",
             status=-1),
    Scenario("header: empty file", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": b""},
             stdout="Found patch 01.PAT\n", stderr="Not a patch file! Verify failed!",
             status=-1),
    # One bad patch among good ones stops the run with nothing changed.
    Scenario("header: a bad patch beside a good one", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": PATCH_1, "02.PAT": patch(version=b"0")},
             stdin="y\n", stdout=tuple(["Found patch 02.PAT\n"] + found("01.PAT", "02.PAT")),
             stderr="Patch file incorrect version! (expected=1, actual=0) Verify failed!",
             status=-1),
    Scenario("survey: an unrecognised tag", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": patch(*PATCH_1.records, raw(b"XZ1" + bytes(13)))},
             stdin="y\n",
             stdout="Found patch 01.PAT\n"
                    "Unrecognized header information reading patchfile 01.PAT\n",
             status=1),
    # Fewer bytes than a data header behind the tag.
    Scenario("survey: an unrecognised tag near the end", "patcher",
             files={"GAME.EXE": GAME, "01.PAT": patch(*PATCH_1.records, raw(b"XZ1" + bytes(3)))},
             stdin="y\n",
             stdout="Found patch 01.PAT\n"
                    "Unrecognized header information reading patchfile 01.PAT\n",
             status=1),
    # A subdirectory is listed like a file and does not open as one.
    Scenario("survey: a subdirectory whose name ends in pat", "patcher",
             files={"GAME.EXE": GAME, "SUB.PAT": DIR}, stdin="y\n",
             stderr="SUB.PAT: Could not open file", status=-1),
]

# Names that make a file a candidate: "pat" at the end in any case, with or
# without a dot. DOSBox shows host names as upper-case 8.3 names, a long name
# shortened with "~1" (so "GameUpdatePat" ends in "~1" there: no candidate).
CANDIDATES = [
    ("01.PAT", {}), ("01.pat", {"dos": "01.PAT"}), ("01.Pat", {"dos": "01.PAT"}),
    ("NEWPAT", {}), ("newpat", {"dos": "NEWPAT"}),
    ("upgrade-2.pat", {"dos": "UPGRAD~1.PAT"}), ("GameUpdatePat", {"dos": None}),
]
for name, dos in CANDIDATES:
    shown = "Found patch %s\nApplying patch %s.\nContinue? (Y/N): "
    scenario = Scenario("candidate name %s" % name, "patcher",
                        files={"GAME.EXE": GAME, name: PATCH_1}, stdin="n\n",
                        stdout=shown % (name, name))
    if dos is None:
        scenario.skip = {"dos": "not an 8.3 name"}
    elif "dos" in dos and dos["dos"] is None:
        scenario.targets = {"dos": {"stdout": "No patch files were found. Aborting.\n",
                                    "status": 1}}
    elif "dos" in dos:
        scenario.targets = {"dos": {"stdout": shown % (dos["dos"], dos["dos"])}}
    SCENARIOS.append(scenario)

# The answer rules: a line counts when its last character is Y or N, and
# its first character is the answer; other lines are passed over silently.
# The end of input before an accepted line counts as no.
LONG = 5000  # longer than the answer buffer on every target
ANSWERS = [
    ("yes", "y\n", True), ("Y", "Y\n", True), ("n", "n\n", False), ("N", "N\n", False),
    ("'yes' then n", "yes\nn\n", False), ("'yes' then y", "yes\ny\n", True),
    ("'n y'", "n y\n", False), ("' y'", " y\n", False),
    ("empty line then y", "\ny\n", True), ("no input", "", False),
    ("'yes' then end of input", "yes\n", False), ("y without a line end", "y", False),
    ("over-long line of y", "y" * LONG + "\n", True),
    ("over-long line ending in x then y", "y" * LONG + "x\ny\n", True),
    ("over-long line beginning with n", "n" + "y" * LONG + "\n", False),
]
for label, answer, applies in ANSWERS:
    SCENARIOS.append(Scenario(
        "answer %s" % label, "patcher", files={"GAME.EXE": GAME, "01.PAT": PATCH_1},
        stdin=answer,
        stdout=asked_to_apply()
               + (APPLY_1 if applies else ""),
        after={"GAME.EXE": GAME_1} if applies else {}))

# A folder of 99 patch files, each changing the same spot its own way: the
# survey must get through all of them on every build, DOS with its few
# handles and small heap included.
MANY = ["P%02d.PAT" % n for n in range(1, 100)]
MANY_GAME = {name: GAME[:10] + b"%05d" % n + GAME[15:] for n, name in enumerate(MANY, 1)}
MANY_PATCHES = {name: patch(inplace("GAME.EXE", GAME, replace(10, GAME[10:15], b"%05d" % n)))
                for n, name in enumerate(MANY, 1)}
SCENARIOS += [
    Scenario("survey: 99 patch files, none applied", "patcher",
             files=dict(MANY_PATCHES, **{"GAME.EXE": GAME}), stdin="y\n",
             stdout=Unordered(tuple("Found patch %s\n" % n for n in MANY),
                              "Applying patch P99.PAT.\nContinue? (Y/N): " + APPLY_1),
             after={"GAME.EXE": MANY_GAME["P99.PAT"]}),
    Scenario("survey: 99 patch files, one in the middle applied", "patcher",
             files=dict(MANY_PATCHES, **{"GAME.EXE": MANY_GAME["P50.PAT"]}), stdin="y\n",
             stdout=Unordered(tuple("Found patch %s\n" % n for n in MANY),
                              "Removing patch P50.PAT and applying patch P99.PAT.\n"
                              "Continue? (Y/N): " + REMOVE_1 + APPLY_1),
             after={"GAME.EXE": MANY_GAME["P99.PAT"]}),
]
