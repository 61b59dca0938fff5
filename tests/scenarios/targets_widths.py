"""What the builds for the different targets must agree on: offsets and sizes
past 16 bits print in full as signed 32-bit decimals and reach the right
bytes, and an answer typed with CR LF on a Windows console is accepted. Also
where they differ because their systems do: a rename onto an existing file."""

from scenario import (Scenario, append, asked_to_apply, asked_to_remove, inplace, patch, pattern,
                      rename, replace)

# A game file past the 16-bit range, with changes far beyond 65,535.
GAME_SIZE = 1000010
GAME = pattern(GAME_SIZE, seed=7)


def changed(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


AT_70000 = replace(70000, GAME[70000:70004], b"NEW1")
AT_1000000 = replace(1000000, GAME[1000000:1000006], b"NEWTWO")
REPLACED_GAME = changed(changed(GAME, 70000, b"NEW1"), 1000000, b"NEWTWO")
REPLACES = patch(inplace("GAME.DAT", GAME_SIZE, AT_70000, AT_1000000))

APPLY = asked_to_apply("WIDE.PAT")
REFUSED = "Cannot apply patch! Missing or unexpected version of binaries found."

SCENARIOS = [
    Scenario(
        name="targets patch records beyond 65535 apply at their offsets",
        program="patcher", files={"GAME.DAT": GAME, "WIDE.PAT": REPLACES}, stdin="y\n",
        stdout=APPLY + "patching file GAME.DAT\n"
        " -> replacing 4 bytes at offset 70000\n"
        " -> replacing 6 bytes at offset 1000000\n",
        after={"GAME.DAT": REPLACED_GAME}),
    Scenario(
        name="targets patch records beyond 65535 come off again",
        program="patcher", files={"GAME.DAT": REPLACED_GAME, "WIDE.PAT": REPLACES},
        stdin="y\n",
        stdout="Found patch WIDE.PAT\nLatest patch WIDE.PAT is already applied.\n"
        "Unapply? (Y/N): unpatching file GAME.DAT\n"
        " -> unreplacing 4 bytes at offset 70000\n"
        " -> unreplacing 6 bytes at offset 1000000\n",
        after={"GAME.DAT": GAME}),
    # The check passes on the untouched file; while applying, the second file
    # record finds the file grown by the first one's append.
    Scenario(
        name="targets a size mismatch while applying prints both sizes in full",
        program="patcher",
        files={"GAME.DAT": GAME,
               "WIDE.PAT": patch(inplace("GAME.DAT", GAME_SIZE, append(GAME_SIZE, b"TAIL")),
                                 inplace("GAME.DAT", GAME_SIZE, AT_1000000))},
        stdin="y\n",
        stdout=APPLY + "patching file GAME.DAT\n"
        " -> appending 4 bytes at offset 1000010\n"
        "patching file GAME.DAT\n"
        "File not found or size mismatch on file './GAME.DAT';found 1000014 expected 1000010\n",
        after={"GAME.DAT": GAME + b"TAIL"}),
    # Two records on one spot: the second finds the first one's bytes there.
    Scenario(
        name="targets a data mismatch beyond 65535 names its offset in full",
        program="patcher",
        files={"GAME.DAT": GAME,
               "WIDE.PAT": patch(inplace("GAME.DAT", GAME_SIZE, AT_1000000,
                                         replace(1000000, GAME[1000000:1000006], b"OTHER!")))},
        stdin="y\n",
        stdout=APPLY + "patching file GAME.DAT\n"
        " -> replacing 6 bytes at offset 1000000\n"
        " -> replacing 6 bytes at offset 1000000\n"
        "original data did not match in file ./GAME.DAT at offset 1000000\n",
        after={"GAME.DAT": changed(GAME, 1000000, b"NEWTWO")}),
]

# The pre-apply check's size report: the file's 70,000 bytes against record
# sizes at the edges of 16 and 32 bits, negative ones included.
SMALL_GAME = pattern(70000, seed=3)
for expected in (65536, 2147483647, -1, -70000):
    SCENARIOS.append(Scenario(
        name="targets pre-apply check reports record size %d" % expected,
        program="patcher",
        files={"GAME.DAT": SMALL_GAME,
               "WIDE.PAT": patch(inplace("GAME.DAT", expected,
                                         replace(0, SMALL_GAME[:1], b"x")))},
        stdin="y\n",
        stdout=APPLY + "is_patch_unapplied: file './GAME.DAT' size 70000 expected %d\n"
        % expected + REFUSED,
        status=1))

# Header verification with a patch file longer than 65,535 bytes: one record
# of 40,000 old and 40,000 new bytes after the 8-, 136- and 16-byte headers.
LONG_RECORD = replace(0, pattern(40000, seed=5), pattern(40000, seed=6))
LONG_PATCH_SIZE = 8 + 136 + 16 + 2 * 40000
for header_size in (1000000, -2):
    SCENARIOS.append(Scenario(
        name="targets header size %d against a patch of %d bytes" % (header_size,
                                                                    LONG_PATCH_SIZE),
        program="patcher",
        files={"GAME.DAT": SMALL_GAME,
               "WIDE.PAT": patch(inplace("GAME.DAT", 70000, LONG_RECORD), size=header_size)},
        stdout="Found patch WIDE.PAT\n",
        stderr="File size does not match size in header! (expected=%d, actual=%d) "
        "Verify failed!" % (header_size, LONG_PATCH_SIZE),
        status=-1))


def menu_screen(autosave):
    return ("\nN2 Upgrade Configuration\n\n"
            "1 - Autosave:       %s\n"
            "2 - Frame Limiter:  Enabled\n"
            "S - Save & Quit\n"
            "Q - Quit without Saving\n"
            "\noption: " % ("Enabled" if autosave else "Disabled"))


# A Windows console hands over "y" CR LF and shows CR LF at every line end;
# the text-mode streams turn them into "\n" for the program and back. Other
# targets type and see "\n" alone.
SMALL = patch(inplace("GAME.DAT", 4, replace(1, b"BC", b"xy")))
SCENARIOS += [
    Scenario(
        name="targets an answer typed with CR LF applies the patch",
        program="patcher", files={"GAME.DAT": b"ABCD", "WIDE.PAT": SMALL}, stdin="y\n",
        stdout=APPLY + "patching file GAME.DAT\n -> replacing 2 bytes at offset 1\n",
        after={"GAME.DAT": b"AxyD"},
        targets={"win32": dict(
            stdin=b"y\r\n",
            stdout=b"Found patch WIDE.PAT\r\nApplying patch WIDE.PAT.\r\n"
                   b"Continue? (Y/N): patching file GAME.DAT\r\n"
                   b" -> replacing 2 bytes at offset 1\r\n")}),
    # A carriage return left in the answer would make "1" no number.
    Scenario(
        name="targets menu answers typed with CR LF",
        program="cfgedit", stdin="1\ns\n",
        stdout=menu_screen(False) + menu_screen(True),
        after={"N2.CFG": bytes([0, 1, 1, 2, 0, 0, 0, 0])},
        targets={"win32": dict(stdin=b"1\r\ns\r\n")}),
]

LEVEL = pattern(30, seed=9)
RENAME = patch(rename("LEVEL.DAT", "LEVEL2.DAT", LEVEL, replace(0, LEVEL[:4], b"LV02")))
RENAMED = b"LV02" + LEVEL[4:]
# An empty file at the new name counts as absent, and the rename takes its
# place on every target, Windows and DOS (whose rename refuses a name that is
# taken) as well as Linux.
SCENARIOS.append(Scenario(
    name="targets a rename while applying onto an empty file",
    program="patcher", files={"LEVEL.DAT": LEVEL, "LEVEL2.DAT": b"", "UP.PAT": RENAME},
    stdin="y\n",
    stdout=asked_to_apply("UP.PAT")
    + "renaming file LEVEL.DAT -> LEVEL2.DAT\n -> replacing 4 bytes at offset 0\n",
    after={"LEVEL.DAT": None, "LEVEL2.DAT": RENAMED}))
# Taking the patch off with a file at the old name: the rename back would
# replace it on Linux and be refused half way on Windows and DOS, so the
# removal is refused before it starts, on every target.
SCENARIOS.append(Scenario(
    name="targets a rename while taking off onto a name that is taken",
    program="patcher", files={"LEVEL.DAT": b"kept", "LEVEL2.DAT": RENAMED, "UP.PAT": RENAME},
    stdin="y\n",
    stdout=asked_to_remove("UP.PAT")
    + "Cannot remove patch! File './LEVEL.DAT' already exists.\n", status=1))
